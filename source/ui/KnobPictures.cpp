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
    if (ahead.valid())
        if (auto pictures = ahead.get(); pictures.ringSize == ringSize)
        {
            current = std::move (pictures);
            return true;
        }
    current = scale (ringSize);
    return true;
}

KnobPictures::Set KnobPictures::scale (int size)
{
    Set result;
    result.ringSize = size;
    if (size <= 0)
        return result;

    if (const auto& ring = Art::ringBg(); ring.isValid())
        result.ringBg = juce::NativeImageType().convert (Resampler::resample (ring, size, size));
    if (const auto& ring = Art::ringActive(); ring.isValid())
        result.ringActive = juce::NativeImageType().convert (Resampler::resample (ring, size, size));
    if (const auto& lens = Art::lens(); lens.isValid())
    {
        const int side = std::max (1, juce::roundToInt (static_cast<float> (size) * layout::knob::lensToRing));
        result.lens = juce::NativeImageType().convert (Resampler::resample (lens, side, side));
    }

    const auto& strip = Art::ringPtr();
    if (strip.isNull())
        return result;

    const int stripWidth = strip.getWidth(), frameHeight = strip.getHeight() / layout::knob::pointerFrames;
    const float ratio = static_cast<float> (size) / layout::knob::stripPixelsPerRing;
    const int scaledWidth = std::max (1, juce::roundToInt (static_cast<float> (stripWidth) * ratio));
    const int scaledHeight = std::max (1, juce::roundToInt (static_cast<float> (frameHeight) * ratio));
    float largestDiagonal = 0.0f;
    for (int i = 0; i < layout::knob::pointerFrames; ++i)
    {
        const auto frame = strip.getClippedImage ({ 0, i * frameHeight, stripWidth, frameHeight }).createCopy();
        result.pointerFrames.add (Resampler::resample (frame, scaledWidth, scaledHeight));
        const auto& scaled = result.pointerFrames.getReference (i);
        if (scaled.isValid())
            largestDiagonal = std::max (largestDiagonal, std::sqrt (static_cast<float> (scaled.getWidth() * scaled.getWidth() + scaled.getHeight() * scaled.getHeight())));
    }
    // A few pixels more than the longest diagonal, for the filter's fringe when turned.
    result.pointerScratchSize = juce::roundToInt (largestDiagonal) + 8;
    return result;
}
} // namespace kronvald
