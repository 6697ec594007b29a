// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace kronvald::testing
{
/** True when both pictures are valid, of one format and size, and every byte of their pixels is
    the same (premultiplied as stored, not colours read back). */
inline bool sameImageBytes (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || a.getFormat() != b.getFormat() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace kronvald::testing
