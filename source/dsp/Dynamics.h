// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cfloat>
#include <cmath>
#include <functional>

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

// The steps the vector kernels call once or twice per batch, which compilers otherwise leave out
// of line (a call per batch where the kernel's loop would keep everything in registers).
#if defined(_MSC_VER) && ! defined(__clang__)
 #define KRONVALD_STEP __forceinline
#else
 #define KRONVALD_STEP inline __attribute__ ((always_inline))
#endif

// Every step below is one template on its value type, a float or an xsimd batch (one definition
// for every kernel: docs/ARCHITECTURE.md). These are the float side of the lane operations; a
// batch finds xsimd's own (select, min, any, all, log10, exp10) by its type.
inline float select (bool condition, float whenTrue, float whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
inline bool any (bool condition) noexcept { return condition; }
inline bool all (bool condition) noexcept { return condition; }
/** As the vector instruction: the second operand unless the first is smaller (so NaN gives the second). */
inline float min (float a, float b) noexcept { return a < b ? a : b; }
inline float log10 (float x) noexcept { return std::log10 (x); }
inline bool isZero (float x) noexcept { return std::equal_to<float>() (x, 0.0f); } // exact on purpose
template <typename Batch>
auto isZero (const Batch& x) noexcept { return x == Batch (0.0f); }

/** Peak magnitude to decibels with the engine's floor. An infinite peak reads as the loudest
    finite one (about +770.6 dB): left alone it would drive the envelope to +Inf, from which no
    release ever comes back, and mute the wet path for good; finite peaks keep every bit. */
template <typename Float>
KRONVALD_STEP Float levelDb (Float peak) noexcept
{
    const Float db = log10 (min (peak, Float (FLT_MAX))) * Float (decibelsPerDecade);
    return select (peak > Float (0.0f) && db > Float (floorDb), db, Float (floorDb));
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
        then a pick, so that a vector of them blends lane by lane.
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
        return select (level > envelope, attacked, released);
    }
};

/** The reduction's formula for an envelope above the knee's start: the ratio's slope, and a
    quadratic in the knee. (Below the start it means nothing; the callers pick 0 or the make-up
    gain there.) The envelope passes through the knee only on its way up or down, so a batch with
    no lane there leaves out the quadratic and its division. */
template <typename Float>
KRONVALD_STEP Float reductionAboveKneeStart (Float envelope) noexcept
{
    Float reduction = (envelope - Float (thresholdDb)) * Float (slope);
    const auto inKnee = envelope < Float (kneeEndDb);
    if (any (inKnee))
    {
        const Float fromKnee = envelope - Float (kneeStartDb);
        reduction = select (inKnee, ((fromKnee * fromKnee) * Float (slope)) / Float (kneeDivisor), reduction);
    }
    return reduction;
}

/** Gain reduction in dB: none below the knee, the ratio's slope above it, a quadratic between. */
template <typename Float>
KRONVALD_STEP Float gainReductionDb (Float envelope) noexcept
{
    return select (envelope <= Float (kneeStartDb), Float (0.0f), reductionAboveKneeStart (envelope));
}

/** Linear gain of the compressed copy for a reduction in dB, make-up included. */
template <typename Float>
KRONVALD_STEP Float wetGain (Float reductionDb) noexcept
{
    const Float gain = exp10 (reductionDb * Float (-decadesPerDecibel)) * Float (makeUpGain);
    return select (reductionDb < Float (muteReductionDb), gain, Float (0.0f));
}

/** The wet gain for an envelope: the two steps above, and below the knee exactly the make-up
    gain, so that quiet samples (a whole batch of them) cost no exponential at all. */
template <typename Float>
KRONVALD_STEP Float wetGainAt (Float envelope) noexcept
{
    const auto belowKnee = envelope <= Float (kneeStartDb);
    if (all (belowKnee))
        return Float (makeUpGain);
    return select (belowKnee, Float (makeUpGain), wetGain (reductionAboveKneeStart (envelope)));
}

/** Per-sample blend of the dry sample and its compressed copy.
    Where the wet share is exactly 0 the sample passes as it came, bits and all: the blend would
    make NaN of an infinite sample (g * 0 * inf), and a copy is what fully dry promises. */
template <typename Float>
KRONVALD_STEP Float mix (Float sample, Float wetProportion, Float gain) noexcept
{
    const Float blended = (sample * (Float (1.0f) - wetProportion)) + ((gain * wetProportion) * sample);
    return select (isZero (wetProportion), sample, blended);
}

/** Meter fall per block: e^-1 over meterFallSeconds of blocks. */
inline float meterFallFactor (int numSamples, double sampleRate) noexcept
{
    const auto nf = static_cast<float> (numSamples);
    const auto sf = static_cast<float> (sampleRate > 1.0 ? sampleRate : 1.0);
    return std::exp ((nf / sf) / -static_cast<float> (meterFallSeconds));
}
} // namespace kronvald::dynamics
