// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kronvald::render
{
/** Writes FLAC of 16 or 24 bits through libsndfile into a stream (OutputFile's), which the
    library seeks back in to complete the header at the end. It takes whole numbers left-justified
    in 32 bits, as the framework's writers do. */
class SndfileWriter final : public juce::AudioFormatWriter
{
public:
    /** Takes @p out and deletes it, as the framework's writers do. failure() says whether the
        library accepted the stream and the layout. */
    SndfileWriter (juce::OutputStream* out, double sampleRate, int channels, int bits);
    ~SndfileWriter() override;

    /** Why the writer cannot be used; empty if it can. */
    juce::String failure() const { return why; }

    bool write (const int** samplesToWrite, int numSamples) override;

    /** Completes the file. False if the library, or any write into the stream, failed. */
    bool finish();

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
    juce::String why;
};
} // namespace kronvald::render
