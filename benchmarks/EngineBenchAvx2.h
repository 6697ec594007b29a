// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineChunk.h"
#if KRONVALD_ENGINE_VECTORS
 #include "dsp/EngineKernel.h"
#endif

#include <cstddef>

// Rows of the engine benchmark that run the engine's own kernel code, written once as templates
// on xsimd's instruction set. Their AVX2 instances come from the one file the build compiles for
// AVX2, and may only be called where Engine::canRun (avx2).
namespace kronvald::bench
{
#if KRONVALD_ENGINE_VECTORS
/** A level from each of @p peaks and a gain from each of @p envelopes, as the engine's kernel
    computes them, summed into @p out. */
template <class Arch>
void kernelMaths (const float* peaks, const float* envelopes, float* out, std::size_t n) noexcept
{
    using Kernel = engine::VectorKernel<Arch>;
    for (std::size_t i = 0; i + Kernel::lanes <= n; i += Kernel::lanes)
    {
        const auto level = dynamics::levelDb (Kernel::Batch::load_unaligned (peaks + i));
        const auto gain = dynamics::wetGainAt (Kernel::Batch::load_unaligned (envelopes + i));
        (level + gain).store_unaligned (out + i);
    }
}

/** The envelope over @p levels with the engine's own step, which picks with a blend. */
template <class Arch>
void envelopeChainBlend (const dynamics::EnvelopeFollower& follower, const float* levels, float* envelopes, std::size_t n) noexcept
{
    using Batch = typename engine::VectorKernel<Arch>::Batch;
    Batch envelope (dynamics::floorDb);
    for (std::size_t i = 0; i < n; ++i)
    {
        const Batch level (levels[i]);
        envelope = follower.next<Batch, Arch> (envelope, level, follower.attackTerm (level), follower.releaseTerm (level));
        envelopes[i] = envelope.get (0);
    }
}
#endif

void kernelMathsAvx2 (const float* peaks, const float* envelopes, float* out, std::size_t n) noexcept;
void envelopeChainBlendAvx2 (const dynamics::EnvelopeFollower& follower, const float* levels, float* envelopes, std::size_t n) noexcept;
} // namespace kronvald::bench
