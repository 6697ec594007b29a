// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cfloat>
#include <cmath>

// The compressor's fixed curve as plain float arithmetic, so that every step of the engine can be
// checked on its own against worked numbers. The order of operations is part of the result: the
// engine is defined bit for bit, so nothing here may be "simplified".
namespace kronvald::dynamics
{
constexpr float floorDb = -100.0f;
constexpr double attackSeconds = 0.001;
constexpr double releaseSeconds = 0.030;
constexpr double mixRampSeconds = 0.03;
constexpr double meterFallSeconds = 0.3;

/** 10^x in float. glibc has a dedicated exp10f; elsewhere pow serves (the same within an ulp). */
inline float exp10 (float x) noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    return ::exp10f (x);
#else
    return std::pow (10.0f, x);
#endif
}

/** Peak magnitude to decibels with the engine's -100 dB floor. */
inline float levelDb (float peak) noexcept
{
    if (! (peak > 0.0f))
        return floorDb;
    // An infinite sample reads as the loudest finite one (about +770.6 dB). Left alone it would
    // drive the envelope to +Inf, from which no release ever comes back, and mute the wet path
    // for good; finite peaks never take this branch, so their results keep every bit.
    const float finitePeak = peak <= FLT_MAX ? peak : FLT_MAX;
    const float db = std::log10 (finitePeak) * 20.0f;
    return db > floorDb ? db : floorDb;
}

/** One-pole coefficient for a time constant of @p milliseconds at @p sampleRate. */
inline float onePoleCoefficient (double sampleRate, double milliseconds) noexcept
{
    const auto samples = static_cast<float> ((milliseconds * sampleRate) * 0.001);
    return std::exp (-1.0f / samples);
}

inline float attackCoefficient (double sampleRate) noexcept { return onePoleCoefficient (sampleRate, 1.0); }
inline float releaseCoefficient (double sampleRate) noexcept { return onePoleCoefficient (sampleRate, 30.0); }

/** One detector step: attack while the level is above the envelope, release otherwise. */
inline float followEnvelope (float envelope, float level, float attack, float release) noexcept
{
    const float k = level > envelope ? attack : release;
    return (k * envelope) + ((1.0f - k) * level);
}

/** Gain reduction in dB: threshold -30 dB, ratio 4:1, a 6 dB soft knee from -33 to -27 dB. */
inline float gainReductionDb (float envelope) noexcept
{
    if (envelope <= -33.0f)
        return 0.0f;
    if (envelope < -27.0f)
        return (((envelope + 33.0f) * (envelope + 33.0f)) * 0.75f) / 12.0f;
    return (envelope + 30.0f) * 0.75f;
}

/** Linear gain of the compressed copy, make-up included; 100 dB of reduction or more mutes it. */
inline float wetGain (float reductionDb) noexcept
{
    if (reductionDb < 100.0f)
        return exp10 (reductionDb * -0.05f) * 10.0f;
    return 0.0f;
}

/** Per-sample blend of the dry sample and its compressed copy. */
inline float mix (float sample, float wetProportion, float gain) noexcept
{
    return (sample * (1.0f - wetProportion)) + ((gain * wetProportion) * sample);
}

/** Meter fall per block: e^-1 over 300 ms of blocks. */
inline float meterFallFactor (int numSamples, double sampleRate) noexcept
{
    const auto nf = static_cast<float> (numSamples);
    const auto sf = static_cast<float> (sampleRate > 1.0 ? sampleRate : 1.0);
    return std::exp ((nf / sf) / -0.3f);
}
} // namespace kronvald::dynamics
