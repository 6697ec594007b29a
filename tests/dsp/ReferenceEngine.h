// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A model of the engine written from its formulas alone, one sample at a time in float with the C
// library's log10f, exp10f (pow off glibc) and expf: the detector, the curve, the mix ramp and the
// meter, each with its own constants. It includes nothing of the engine, so a fault in the
// engine's constants or steps cannot pass on both sides. The engine is held to it within
// `agrees`: 1e-6 of full scale, or of the value above full scale.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace kronvald::testing
{
struct ReferenceEngine
{
    float envelope = -100.0f, meter = 0.0f, lastDryWet = 0.0f;
    float attack = 0.0f, release = 0.0f;
    double rate = 0.0;
    bool runnable = true;
    // The mix ramp: current value, target, step per sample, samples left, length in samples.
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, rampLength = 0;

    static float exp10 (float x)
    {
#if defined(__linux__) && defined(__GLIBC__)
        return ::exp10f (x);
#else
        return std::pow (10.0f, x);
#endif
    }

    void prepare (double sampleRate, float dryWet)
    {
        if (std::isfinite (dryWet))
            lastDryWet = dryWet;
        // A rate that is not a positive finite number runs nothing: the input passes.
        runnable = sampleRate > 0.0 && std::isfinite (sampleRate);
        rate = runnable ? sampleRate : 0.0;
        envelope = -100.0f;
        attack = std::exp (-1.0f / static_cast<float> (rate * 0.001));
        release = std::exp (-1.0f / static_cast<float> ((30.0 * rate) * 0.001));
        rampLength = static_cast<int> (std::floor (rate * 0.03));
        current = target = 0.01f * lastDryWet;
        countdown = 0;
    }

    static bool nearlyEqual (float a, float b)
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return std::equal_to<float>() (a, b);
        const float diff = std::abs (a - b), larger = std::max (std::abs (a), std::abs (b));
        return diff <= FLT_MIN || diff <= FLT_EPSILON * larger;
    }

    void setTarget (float t)
    {
        if (nearlyEqual (t, target))
            return;
        if (rampLength <= 0)
        {
            current = target = t;
            countdown = 0;
            return;
        }
        target = t;
        countdown = rampLength;
        step = (target - current) / static_cast<float> (rampLength);
    }

    float nextMix()
    {
        if (countdown <= 0)
            return target;
        current = --countdown > 0 ? current + step : target;
        return current;
    }

    static float gainReduction (float e)
    {
        if (e <= -33.0f)
            return 0.0f;
        if (e < -27.0f)
            return (((e + 33.0f) * (e + 33.0f)) * 0.75f) / 12.0f;
        return (e + 30.0f) * 0.75f;
    }

    void process (float* const* channels, int numChannels, int numSamples, float dryWet)
    {
        if (std::isfinite (dryWet))
            lastDryWet = dryWet;
        setTarget (0.01f * lastDryWet);
        if (numSamples < 1 || ! runnable)
            return;
        float outputPeak = 0.0f;
        for (int n = 0; n < numSamples; ++n)
        {
            float p = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                if (std::abs (channels[c][n]) > p)
                    p = std::abs (channels[c][n]);
            float level = -100.0f;
            if (p > 0.0f)
            {
                // An infinite peak reads as the largest finite one, so the envelope stays finite.
                level = ::log10f (std::min (p, FLT_MAX)) * 20.0f;
                if (! (level > -100.0f))
                    level = -100.0f;
            }
            const float k = level > envelope ? attack : release;
            envelope = (k * envelope) + ((1.0f - k) * level);
            const float g = gainReduction (envelope);
            const float w = g < 100.0f ? exp10 (g * -0.05f) * 10.0f : 0.0f;
            const float m = nextMix();
            for (int c = 0; c < numChannels; ++c)
            {
                float& x = channels[c][n];
                // Fully dry is the sample itself, whatever it holds.
                if (! std::equal_to<float>() (m, 0.0f))
                    x = (x * (1.0f - m)) + ((w * m) * x);
                outputPeak = std::abs (x) > outputPeak ? std::abs (x) : outputPeak;
            }
        }
        const float held = outputPeak > 1.0f ? 1.0f : outputPeak;
        meter = meter < held ? held : meter * fallFactor (numSamples, rate);
    }

    /** The meter's fall over a block: e^-1 in 300 ms. */
    static float fallFactor (int numSamples, double sampleRate)
    {
        const auto sf = static_cast<float> (sampleRate > 1.0 ? sampleRate : 1.0);
        return std::exp ((static_cast<float> (numSamples) / sf) / -0.3f);
    }
};

/** The agreement asked of the engine: 1e-6 absolute at full scale and below; above it, where one
    float step is already larger than that, 1e-6 of the value. Equal non-finite values agree. */
inline bool agreesWithin (float actual, float expected, float tolerance)
{
    if (! std::isfinite (expected) || ! std::isfinite (actual))
        return std::memcmp (&actual, &expected, sizeof (float)) == 0 || (std::isnan (actual) && std::isnan (expected));
    const float scale = std::abs (expected) > 1.0f ? std::abs (expected) : 1.0f;
    return std::abs (actual - expected) <= tolerance * scale;
}

inline bool agrees (float actual, float expected) { return agreesWithin (actual, expected, 1e-6f); }

inline bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace kronvald::testing
