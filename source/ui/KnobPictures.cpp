// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui/KnobPictures.h"

#include "gfx/Art.h"
#include "gfx/Resampler.h"
#include "ui/Layout.h"

#include <cmath>
#include <system_error>

namespace kronvald
{
KnobPictures::KnobPictures (int ringSizeAhead)
{
    try
    {
        // Scales the expected size on another thread for update to take; if std::async cannot
        // start one it throws std::system_error and ahead stays invalid.
        ahead = std::async (std::launch::async, [ringSizeAhead] { return scale (ringSizeAhead); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the first paint scales them itself.
    }
}

bool KnobPictures::update (int ringSize)
{
    if (ringSize <= 0 || ringSize == current.ringSize)
        return false;
    // get waits for the thread and empties the future, so the ahead set is taken at most once; one
    // made for another size is dropped.
    if (ahead.valid())
        if (auto pictures = ahead.get(); pictures.ringSize == ringSize)
        {
            current = std::move (pictures);
            return true;
        }
    current = scale (ringSize);
    return true;
}

namespace
{
KnobPictures::Set scaleFor (int size, bool takeAhead)
{
    KnobPictures::Set result;
    // Recorded even for a size of 0 or less, which returns no pictures.
    result.ringSize = size;
    if (size <= 0)
        return result;

    result.ringBg = Art::scaled ("ring_bg", Art::ringBg, size, size, takeAhead);
    result.ringActive = Art::scaled ("ring_active", Art::ringActive, size, size, takeAhead);
    const int side = std::max (1, juce::roundToInt (static_cast<float> (size) * layout::knob::lensToRing));
    result.lens = Art::scaled ("lens", Art::lens, side, side, takeAhead);

    // The frames are scaled one by one, so that none bleeds into the next; scaled ahead, they
    // are embedded stacked as they are in the strip.
    const int count = layout::knob::pointerFrames;
    const auto stripSide = [size] (int pixels) {
        // Strip pixels become output pixels by size / stripPixelsPerRing, at least 1.
        return std::max (1, juce::roundToInt (static_cast<float> (pixels) * static_cast<float> (size) / layout::knob::stripPixelsPerRing));
    };
    const int aheadSide = stripSide (layout::knob::pointerFrameSide);
    if (auto ahead = takeAhead ? Art::scaledAhead ("ring_ptr", aheadSide, aheadSide * count) : juce::Image(); ahead.isValid())
    {
        for (int i = 0; i < count; ++i)
            result.pointerFrames.add (ahead.getClippedImage ({ 0, i * aheadSide, aheadSide, aheadSide }).createCopy());
    }
    else if (const auto& strip = Art::ringPtr(); strip.isValid())
    {
        // Rows left over after count equal frames go unused.
        const int stripWidth = strip.getWidth(), frameHeight = strip.getHeight() / count;
        for (int i = 0; i < count; ++i)
        {
            const auto frame = strip.getClippedImage ({ 0, i * frameHeight, stripWidth, frameHeight }).createCopy();
            result.pointerFrames.add (Resampler::resample (frame, stripSide (stripWidth), stripSide (frameHeight)));
        }
    }
    else
    {
        // With no pointer art there are no frames, and pointerScratchSize is left as initialised.
        return result;
    }

    // A frame turned any way fits in a square of its diagonal: 30 x 40 gives 50, so a side of 58.
    float largestDiagonal = 0.0f;
    for (const auto& frame : result.pointerFrames)
        if (frame.isValid())
            largestDiagonal = std::max (largestDiagonal, std::sqrt (static_cast<float> (frame.getWidth() * frame.getWidth() + frame.getHeight() * frame.getHeight())));
    // A few pixels more than the longest diagonal, for the filter's fringe when turned.
    result.pointerScratchSize = juce::roundToInt (largestDiagonal) + 8;
    return result;
}
} // namespace

// Only scale lets scaleFor try Art::scaledAhead for the pointer frames; rescale always cuts and
// resamples the strip.
KnobPictures::Set KnobPictures::scale (int ringSize) { return scaleFor (ringSize, true); }

KnobPictures::Set KnobPictures::rescale (int ringSize) { return scaleFor (ringSize, false); }
} // namespace kronvald
