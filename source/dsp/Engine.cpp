// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/Engine.h"

#if KRONVALD_ENGINE_VECTORS
 #include "dsp/EngineKernel.h"
#endif

#include <algorithm>
#include <cmath>
#include <functional>

namespace kronvald
{
namespace engine
{
namespace
{
// The vector kernels' work one sample at a time, with the same steps in float: what a build with
// no vector unit runs. Only the C library's log10f and exp10f stand in for xsimd's, so its output
// agrees with theirs to within rounding, not bit for bit.
void processScalar (Chunk& chunk) noexcept
{
    namespace dyn = dynamics;
    for (int i = 0; i < chunk.length; ++i)
    {
        const int at = chunk.start + i;
        float peak = 0.0f; // a NaN never becomes the peak
        for (int c = 0; c < chunk.numChannels; ++c)
        {
            const float a = std::abs (chunk.channels[c][at]);
            peak = dyn::select (a > peak, a, peak);
        }
        chunk.envelope = chunk.follower.next (chunk.envelope, dyn::levelDb (peak));
        const float gain = chunk.dryOnly ? dyn::makeUpGain : dyn::wetGainAt (chunk.envelope);
        for (int c = 0; c < chunk.numChannels; ++c)
        {
            float& x = chunk.channels[c][at];
            x = dyn::mix (x, chunk.mixes[i], gain);
            const float a = std::abs (x);
            chunk.peak = dyn::select (a > chunk.peak, a, chunk.peak);
        }
    }
}
} // namespace

ChunkKernel scalarKernel() noexcept { return processScalar; }
#if KRONVALD_ENGINE_VECTORS
ChunkKernel baselineKernel() noexcept { return VectorKernel<BaselineSet>::process; }
#else
ChunkKernel baselineKernel() noexcept { return processScalar; }
#endif
} // namespace engine

namespace
{
namespace dyn = dynamics;

engine::ChunkKernel kernelFor (Engine::InstructionSet set) noexcept
{
    if (set == Engine::InstructionSet::scalar)
        return engine::scalarKernel();
    const auto wide = Engine::canRun (Engine::InstructionSet::avx2) ? engine::avx2Kernel() : nullptr;
    if (set != Engine::InstructionSet::baseline && wide != nullptr)
        return wide;
    return engine::baselineKernel();
}
} // namespace

Engine::Engine (InstructionSet set) noexcept :
    kernel (kernelFor (set))
{
}

bool Engine::canRun (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::automatic:
        case InstructionSet::baseline:
        case InstructionSet::scalar:
            return true;
        case InstructionSet::avx2:
#if KRONVALD_ENGINE_VECTORS
            return engine::avx2Kernel() != nullptr && xsimd::available_architectures().avx2;
#else
            return false;
#endif
    }
    return false;
}

void Engine::prepare (double sampleRate, float dryWet) noexcept
{
    if (std::isfinite (dryWet))
        lastDryWet = dryWet;
    // Coefficients from a negative, infinite or NaN rate would give the wet copy its full +20 dB
    // uncompressed, or NaN for good; the ramp's length from it would not even be a number.
    runnable = sampleRate > 0.0 && std::isfinite (sampleRate);
    rate = runnable ? sampleRate : 0.0;
    meterFallBlock = 0;
    envelope = dyn::floorDb;
    follower = dyn::EnvelopeFollower::at (rate);
    mix.reset (rate, dyn::mixRampSeconds);
    mix.setCurrentAndTargetValue (0.01f * lastDryWet);
}

void Engine::process (float* const* channels, int numChannels, int numSamples, float dryWet) noexcept
{
    // A host that sends NaN or an infinity would otherwise turn every sample into NaN for good.
    if (std::isfinite (dryWet))
        lastDryWet = dryWet;
    mix.setTargetValue (0.01f * lastDryWet);
    peak = 0.0f;
    if (numSamples < 1 || ! runnable)
        return;

    engine::Chunk chunk;
    chunk.channels = channels;
    chunk.numChannels = numChannels;
    chunk.mixes = mixes;
    chunk.follower = follower;
    chunk.envelope = envelope;

    for (int start = 0; start < numSamples; start += engine::chunkSize)
    {
        const int n = numSamples - start < engine::chunkSize ? numSamples - start : engine::chunkSize;

        // While the mix stands at exactly 0 the wet gain only ever multiplies zero: any finite
        // value gives the same bits, so the exponentials are skipped.
        const bool smoothing = mix.isSmoothing();
        chunk.dryOnly = ! smoothing && std::equal_to<float>() (mix.getTargetValue(), 0.0f);
        if (smoothing)
            for (int i = 0; i < n; ++i)
                mixes[i] = mix.getNextValue();
        else
            std::fill_n (mixes, n, mix.getTargetValue());

        chunk.start = start;
        chunk.length = n;
        kernel (chunk);
    }
    envelope = chunk.envelope;

    // Hosts keep to one block size, so the fall's exponential is taken once per size.
    if (numSamples != meterFallBlock)
    {
        meterFallBlock = numSamples;
        meterFall = dyn::meterFallFactor (numSamples, rate);
    }
    peak = chunk.peak;
    const float held = peak > 1.0f ? 1.0f : peak;
    level = level < held ? held : level * meterFall;
}
} // namespace kronvald
