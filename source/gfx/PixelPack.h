// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kronvald
{
/** A picture's premultiplied ARGB pixels as they are in memory, deflated: unlike a PNG, which
    holds colour apart from alpha, it gives back exactly the bytes it was given. For pictures
    scaled ahead and embedded, so that an editor can show them without scaling them again. */
class PixelPack
{
public:
    /** "KVP1", the width and the height (16 bits each), a 32-bit check of the pixels (all
        little-endian), then the rows deflated (zlib) with no filter. A null or non-ARGB image, or
        one wider or taller than maxSide, packs to an empty block. */
    static juce::MemoryBlock pack (const juce::Image& picture);

    /** The software ARGB picture that @p data packs; a null image for anything else: a wrong
        header, a side of 0, too few or too many pixels, damaged deflate data, pixels that fail
        the check. Safe on any thread. */
    static juce::Image unpack (const void* data, size_t size);

    static constexpr int headerSize = 12;
    static constexpr int maxSide = 8192;
};
} // namespace kronvald
