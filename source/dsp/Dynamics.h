// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cfloat>
#include <cmath>
#include <functional>
#include <type_traits>

// The compressor's fixed curve as plain float arithmetic, so that every step of the engine can be
// checked on its own against worked numbers. The order of operations is part of the result: the
// engine is defined bit for bit, so nothing here may be "simplified".
namespace kronvald::dynamics
{
// The curve: threshold, ratio and the width of the soft knee centred on the threshold.
constexpr float thresholdDb = -30.0f;
constexpr float ratio = 4.0f;
constexpr float kneeWidthDb = 6.0f;

// Derived from the three above; every value is exact in float.
constexpr float kneeStartDb = thresholdDb - kneeWidthDb / 2.0f; // -33
constexpr float kneeEndDb = thresholdDb + kneeWidthDb / 2.0f;   // -27
constexpr float slope = 1.0f - 1.0f / ratio;                    // dB of reduction per dB over
constexpr float kneeDivisor = 2.0f * kneeWidthDb;               // the knee's quadratic

/** The compressed copy is raised by 20 dB. */
constexpr float makeUpGain = 10.0f;
/** 100 dB of reduction or more mutes the compressed copy. */
constexpr float muteReductionDb = 100.0f;

/** Levels are read in dB with this floor (silence and anything quieter). */
constexpr float floorDb = -100.0f;
constexpr float decibelsPerDecade = 20.0f;
constexpr float decadesPerDecibel = 1.0f / decibelsPerDecade;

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

/** Peak magnitude to decibels with the engine's floor. */
inline float levelDb (float peak) noexcept
{
    if (! (peak > 0.0f))
        return floorDb;
    // An infinite sample reads as the loudest finite one (about +770.6 dB). Left alone it would
    // drive the envelope to +Inf, from which no release ever comes back, and mute the wet path
    // for good; finite peaks never take this branch, so their results keep every bit.
    const float finitePeak = peak <= FLT_MAX ? peak : FLT_MAX;
    const float db = std::log10 (finitePeak) * decibelsPerDecade;
    return db > floorDb ? db : floorDb;
}

/** One-pole coefficient for a time constant of @p seconds at @p sampleRate. */
inline float onePoleCoefficient (double sampleRate, double seconds) noexcept
{
    const auto samples = static_cast<float> (seconds * sampleRate);
    return std::exp (-1.0f / samples);
}

inline float attackCoefficient (double sampleRate) noexcept { return onePoleCoefficient (sampleRate, attackSeconds); }
inline float releaseCoefficient (double sampleRate) noexcept { return onePoleCoefficient (sampleRate, releaseSeconds); }

/** The detector: attack while the level is above the envelope, release otherwise. */
struct EnvelopeFollower
{
    float attack = 0.0f, release = 0.0f;
    // 1 - k once rather than once per sample: the same bits, a shorter serial chain.
    float attackComplement = 1.0f, releaseComplement = 1.0f;

    static EnvelopeFollower at (double sampleRate) noexcept
    {
        const float a = attackCoefficient (sampleRate), r = releaseCoefficient (sampleRate);
        return { a, r, 1.0f - a, 1.0f - r };
    }

    /** The level's share of an attack step and of a release step. They do not depend on the
        envelope, so a caller may compute them ahead, off the serial chain of steps. */
    template <typename Float>
    Float attackTerm (Float level) const noexcept { return Float (attackComplement) * level; }
    template <typename Float>
    Float releaseTerm (Float level) const noexcept { return Float (releaseComplement) * level; }

    /** One step, in float or in a vector of floats (each lane its own step): both candidates,
        then a pick, so that a vector of them blends lane by lane (xsimd::select, found by ADL).
        A kernel built for another instruction set names its set as @p Isa, so that it gets a
        copy of its own: one shared copy, which an unoptimised build keeps out of line, could be
        the one compiled for a set the processor lacks. */
    template <typename Float, typename Isa = void>
    Float next (Float envelope, Float level) const noexcept
    {
        return next<Float, Isa> (envelope, level, attackTerm (level), releaseTerm (level));
    }

    /** The same step with the level's terms computed ahead (attackTerm, releaseTerm). */
    template <typename Float, typename Isa = void>
    Float next (Float envelope, Float level, Float levelAttackTerm, Float levelReleaseTerm) const noexcept
    {
        const Float attacked = (Float (attack) * envelope) + levelAttackTerm;
        const Float released = (Float (release) * envelope) + levelReleaseTerm;
        if constexpr (std::is_same_v<Float, float>)
            return level > envelope ? attacked : released;
        else
            return select (level > envelope, attacked, released);
    }
};

/** Gain reduction in dB: none below the knee, the ratio's slope above it, a quadratic between. */
inline float gainReductionDb (float envelope) noexcept
{
    if (envelope <= kneeStartDb)
        return 0.0f;
    if (envelope < kneeEndDb)
        return (((envelope - kneeStartDb) * (envelope - kneeStartDb)) * slope) / kneeDivisor;
    return (envelope - thresholdDb) * slope;
}

/** Linear gain of the compressed copy, make-up included. */
inline float wetGain (float reductionDb) noexcept
{
    if (reductionDb < muteReductionDb)
        return exp10 (reductionDb * -decadesPerDecibel) * makeUpGain;
    return 0.0f;
}

/** Per-sample blend of the dry sample and its compressed copy; in float, or in vectors of it.
    Where the wet share is exactly 0 the sample passes as it came, bits and all: the blend would
    make NaN of an infinite sample (g * 0 * inf), and a copy is what fully dry promises. */
template <typename Float>
Float mix (Float sample, Float wetProportion, Float gain) noexcept
{
    const Float blended = (sample * (1.0f - wetProportion)) + ((gain * wetProportion) * sample);
    if constexpr (std::is_same_v<Float, float>)
        return std::equal_to<float>() (wetProportion, 0.0f) ? sample : blended;
    else
        return select (wetProportion == Float (0.0f), sample, blended); // the vector library's, found by its type
}

/** Meter fall per block: e^-1 over meterFallSeconds of blocks. */
inline float meterFallFactor (int numSamples, double sampleRate) noexcept
{
    const auto nf = static_cast<float> (numSamples);
    const auto sf = static_cast<float> (sampleRate > 1.0 ? sampleRate : 1.0);
    return std::exp ((nf / sf) / -static_cast<float> (meterFallSeconds));
}
} // namespace kronvald::dynamics
