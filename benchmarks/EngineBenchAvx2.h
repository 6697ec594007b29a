// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Dynamics.h"

#include <cstddef>

// The engine benchmark's rows at AVX2's width, from the one file the build compiles for AVX2. Each
// returns false where the build has no AVX2 code; the caller checks the processor first.
namespace kronvald::bench
{
/** A level from each of @p peaks and a gain from each of @p envelopes, as the engine's kernel
    computes them, summed into @p out. */
bool kernelMathsAvx2 (const float* peaks, const float* envelopes, float* out, std::size_t n) noexcept;

/** The envelope over @p levels with the engine's own step, which picks with a blend. */
bool envelopeChainAvx2 (const dynamics::EnvelopeFollower& follower, const float* levels, float* envelopes, std::size_t n) noexcept;
} // namespace kronvald::bench
