// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>

namespace kronvald::render
{
/** Reads FLAC, AIFF/AIFF-C and Ogg Vorbis through libsndfile, from any stream (a file, or memory
    for the fuzzer), as the framework's readers do: float samples, one read per block.

    Only a stream that starts as one of those formats is handed to the library at all, so that a
    hostile file reaches none of its other parsers. Every read must deliver every frame asked for
    and leave the library with no decoding error: a file cut short or damaged mid-way fails the
    read rather than filling the rest with silence. */
class SndfileReader final : public juce::AudioFormatReader
{
public:
    /** The name of the format @p head (the first bytes of a file) starts as, if it is one this
        class reads; nullptr otherwise. Known whether or not the build has libsndfile, so that a
        build without it can name what it cannot read. */
    static const char* formatOf (const void* head, size_t size)
    {
        const auto* b = static_cast<const char*> (head);
        if (size >= 4 && std::memcmp (b, "fLaC", 4) == 0)
            return "FLAC";
        if (size >= 4 && std::memcmp (b, "OggS", 4) == 0)
            return "Ogg Vorbis";
        if (size >= 12 && std::memcmp (b, "FORM", 4) == 0 && (std::memcmp (b + 8, "AIFF", 4) == 0 || std::memcmp (b + 8, "AIFC", 4) == 0))
            return "AIFF";
        return nullptr;
    }

    /** Opens @p in, which must start at the file's first byte. Returns why it cannot be rendered
        (empty on success, @p reader set): not a format read here, a header the library refuses,
        an Ogg stream other than Vorbis or several chained, no frames, more than two channels, a
        sample rate outside the one rule every reader shares (SampleRate.h). A FLAC stream whose
        header leaves its length unknown is decoded to its end first, to learn it. */
    static juce::String open (std::unique_ptr<juce::InputStream> in, std::unique_ptr<SndfileReader>& reader);

    ~SndfileReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Why the last read failed. */
    juce::String failure;

    /** Damage the render can live with: an AIFF file whose sound data ends before the frames its
        header claims (the library reads as far as it goes). */
    juce::String warning;

private:
    explicit SndfileReader (juce::InputStream* in);
    struct Handle;
    std::unique_ptr<Handle> handle;
    juce::int64 position = 0;
};
} // namespace kronvald::render
