// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine benchmark's AVX2 rows. The build compiles this file alone for AVX2, as it does the
// engine's AVX2 kernel; elsewhere its functions do nothing, and Engine::canRun keeps them uncalled.
#include "EngineBenchAvx2.h"

namespace kronvald::bench
{
void kernelMathsAvx2 (const float* peaks, const float* envelopes, float* out, std::size_t n) noexcept
{
#if defined(__AVX2__) && KRONVALD_ENGINE_VECTORS
    kernelMaths<xsimd::avx2> (peaks, envelopes, out, n);
#else
    (void) peaks, (void) envelopes, (void) out, (void) n;
#endif
}

void envelopeChainBlendAvx2 (const dynamics::EnvelopeFollower& follower, const float* levels, float* envelopes, std::size_t n) noexcept
{
#if defined(__AVX2__) && KRONVALD_ENGINE_VECTORS
    envelopeChainBlend<xsimd::avx2> (follower, levels, envelopes, n);
#else
    (void) follower, (void) levels, (void) envelopes, (void) n;
#endif
}
} // namespace kronvald::bench
