// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The chunk kernel as a template on xsimd's instruction set, compiled once per set the engine
// dispatches to. Each source file that includes it is built for its own set, so the kernel calls
// nothing but xsimd and Dynamics.h's templates (instantiated on the set) and its small inline
// arithmetic.
#include "dsp/Dynamics.h"
#include "dsp/EngineChunk.h"

#include <xsimd/xsimd.hpp>

#include <cfloat>

#if defined(_MSC_VER) && ! defined(__clang__)
 #pragma fp_contract(off) // the default only from Visual Studio 2022 on
#endif

namespace kronvald::engine
{
template <class Arch>
struct VectorKernel
{
    using Batch = xsimd::batch<float, Arch>;
    static constexpr int lanes = static_cast<int> (Batch::size);
    static_assert (chunkSize % lanes == 0);

    // Peaks to levels in dB with the floor; an infinite peak reads as the largest finite one,
    // as in dynamics::levelDb.
    static Batch levels (Batch peak) noexcept
    {
        const auto db = xsimd::log10 (xsimd::min (peak, Batch (FLT_MAX))) * Batch (dynamics::decibelsPerDecade);
        return xsimd::select (peak > Batch (0.0f) && db > Batch (dynamics::floorDb), db, Batch (dynamics::floorDb));
    }

    // Envelopes to wet gains: dynamics::gainReductionDb and dynamics::wetGain, operation for
    // operation. Below the knee the gain is exactly the make-up gain, so a batch of quiet samples
    // costs no exponential at all.
    static Batch wetGains (Batch e) noexcept
    {
        namespace dyn = dynamics;
        const Batch makeUp (dyn::makeUpGain), kneeStart (dyn::kneeStartDb);
        const auto belowKnee = e <= kneeStart;
        if (xsimd::all (belowKnee))
            return makeUp;
        const auto fromKnee = e - kneeStart;
        const auto inKnee = ((fromKnee * fromKnee) * Batch (dyn::slope)) / Batch (dyn::kneeDivisor);
        const auto aboveKnee = (e - Batch (dyn::thresholdDb)) * Batch (dyn::slope);
        const auto reduction = xsimd::select (e < Batch (dyn::kneeEndDb), inKnee, aboveKnee);
        const auto wet = xsimd::exp10 (reduction * Batch (-dyn::decadesPerDecibel)) * makeUp;
        const auto gain = xsimd::select (reduction < Batch (dyn::muteReductionDb), wet, Batch (0.0f));
        return xsimd::select (belowKnee, makeUp, gain);
    }

    // A whole batch of one channel, or the end of a chunk copied into a zero-padded one: every
    // sample takes the same vector arithmetic wherever it falls.
    static Batch load (const float* x, int count) noexcept
    {
        if (count == lanes)
            return Batch::load_unaligned (x);
        alignas (64) float padded[Batch::size] = {};
        for (int i = 0; i < count; ++i)
            padded[i] = x[i];
        return Batch::load_aligned (padded);
    }

    static void store (Batch values, float* x, int count) noexcept
    {
        if (count == lanes)
        {
            values.store_unaligned (x);
            return;
        }
        alignas (64) float padded[Batch::size];
        values.store_aligned (padded);
        for (int i = 0; i < count; ++i)
            x[i] = padded[i];
    }

    // Whole chunk at a time, step by step: peaks and levels, then the envelope's serial chain,
    // then gains, blend and the output's peak.
    static void process (Chunk& chunk) noexcept
    {
        alignas (64) float levelsOf[chunkSize];
        const int batches = (chunk.length + lanes - 1) / lanes;
        auto countOf = [&] (int batch) { return chunk.length - batch * lanes < lanes ? chunk.length - batch * lanes : lanes; };

        for (int b = 0; b < batches; ++b)
        {
            const int count = countOf (b), at = chunk.start + b * lanes;
            Batch peak (0.0f); // a NaN never becomes the peak
            for (int c = 0; c < chunk.numChannels; ++c)
            {
                const auto a = xsimd::abs (load (chunk.channels[c] + at, count));
                peak = xsimd::select (a > peak, a, peak);
            }
            levels (peak).store_aligned (levelsOf + b * lanes);
        }

        float e = chunk.envelope;
        const auto follower = chunk.follower;
        for (int i = 0; i < chunk.length; ++i)
        {
            e = follower.next<float, Arch> (e, levelsOf[i]);
            levelsOf[i] = e;
        }
        chunk.envelope = e;
        for (int i = chunk.length; i < batches * lanes; ++i)
            levelsOf[i] = dynamics::floorDb;

        // The gains in a pass of their own: the exponential's constants stay in registers.
        float* gains = levelsOf;
        for (int b = 0; b < batches; ++b)
        {
            auto* at = gains + b * lanes;
            (chunk.dryOnly ? Batch (dynamics::makeUpGain) : wetGains (Batch::load_aligned (at))).store_aligned (at);
        }

        Batch outputPeak (chunk.peak);
        for (int b = 0; b < batches; ++b)
        {
            const int count = countOf (b), at = chunk.start + b * lanes;
            const auto gain = Batch::load_aligned (gains + b * lanes);
            const auto wet = Batch::load_unaligned (chunk.mixes + b * lanes);
            for (int c = 0; c < chunk.numChannels; ++c)
            {
                float* x = chunk.channels[c] + at;
                const auto out = dynamics::mix (load (x, count), wet, gain);
                store (out, x, count);
                const auto a = xsimd::abs (out);
                outputPeak = xsimd::select (a > outputPeak, a, outputPeak);
            }
        }

        alignas (64) float peaks[Batch::size];
        outputPeak.store_aligned (peaks);
        for (int i = 0; i < lanes; ++i)
            chunk.peak = peaks[i] > chunk.peak ? peaks[i] : chunk.peak;
    }
};
} // namespace kronvald::engine
