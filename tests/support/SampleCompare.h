// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace kronvald::testing
{
/** Where two recordings part: the largest difference between samples (a NaN on either side counts
    as infinite), the first place it occurs, and how many samples differ by more than a tolerance. */
struct Difference
{
    double largest = 0.0;
    std::size_t channel = 0, frame = 0, over = 0;
};

/** Compares @p frames frames of the channels @p a and @p b (as many of each) sample by sample. */
inline Difference compareSamples (const std::vector<const float*>& a, const std::vector<const float*>& b, std::size_t frames,
                                  double tolerance)
{
    Difference d;
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double step = std::abs (static_cast<double> (a[c][i]) - static_cast<double> (b[c][i]));
            if (! (step <= tolerance))
                ++d.over;
            if (! (step <= d.largest))
            {
                d.largest = std::isnan (step) ? std::numeric_limits<double>::infinity() : step;
                d.channel = c;
                d.frame = i;
            }
        }
    return d;
}
} // namespace kronvald::testing
