// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Dynamics.h"

#include <xsimd/config/xsimd_config.hpp>

// The engine's inner work on one chunk of a block, built once per instruction set.

// A build with no vector unit (KRONVALD_ENGINE_SCALAR, or a target xsimd serves none of, such as
// WebAssembly without SIMD) has the scalar kernel alone.
#if defined(KRONVALD_ENGINE_SCALAR) || defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
 #define KRONVALD_ENGINE_VECTORS 0
#else
 #define KRONVALD_ENGINE_VECTORS 1
#endif
namespace kronvald::engine
{
/** The most samples one chunk holds, a multiple of every vector width. */
constexpr int chunkSize = 256;

struct Chunk
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int start = 0, length = 0;        // the chunk is samples start ... start + length - 1
    const float* mixes = nullptr;     // one wet proportion per sample, padded to chunkSize
    bool dryOnly = false;             // the mix stands at exactly 0: the wet gain is not needed
    dynamics::EnvelopeFollower follower;
    float envelope = dynamics::floorDb; // carried from chunk to chunk
    float peak = 0.0f;                  // the output's peak so far, carried likewise
};

using ChunkKernel = void (*) (Chunk&) noexcept;

/** One sample at a time in plain float, the same steps as the vector kernels. */
ChunkKernel scalarKernel() noexcept;

/** The kernel for the target's baseline vector unit (the scalar one where the build has none). */
ChunkKernel baselineKernel() noexcept;

/** The AVX2 kernel, or nullptr where this build has none. */
ChunkKernel avx2Kernel() noexcept;
} // namespace kronvald::engine
