// SPDX-License-Identifier: AGPL-3.0-or-later
// Feeds arbitrary bytes to the renderer's WAV path as a damaged or hostile file would: the header
// walk, then, for what it accepts, the framework's reader over every frame. Beyond what the
// sanitizers catch (crashes, leaks, undefined behaviour) and what libFuzzer limits (a hang, an
// allocation far beyond the input), it stops when the reader sees a file the walk accepted
// differently: the renderer would refuse it with a message that blames neither.

#include "SampleRate.h"
#include "WavInput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kronvald::render;
    juce::MemoryInputStream walked (data, size, false);
    WavLayout layout;
    if (readWavLayout (walked, layout).isNotEmpty())
        return 0;

    if (refusedRate (layout.sampleRate).isNotEmpty())
    {
        std::fprintf (stderr, "kronvald-wav-fuzzer: accepted a rate outside the rule every reader shares\n");
        std::abort();
    }
    auto reader = createWavReader (std::make_unique<juce::MemoryInputStream> (data, size, false), layout);
    if (reader == nullptr)
    {
        std::fprintf (stderr, "kronvald-wav-fuzzer: the reader disagrees with the walk\n");
        std::abort();
    }
    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (layout.channels, blockSize);
    for (juce::int64 pos = 0; pos < layout.frames; pos += blockSize)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (blockSize, layout.frames - pos));
        if (! reader->read (&block, 0, n, pos, true, true))
        {
            std::fprintf (stderr, "kronvald-wav-fuzzer: reading failed at frame %lld\n", static_cast<long long> (pos));
            std::abort();
        }
    }
    return 0;
}
