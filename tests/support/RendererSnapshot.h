// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "support/Process.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kronvald::testing
{
/** The editor as `kronvald-render --snapshot` paints it with @p options (--mix, --scale, --level,
    --seconds), read back from its PNG; an invalid image if the renderer failed. */
inline juce::Image rendererSnapshot (const juce::StringArray& options)
{
    const juce::TemporaryFile out (".png");
    Launch launch;
    launch.args = { KRONVALD_RENDER_EXE, "--snapshot", out.getFile().getFullPathName().toStdString() };
    for (const auto& option : options)
        launch.args.push_back (option.toStdString());
    if (run (launch, std::chrono::minutes (1)).code != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (out.getFile());
}
} // namespace kronvald::testing
