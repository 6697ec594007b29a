// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Just enough WAV for the LV2 host: it must not depend on JUCE, so that the host and the plug-in
// share no code that could hide a fault of either.
namespace kronvald::wav
{
struct Audio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels; // one vector per channel, all the same length

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

/** Reads 8, 16, 24 or 32-bit PCM or 32-bit float WAV (plain or WAVE_FORMAT_EXTENSIBLE), scaling
    integers to -1..1 by a power of two. Returns an error message, empty on success. */
std::string read (const std::string& path, Audio& audio);

/** Writes 32-bit float WAV. Returns an error message, empty on success. */
std::string write (const std::string& path, const Audio& audio);
} // namespace kronvald::wav
