// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's formulas evaluated one sample at a time in float, with the C library's log10f and
// exp10f (std::pow off glibc): the plain version the engine is held against. No framework, so it
// builds wherever the engine does.
#include "dsp/Dynamics.h"
#include "dsp/Engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kronvald::testing
{
struct ReferenceEngine
{
    float envelope = kronvald::dynamics::floorDb, meter = 0.0f, lastDryWet = 0.0f;
    kronvald::dynamics::EnvelopeFollower follower;
    double rate = 0.0;
    LinearRamp mix;

    void prepare (double sampleRate, float dryWet)
    {
        namespace dyn = kronvald::dynamics;
        if (std::isfinite (dryWet))
            lastDryWet = dryWet;
        rate = sampleRate;
        envelope = dyn::floorDb;
        follower = dyn::EnvelopeFollower::at (sampleRate);
        mix.reset (sampleRate, dyn::mixRampSeconds);
        mix.setCurrentAndTargetValue (0.01f * lastDryWet);
    }

    void process (float* const* channels, int numChannels, int numSamples, float dryWet)
    {
        namespace dyn = kronvald::dynamics;
        if (std::isfinite (dryWet))
            lastDryWet = dryWet;
        mix.setTargetValue (0.01f * lastDryWet);
        if (numSamples < 1)
            return;
        float peak = 0.0f;
        for (int n = 0; n < numSamples; ++n)
        {
            float p = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                if (std::abs (channels[c][n]) > p)
                    p = std::abs (channels[c][n]);
            float level = dyn::floorDb;
            if (p > 0.0f)
            {
                level = ::log10f (std::isinf (p) ? FLT_MAX : p) * dyn::decibelsPerDecade;
                if (! (level > dyn::floorDb))
                    level = dyn::floorDb;
            }
            envelope = follower.next (envelope, level);
            const float w = dyn::wetGain (dyn::gainReductionDb (envelope));
            const float m = mix.getNextValue();
            for (int c = 0; c < numChannels; ++c)
            {
                float& x = channels[c][n];
                x = dyn::mix (x, m, w);
                peak = std::abs (x) > peak ? std::abs (x) : peak;
            }
        }
        const float held = peak > 1.0f ? 1.0f : peak;
        meter = meter < held ? held : meter * dyn::meterFallFactor (numSamples, rate);
    }
};

/** The agreement asked of the engine: 1e-6 absolute at full scale and below; above it, where one
    float step is already larger than that, 1e-6 of the value. Equal non-finite values agree. */
inline bool agrees (float actual, float expected)
{
    if (! std::isfinite (expected) || ! std::isfinite (actual))
        return std::memcmp (&actual, &expected, sizeof (float)) == 0 || (std::isnan (actual) && std::isnan (expected));
    const float scale = std::abs (expected) > 1.0f ? std::abs (expected) : 1.0f;
    return std::abs (actual - expected) <= 1e-6f * scale;
}

inline bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace kronvald::testing
