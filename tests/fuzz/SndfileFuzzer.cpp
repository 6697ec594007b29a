// SPDX-License-Identifier: AGPL-3.0-or-later
// Feeds arbitrary bytes to the renderer's FLAC, AIFF and Ogg Vorbis path as a damaged or hostile
// file would: the same reader the renderer opens, then every frame its header claims, block by
// block, until the end or the first read it refuses. The seeds hold AIFF and AIFF-C files whose
// rates are 0, 4e9 and NaN, a chained Ogg Vorbis file and a FLAC stream of unknown length. Beyond what the sanitizers catch (crashes,
// leaks, undefined behaviour) and what libFuzzer limits (a hang, an allocation far beyond the
// input), it stops when an accepted file breaks what the renderer relies on.

#include "SampleRate.h"
#include "SndfileReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kronvald::render;
    std::unique_ptr<SndfileReader> reader;
    if (SndfileReader::open (std::make_unique<juce::MemoryInputStream> (data, size, false), reader).isNotEmpty())
        return 0;
    if (reader->numChannels < 1 || reader->numChannels > 2 || refusedRate (reader->sampleRate).isNotEmpty() || reader->lengthInSamples <= 0)
    {
        std::fprintf (stderr, "kronvald-sndfile-fuzzer: accepted a layout the renderer cannot take\n");
        std::abort();
    }
    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (static_cast<int> (reader->numChannels), blockSize);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += blockSize)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (blockSize, reader->lengthInSamples - pos));
        if (! reader->read (&block, 0, n, pos, true, true))
        {
            if (reader->failure.isEmpty())
            {
                std::fprintf (stderr, "kronvald-sndfile-fuzzer: a read failed without saying why\n");
                std::abort();
            }
            break;
        }
    }
    return 0;
}
