// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kronvald::render
{
/** What a WAV file's chunks say, checked against what the file holds. */
struct WavLayout
{
    int formatTag = 0; // the extensible header's sub-format in its place
    int channels = 0, bitsPerSample = 0, blockAlign = 0;
    double sampleRate = 0.0;
    juce::int64 dataStart = 0;
    juce::int64 frames = 0; // whole frames the data chunk holds within the file
    juce::String warning;   // damage the render can live with: a data chunk or trailing chunk cut short
};

/** Walks the chunks of a RIFF or RF64 WAVE stream from its start. Returns why the file cannot be
    rendered (empty if it can): not a WAV file, a format the renderer does not read, no audio, a
    chunk that claims more than the file holds before the audio, a block size that disagrees with
    the channels and bits, a second format or data chunk. A data chunk cut short is rendered as far
    as it goes, and so is a file cut short in a chunk after the audio; both leave a warning. */
juce::String readWavLayout (juce::InputStream& in, WavLayout& layout);

/** The framework's reader over a stream whose layout readWavLayout accepted, or nullptr if the
    reader sees the file differently (which the walk above exists to prevent). */
std::unique_ptr<juce::AudioFormatReader> createWavReader (std::unique_ptr<juce::InputStream> in, const WavLayout& layout);
} // namespace kronvald::render
