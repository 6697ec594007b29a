// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace kronvald::render
{
struct Options
{
    juce::File input, output;
    float mix = 0.0f;
    int blockSize = 512;
};

struct Summary
{
    double seconds = 0.0;
    float inputPeak = 0.0f, outputPeak = 0.0f, outputRms = 0.0f;
    int channels = 0;
    double sampleRate = 0.0;
    juce::String warning; // something the user should know about a render that succeeded
};

/** Reads a whole string as a finite number (surrounding spaces allowed); false for anything else. */
bool parseNumber (const juce::String& text, double& value);

/** Parses "INPUT OUTPUT [--mix V] [--block N]"; returns an error message, empty on success. */
juce::String parseArguments (const juce::StringArray& args, Options& options);

/** Runs the plug-in's processor over the input WAV and writes a 32-bit float WAV. The output
    appears only when complete: it is written beside the target and renamed, so a failure or an
    interruption (SIGINT, SIGTERM) leaves an existing file untouched and no temporary file behind.
    An existing FIFO or device is written to once the render is complete, never replaced. Returns
    an error message, empty on success. */
juce::String renderFile (const Options& options, Summary& summary);

juce::String describe (const Summary& summary);
} // namespace kronvald::render
