// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The chunk kernel as a template on xsimd's instruction set, compiled once per set the engine
// dispatches to. Each source file that includes it is built for its own set, so the kernel calls
// nothing but xsimd and Dynamics.h's steps (instantiated on the set's batch) and its small inline
// arithmetic. How it overlaps the serial chain with the vector work: docs/ARCHITECTURE.md.
#include "dsp/Dynamics.h"
#include "dsp/EngineChunk.h"

#include <xsimd/xsimd.hpp>

#include <cfloat>

#if defined(_MSC_VER) && ! defined(__clang__)
 #pragma fp_contract(off) // the default only from Visual Studio 2022 on
#endif

namespace kronvald::engine
{
#if ! defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
// The baseline kernel's set, pinned rather than xsimd's default, which a build for a wider set
// would change: the baseline kernel gives the same bits whatever the compiler was told to target.
 #if XSIMD_WITH_SSE2
using BaselineSet = xsimd::sse2;
 #else
using BaselineSet = xsimd::default_arch;
 #endif
#endif

template <class Arch>
struct VectorKernel
{
    using Batch = xsimd::batch<float, Arch>;
    static constexpr int lanes = static_cast<int> (Batch::size);
    static_assert (chunkSize % lanes == 0);

    // A batch of one channel; the end of a chunk that does not fill one goes through a
    // zero-padded copy (the padded tail, docs/ARCHITECTURE.md).
    template <bool partial>
    static Batch load (const float* x, int count) noexcept
    {
        if constexpr (! partial)
            return Batch::load_unaligned (x);
        alignas (64) float padded[Batch::size] = {};
        for (int i = 0; i < count; ++i)
            padded[i] = x[i];
        return Batch::load_aligned (padded);
    }

    template <bool partial>
    static void store (Batch values, float* x, int count) noexcept
    {
        if constexpr (! partial)
        {
            values.store_unaligned (x);
            return;
        }
        alignas (64) float padded[Batch::size];
        values.store_aligned (padded);
        for (int i = 0; i < count; ++i)
            x[i] = padded[i];
    }

    static int countOf (const Chunk& chunk, int b) noexcept
    {
        const int left = chunk.length - b * lanes;
        return left < lanes ? left : lanes;
    }

    // What the chain reads for each sample, computed a batch at a time ahead of it: the level
    // (the louder channel's) and its terms of the attack and release steps.
    struct ChainInput
    {
        alignas (64) float levels[chunkSize];
        alignas (64) float attackTerms[chunkSize];
        alignas (64) float releaseTerms[chunkSize];
    };

    template <bool partial>
    static void levelsOf (const Chunk& chunk, int b, ChainInput& in) noexcept
    {
        const int at = chunk.start + b * lanes, count = countOf (chunk, b);
        Batch peak (0.0f); // a NaN never becomes the peak
        for (int c = 0; c < chunk.numChannels; ++c)
        {
            const auto a = xsimd::abs (load<partial> (chunk.channels[c] + at, count));
            peak = xsimd::select (a > peak, a, peak);
        }
        const auto level = dynamics::levelDb (peak);
        level.store_aligned (in.levels + b * lanes);
        chunk.follower.attackTerm (level).store_aligned (in.attackTerms + b * lanes);
        chunk.follower.releaseTerm (level).store_aligned (in.releaseTerms + b * lanes);
    }

    // Batch @p b's gains from its envelopes, the blend, and the output's peak.
    template <bool partial>
    static void blendOf (const Chunk& chunk, int b, const float* envelopes, Batch& outputPeak) noexcept
    {
        const int at = chunk.start + b * lanes, count = countOf (chunk, b);
        const auto gain = chunk.dryOnly ? Batch (dynamics::makeUpGain) : dynamics::wetGainAt (Batch::load_aligned (envelopes + b * lanes));
        const auto wet = Batch::load_unaligned (chunk.mixes + b * lanes);
        for (int c = 0; c < chunk.numChannels; ++c)
        {
            float* x = chunk.channels[c] + at;
            const auto out = dynamics::mix (load<partial> (x, count), wet, gain);
            store<partial> (out, x, count);
            const auto a = xsimd::abs (out);
            outputPeak = xsimd::select (a > outputPeak, a, outputPeak);
        }
    }

    // Whole batches take the plain loads and stores; only the last of a chunk may be partial.
    static void levelsAt (const Chunk& chunk, int b, int whole, ChainInput& in) noexcept
    {
        if (b < whole)
            levelsOf<false> (chunk, b, in);
        else
            levelsOf<true> (chunk, b, in);
    }

    static void blendAt (const Chunk& chunk, int b, int whole, const float* envelopes, Batch& outputPeak) noexcept
    {
        if (b < whole)
            blendOf<false> (chunk, b, envelopes, outputPeak);
        else
            blendOf<true> (chunk, b, envelopes, outputPeak);
    }

    // The chain over one batch beside the levels of a batch ahead and the blend of one behind
    // (docs/ARCHITECTURE.md, "The engine's design").
    static void process (Chunk& chunk) noexcept
    {
        constexpr int lead = 3, lag = 2;
        const int batches = (chunk.length + lanes - 1) / lanes;
        const int whole = chunk.length / lanes;
        const auto follower = chunk.follower;
        Batch envelope (chunk.envelope), outputPeak (chunk.peak);
        ChainInput in;
        alignas (64) float envelopes[chunkSize];

        for (int b = 0; b < lead && b < batches; ++b)
            levelsAt (chunk, b, whole, in);
        for (int b = 0; b < batches + lag; ++b)
        {
            if (b < batches)
            {
                // Past the chunk's end the padded levels run on harmlessly; that envelope is
                // never kept.
                const int first = b * lanes;
                for (int i = 0; i < lanes; ++i)
                {
                    envelope = follower.next<Batch, Arch> (envelope, Batch (in.levels[first + i]), Batch (in.attackTerms[first + i]),
                                                           Batch (in.releaseTerms[first + i]));
                    envelopes[first + i] = envelope.get (0);
                }
                if (b + lead < batches)
                    levelsAt (chunk, b + lead, whole, in);
            }
            if (b >= lag)
                blendAt (chunk, b - lag, whole, envelopes, outputPeak);
        }
        chunk.envelope = envelopes[chunk.length - 1];

        alignas (64) float peaks[Batch::size];
        outputPeak.store_aligned (peaks);
        for (int i = 0; i < lanes; ++i)
            chunk.peak = peaks[i] > chunk.peak ? peaks[i] : chunk.peak;
    }
};
} // namespace kronvald::engine
