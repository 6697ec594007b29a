// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's mix ramp stands in for the framework's linear SmoothedValue; this runs both through
// the same calls and asks for the same bits at every step.
#include "dsp/Engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
bool same (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (LinearRamp, BehavesLikeTheFrameworksLinearSmoothedValue)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const double rate : { 30.0, 44100.0, 48000.0, 96000.0, 1000.0 })
    {
        SCOPED_TRACE (rate);
        kronvald::LinearRamp ours;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> theirs;
        juce::Random random ((juce::int64) rate);
        for (int step = 0; step < 40000; ++step)
        {
            const int op = random.nextInt (100);
            if (op < 2)
            {
                ours.reset (rate, 0.03);
                theirs.reset (rate, 0.03);
            }
            else if (op < 4)
            {
                const float v = random.nextFloat();
                ours.setCurrentAndTargetValue (v);
                theirs.setCurrentAndTargetValue (v);
            }
            else if (op < 12)
            {
                // Targets within rounding of the present one (both tolerances), exact repeats,
                // zero and its neighbours, and the non-finite values whose only match is exact.
                const float t = theirs.getTargetValue();
                const float candidates[] = { random.nextFloat(), t, t * (1.0f + FLT_EPSILON), t * (1.0f + 2.5f * FLT_EPSILON),
                                             std::nextafter (t, 2.0f), t + FLT_MIN, t + 2.0f * FLT_MIN, 0.0f, -0.0f, FLT_MIN, nan, inf, -inf };
                const float v = candidates[random.nextInt ((int) std::size (candidates))];
                // Leaving NaN or an infinity is tested, but only briefly: nothing finite follows from it.
                ours.setTargetValue (v);
                theirs.setTargetValue (v);
                if (! std::isfinite (theirs.getCurrentValue()) || ! std::isfinite (theirs.getTargetValue()))
                {
                    ASSERT_TRUE (same (ours.getTargetValue(), theirs.getTargetValue()) || (std::isnan (ours.getTargetValue()) && std::isnan (theirs.getTargetValue())));
                    ours.setCurrentAndTargetValue (0.5f);
                    theirs.setCurrentAndTargetValue (0.5f);
                }
            }
            else
            {
                for (int k = random.nextInt (300); --k >= 0;)
                    ASSERT_TRUE (same (ours.getNextValue(), theirs.getNextValue())) << "step " << step;
            }
            ASSERT_EQ (ours.isSmoothing(), theirs.isSmoothing()) << "step " << step;
            ASSERT_TRUE (same (ours.getCurrentValue(), theirs.getCurrentValue())) << "step " << step;
            ASSERT_TRUE (same (ours.getTargetValue(), theirs.getTargetValue())) << "step " << step;
        }
    }
}

TEST (LinearRamp, ApproximatelyEqualMatchesTheFramework)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f, -0.0f, FLT_MIN, 2.0f * FLT_MIN, 1e-40f, 0.5f, std::nextafter (0.5f, 1.0f), 0.5f + 0.5f * FLT_EPSILON,
                             1.0f, 1.0f + FLT_EPSILON, 1.0f + 2.0f * FLT_EPSILON, 100.0f, FLT_MAX, nan, inf, -inf };
    for (const float a : values)
        for (const float b : values)
            EXPECT_EQ (kronvald::LinearRamp::approximatelyEqual (a, b), juce::approximatelyEqual (a, b)) << a << " vs " << b;
}
