// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace kronvald::render
{
struct SnapshotOptions
{
    juce::File output;
    float mix = 50.0f;
    float scale = 1.0f;
    float level = 0.0f;
    double seconds = 0.0;
    juce::int64 seed = 1;
};

/** Parses "--snapshot OUT.png [--mix V] [--scale S] [--level L] [--seconds T]"; error or empty.
    L is the output's peak as a gain, 0 to 10: above 1 the output goes over full scale. */
juce::String parseSnapshotArguments (const juce::StringArray& args, SnapshotOptions& options);

/** Paints the real editor offscreen at a physical scale, after T seconds of simulated animation at
    output level L (timer ticks every 50 ms, fixed seed), and writes a PNG, its path checked and
    the file put in place as OutputFile says (the name must end in .png). Error or empty. */
juce::String renderSnapshot (const SnapshotOptions& options);
} // namespace kronvald::render
