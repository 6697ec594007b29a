// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kronvald
{
/** Rescales pictures with a separable Lanczos-3 filter on premultiplied float colour. */
class Resampler
{
public:
    /** The filter taps of one axis, for one source length and one target length.

        Target sample j reads count[j] consecutive source samples from start[j] on, weighted by
        weights[offset[j]] ... weights[offset[j] + count[j] - 1] in source order. Taps that would fall
        outside the source are left out and the remaining ones renormalised, so edges keep their
        brightness. */
    struct Taps
    {
        std::vector<int> start, count;
        std::vector<float> weights;
        std::vector<int> offset;
    };

    /** Plans the taps of one axis; both lengths must be at least 1. When shrinking, the kernel is
        widened by the shrink factor so that it also acts as the anti-aliasing filter. */
    static Taps planTaps (int sourceLength, int targetLength);

    /** Returns the source scaled to width x height pixels (both at least 1) as a software ARGB
        image. A null source gives a null image; asking for the source's own size gives back the
        source itself (same pixel data). Safe on any thread. */
    static juce::Image resample (const juce::Image& source, int width, int height);
};
} // namespace kronvald
