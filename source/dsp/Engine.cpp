// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/Engine.h"

#include "dsp/Dynamics.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cfloat>
#include <functional>

namespace kronvald
{
namespace
{
namespace dyn = dynamics;

// The engine works in chunks so that the per-sample levels, gains and mix values fit in small
// arrays on the stack: the detector's envelope is a serial chain, everything around it is done
// a whole chunk at a time, several samples per instruction.
constexpr int chunkSize = 128;

#if defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
constexpr int lanes = 1; // no vector unit the library serves: every sample takes the plain path
#else
using Batch = xsimd::batch<float>;
constexpr int lanes = static_cast<int> (Batch::size);
#endif

// The loudest |sample| across the channels at each index; a NaN never becomes the peak.
void findPeaks (float* const* channels, int numChannels, int start, int n, float* peaks) noexcept
{
    std::fill_n (peaks, n, 0.0f);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c] + start;
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            peaks[i] = a > peaks[i] ? a : peaks[i];
        }
    }
}

// Peaks to levels in dB, in place, with the -100 dB floor; an infinite peak reads as the largest
// finite one, as in dyn::levelDb.
void toLevels (float* values, int n) noexcept
{
    int i = 0;
#if ! defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
    const Batch floor (dyn::floorDb), largest (FLT_MAX), zero (0.0f), twenty (20.0f);
    for (; i + lanes <= n; i += lanes)
    {
        const auto peak = Batch::load_unaligned (values + i);
        const auto db = xsimd::log10 (xsimd::min (peak, largest)) * twenty;
        xsimd::select (peak > zero && db > floor, db, floor).store_unaligned (values + i);
    }
#endif
    for (; i < n; ++i)
        values[i] = dyn::levelDb (values[i]);
}

// Envelopes to wet gains, in place. Below the knee the gain is exactly 10, so a run of quiet
// samples costs no exponential at all.
void toWetGains (float* values, int n) noexcept
{
    int i = 0;
#if ! defined(XSIMD_NO_SUPPORTED_ARCHITECTURE)
    const Batch ten (10.0f), kneeStart (-33.0f), kneeEnd (-27.0f);
    for (; i + lanes <= n; i += lanes)
    {
        const auto e = Batch::load_unaligned (values + i);
        const auto belowKnee = e <= kneeStart;
        if (xsimd::all (belowKnee))
        {
            ten.store_unaligned (values + i);
            continue;
        }
        // dyn::gainReductionDb and dyn::wetGain, operation for operation.
        const auto fromKnee = e + Batch (33.0f);
        const auto inKnee = ((fromKnee * fromKnee) * Batch (0.75f)) / Batch (12.0f);
        const auto aboveKnee = (e + Batch (30.0f)) * Batch (0.75f);
        const auto reduction = xsimd::select (e < kneeEnd, inKnee, aboveKnee);
        const auto wet = xsimd::exp10 (reduction * Batch (-0.05f)) * ten;
        const auto gain = xsimd::select (reduction < Batch (100.0f), wet, Batch (0.0f));
        xsimd::select (belowKnee, ten, gain).store_unaligned (values + i);
    }
#endif
    for (; i < n; ++i)
        values[i] = values[i] <= -33.0f ? 10.0f : dyn::wetGain (dyn::gainReductionDb (values[i]));
}

float peakOf (float* const* channels, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = std::abs (channels[c][i]);
            peak = a > peak ? a : peak;
        }
    return peak;
}
} // namespace

void Engine::prepare (double sampleRate, float dryWet) noexcept
{
    if (std::isfinite (dryWet))
        lastDryWet = dryWet;
    rate = sampleRate;
    envelope = dyn::floorDb;
    attack = dyn::attackCoefficient (sampleRate);
    release = dyn::releaseCoefficient (sampleRate);
    mix.reset (sampleRate, dyn::mixRampSeconds);
    mix.setCurrentAndTargetValue (0.01f * lastDryWet);
}

void Engine::process (float* const* channels, int numChannels, int numSamples, float dryWet) noexcept
{
    // A host that sends NaN or an infinity would otherwise turn every sample into NaN for good.
    if (std::isfinite (dryWet))
        lastDryWet = dryWet;
    mix.setTargetValue (0.01f * lastDryWet);
    if (numSamples < 1)
        return;

    // 1 - k once per block rather than once per sample: the same bits, a shorter serial chain.
    const float oneMinusAttack = 1.0f - attack, oneMinusRelease = 1.0f - release;
    float levels[chunkSize], gains[chunkSize], mixes[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);

        findPeaks (channels, numChannels, start, n, levels);
        toLevels (levels, n);
        float e = envelope;
        for (int i = 0; i < n; ++i)
        {
            const float l = levels[i];
            e = l > e ? (attack * e) + (oneMinusAttack * l) : (release * e) + (oneMinusRelease * l);
            gains[i] = e;
        }
        envelope = e;

        // While the mix stands at exactly 0 the wet gain only ever multiplies zero: any finite
        // value gives the same bits, so the exponentials are skipped.
        const bool dryOnly = ! mix.isSmoothing() && std::equal_to<float>() (mix.getTargetValue(), 0.0f);
        if (mix.isSmoothing())
            for (int i = 0; i < n; ++i)
                mixes[i] = mix.getNextValue();
        else
            std::fill_n (mixes, n, mix.getTargetValue());

        if (dryOnly)
            std::fill_n (gains, n, 10.0f);
        else
            toWetGains (gains, n);

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = channels[c] + start;
            for (int i = 0; i < n; ++i)
                x[i] = (x[i] * (1.0f - mixes[i])) + ((gains[i] * mixes[i]) * x[i]);
        }
    }

    const float peak = peakOf (channels, numChannels, numSamples);
    const float held = peak > 1.0f ? 1.0f : peak;
    level = level < held ? held : level * dyn::meterFallFactor (numSamples, rate);
}
} // namespace kronvald
