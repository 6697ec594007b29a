// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <future>

namespace kronvald
{
/** The knob's pictures rescaled for one ring size in physical pixels: the fixed and the turning
    ring, the lens and the 27 pointer frames. Scaling may start ahead on another thread, for the
    size the first paint will most likely ask for. */
class KnobPictures
{
public:
    struct Set
    {
        int ringSize = 0;
        juce::Image ringBg, ringActive, lens;
        juce::Array<juce::Image> pointerFrames;
        int pointerScratchSize = 0; // side of a square that holds a pointer frame turned any way
    };

    KnobPictures() = default;

    /** Starts scaling for a ring of @p ringSizeAhead physical pixels on another thread. */
    explicit KnobPictures (int ringSizeAhead);

    /** Makes sure the pictures are for @p ringSize; true if they changed. */
    bool update (int ringSize);

    const Set& get() const noexcept { return current; }

    /** Scales every picture for a ring of @p ringSize physical pixels; safe on any thread. The
        pictures embedded already scaled for that size (Art::scaledAhead) are taken as they are. */
    static Set scale (int ringSize);

    /** The same, always scaled now from the full-size pictures: how those embedded were made. */
    static Set rescale (int ringSize);

private:
    Set current;
    std::future<Set> ahead;
};
} // namespace kronvald
