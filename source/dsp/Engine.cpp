// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/Engine.h"

#include "dsp/EngineKernel.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kronvald
{
namespace engine
{
#if defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
// No vector unit xsimd serves: every sample takes the plain float formulas.
namespace
{
void processPlain (Chunk& chunk) noexcept
{
    namespace dyn = dynamics;
    for (int i = 0; i < chunk.length; ++i)
    {
        float peak = 0.0f;
        for (int c = 0; c < chunk.numChannels; ++c)
        {
            const float a = std::abs (chunk.channels[c][chunk.start + i]);
            peak = a > peak ? a : peak;
        }
        chunk.envelope = chunk.follower.next (chunk.envelope, dyn::levelDb (peak));
        const float gain = chunk.dryOnly || chunk.envelope <= dyn::kneeStartDb ? dyn::makeUpGain
                                                                               : dyn::wetGain (dyn::gainReductionDb (chunk.envelope));
        for (int c = 0; c < chunk.numChannels; ++c)
        {
            float& x = chunk.channels[c][chunk.start + i];
            x = dyn::mix (x, chunk.mixes[i], gain);
            const float a = std::abs (x);
            chunk.peak = a > chunk.peak ? a : chunk.peak;
        }
    }
}
} // namespace

ChunkKernel baselineKernel() noexcept { return processPlain; }
#else
ChunkKernel baselineKernel() noexcept { return VectorKernel<BaselineSet>::process; }
#endif
} // namespace engine

namespace
{
namespace dyn = dynamics;

engine::ChunkKernel kernelFor (Engine::InstructionSet set) noexcept
{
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
            return true;
        case InstructionSet::avx2:
#if ! defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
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
    const float held = chunk.peak > 1.0f ? 1.0f : chunk.peak;
    level = level < held ? held : level * meterFall;
}
} // namespace kronvald
