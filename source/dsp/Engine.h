// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Dynamics.h"
#include "dsp/EngineChunk.h"
#include "dsp/LinearRamp.h"

namespace kronvald
{
namespace testing
{
struct EngineProbe;
}

/** The signal path: a linked peak detector in dB (1 ms attack, 30 ms release) driving a soft-knee
    4:1 compressor at -30 dB whose output is raised by 20 dB, blended with the dry input by a mix
    ramped over 30 ms, plus the output meter. Works in place; allocates and locks nothing. The
    caller sets flush-to-zero around process() if it wants denormals flushed.

    Every sample takes the same arithmetic whatever the block size, the position in the block and
    the instruction set, so the output is the same bit for bit however a host slices the audio. */
class Engine
{
public:
    /** The instruction sets the vector maths can run on. `automatic` takes the widest this
        processor has; naming one forces it (where it is not available, the baseline is used). */
    enum class InstructionSet
    {
        automatic,
        baseline, // SSE2 on x86-64, NEON on arm64; scalar where the build has no vector unit
        avx2,     // x86-64 only
        scalar,   // plain float, one sample at a time: what a build with no vector unit runs
    };

    explicit Engine (InstructionSet = InstructionSet::automatic) noexcept;

    /** True if this build and this processor can run @p set. */
    static bool canRun (InstructionSet set) noexcept;

    /** Restarts the detector and snaps the mix to @p dryWet (0..100) without a ramp. At a rate
        no engine can run at (not a positive finite number) process() passes its input. */
    void prepare (double sampleRate, float dryWet) noexcept;

    /** Processes @p numChannels channels of @p numSamples samples in place. @p dryWet (0..100) is
        this block's mix target; a value that is not finite keeps the last finite one. */
    void process (float* const* channels, int numChannels, int numSamples, float dryWet) noexcept;

    /** Output peak, 0..1, held and falling with a 300 ms time constant; updated by every
        non-empty block. */
    float outputLevel() const noexcept { return level; }

    /** The last block's output peak as it is, not clamped (0 after an empty block): above 1 the
        output went over full scale, which the meter cannot tell. */
    float outputPeak() const noexcept { return peak; }

private:
    friend struct testing::EngineProbe;

    engine::ChunkKernel kernel;
    float envelope = dynamics::floorDb;
    dynamics::EnvelopeFollower follower;
    LinearRamp mix;
    float lastDryWet = 0.0f;
    float level = 0.0f;
    float peak = 0.0f;
    double rate = 0.0;
    bool runnable = true;
    int meterFallBlock = 0;  // the block size meterFall was computed for
    float meterFall = 1.0f;
    // One wet proportion per sample of a chunk. Zeroed once: lanes past a chunk's end read
    // whatever an earlier chunk left, always a finite proportion, and their results are dropped.
    float mixes[engine::chunkSize] = {};
};
} // namespace kronvald
