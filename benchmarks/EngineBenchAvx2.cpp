// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's vector maths at AVX2's width for the engine benchmark. The build compiles this file
// alone for AVX2, as it does the engine's AVX2 kernel; elsewhere it holds no AVX2 code.
#include "EngineBenchAvx2.h"
#include "dsp/EngineChunk.h"

#if defined(__AVX2__)
 #include "dsp/EngineKernel.h"
#endif

namespace kronvald::bench
{
bool kernelMathsAvx2 (const float* peaks, const float* envelopes, float* out, std::size_t n) noexcept
{
#if defined(__AVX2__)
    using Kernel = engine::VectorKernel<xsimd::avx2>;
    for (std::size_t i = 0; i + Kernel::lanes <= n; i += Kernel::lanes)
    {
        const auto level = Kernel::levels (Kernel::Batch::load_unaligned (peaks + i));
        const auto gain = Kernel::wetGains (Kernel::Batch::load_unaligned (envelopes + i));
        (level + gain).store_unaligned (out + i);
    }
    return true;
#else
    (void) peaks, (void) envelopes, (void) out, (void) n;
    return false;
#endif
}

bool envelopeChainAvx2 (const dynamics::EnvelopeFollower& follower, const float* levels, float* envelopes, std::size_t n) noexcept
{
#if defined(__AVX2__)
    using Batch = engine::VectorKernel<xsimd::avx2>::Batch;
    Batch envelope (dynamics::floorDb);
    for (std::size_t i = 0; i < n; ++i)
    {
        const Batch level (levels[i]);
        envelope = follower.next<Batch, xsimd::avx2> (envelope, level, follower.attackTerm (level), follower.releaseTerm (level));
        envelopes[i] = envelope.get (0);
    }
    return true;
#else
    (void) follower, (void) levels, (void) envelopes, (void) n;
    return false;
#endif
}
} // namespace kronvald::bench
