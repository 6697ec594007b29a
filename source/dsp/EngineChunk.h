// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Dynamics.h"

// The engine's inner work on one chunk of a block, built once per instruction set.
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

/** The kernel for the target's baseline vector unit (or plain float where xsimd serves none). */
ChunkKernel baselineKernel() noexcept;

/** The AVX2 kernel, or nullptr where this build has none. */
ChunkKernel avx2Kernel() noexcept;
} // namespace kronvald::engine
