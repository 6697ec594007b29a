// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The one yardstick for a switch that must not click (bypass on and off), for every caller that
// switches it: the processor driven directly and each format's wrapper; and how far from the dry
// sound a stretch of output is, to tell that the processed sound came back.
namespace kronvald::testing
{
/** The largest part of a step between neighbouring samples of @p out in [from, to) that the input's
    own step there does not account for. A jump from the processed sound to the dry one is all such
    a part; the tone moving, or a ramp from one sound to the other, next to none. */
inline float largestUnexplainedStep (const std::vector<float>& out, const std::vector<float>& in, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < to; ++i)
        largest = std::max (largest, std::abs ((out[i] - out[i - 1]) - (in[i] - in[i - 1])));
    return largest;
}

/** The largest difference between @p out and @p in over [from, to): how far the sound is from the
    dry one there. */
inline float largestDifference (const std::vector<float>& out, const std::vector<float>& in, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        largest = std::max (largest, std::abs (out[i] - in[i]));
    return largest;
}

/** The largest unexplained step a switch may make: half as much again as the processed sound's
    own, @p own, measured where it played settled (its shape differs a little from the input's). */
inline float switchStepAllowed (float own)
{
    return 1.5f * own + 1.0e-3f;
}
} // namespace kronvald::testing
