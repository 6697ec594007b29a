// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kronvald::testing
{
/** The editor as `kronvald-render --snapshot` paints it with @p options (--mix, --scale, --level,
    --seconds), read back from its PNG; an invalid image if the renderer failed. */
inline juce::Image rendererSnapshot (const juce::StringArray& options)
{
    const juce::TemporaryFile out (".png");
    juce::ChildProcess render;
    juce::StringArray command { KRONVALD_RENDER_EXE, "--snapshot", out.getFile().getFullPathName() };
    command.addArray (options);
    if (! render.start (command) || ! render.waitForProcessToFinish (60000) || render.getExitCode() != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (out.getFile());
}
} // namespace kronvald::testing
