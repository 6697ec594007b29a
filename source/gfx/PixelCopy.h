// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace kronvald
{
/** Copies every pixel of @p source into @p destination (same size, both ARGB), e.g. from a
    software scratch picture into the native picture that goes on screen. */
inline void copyPixels (const juce::Image& source, juce::Image& destination)
{
    jassert (source.getBounds() == destination.getBounds());
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::writeOnly);
    const int width = std::min (src.width, dst.width), height = std::min (src.height, dst.height);
    if (src.pixelFormat == dst.pixelFormat && src.pixelStride == dst.pixelStride)
    {
        for (int y = 0; y < height; ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t) (width * src.pixelStride));
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst.setPixelColour (x, y, src.getPixelColour (x, y));
}
} // namespace kronvald
