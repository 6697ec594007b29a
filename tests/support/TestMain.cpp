// SPDX-License-Identifier: AGPL-3.0-or-later
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/ZoomSetting.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    // No test reads the user's own editor settings, nor writes them.
    const juce::TemporaryFile editorSettings (".settings");
    ZoomSetting::relocate (editorSettings.getFile());
    return RUN_ALL_TESTS();
}
