// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// WAV files read and written through JUCE's own reader and writer, in whichever copy of JUCE the
// including program has (the host tests compile their own): header-only for that reason.
namespace kronvald::testing
{
struct WavFile
{
    juce::AudioBuffer<float> audio; // no channels if the file could not be read
    double rate = 0.0;
    unsigned int bits = 0;
};

inline WavFile readWav (const juce::File& file)
{
    WavFile wav;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return wav;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return wav;
    wav.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
    wav.rate = reader->sampleRate;
    wav.bits = reader->bitsPerSample;
    return wav;
}

/** Writes @p buffer as 32-bit float WAV at @p rate over whatever @p file was. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace kronvald::testing
