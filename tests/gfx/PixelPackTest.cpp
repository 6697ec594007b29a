// SPDX-License-Identifier: AGPL-3.0-or-later
// A pixel pack must give back exactly the bytes it was given, and nothing from damaged data.
#include "gfx/PixelPack.h"

#include "support/ImageBytes.h"

#include <gtest/gtest.h>

namespace
{
// Raw bytes, not colours: the pack must keep every byte as it is, premultiplied or not.
juce::Image filled (int width, int height, juce::int64 seed)
{
    // No clearing is asked for: the loop below writes all width × 4 bytes of each line itself.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            pixels.getLinePointer (y)[x] = (juce::uint8) (seed == 0 ? (x + 7 * y) & 0xff : random.nextInt (256));
    return image;
}

// The block is taken by value, so each case gets its own copy with one byte changed while good
// stays as packed; nesting two calls changes two bytes.
juce::MemoryBlock withByte (juce::MemoryBlock block, size_t index, juce::uint8 value)
{
    block[index] = (char) value;
    return block;
}
} // namespace

TEST (PixelPack, GivesBackTheExactBytes)
{
    struct Case
    {
        const char* name;
        juce::Image image;
    };
    const Case cases[] { { "one pixel", filled (1, 1, 3) },
                         { "odd sizes, noise", filled (13, 7, 4) },
                         { "every byte value in every channel", filled (256, 256, 0) },
                         { "wide and flat", filled (2000, 2, 5) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto packed = kronvald::PixelPack::pack (c.image);
        // Unpack gets only a pointer and a length, the same way the damaged data in the next test
        // reaches it.
        const auto back = kronvald::PixelPack::unpack (packed.getData(), packed.getSize());
        ASSERT_TRUE (back.isValid());
        EXPECT_TRUE (kronvald::testing::sameImageBytes (back, c.image));
    }

    // A null image, a picture without alpha and one wider than maxSide all give an empty block
    // instead of a pack.
    EXPECT_TRUE (kronvald::PixelPack::pack (juce::Image()).isEmpty());
    EXPECT_TRUE (kronvald::PixelPack::pack (juce::Image (juce::Image::RGB, 4, 4, true)).isEmpty());
    EXPECT_TRUE (kronvald::PixelPack::pack (filled (kronvald::PixelPack::maxSide + 1, 1, 6)).isEmpty());
}

TEST (PixelPack, DamagedDataGivesANullImage)
{
    const auto good = kronvald::PixelPack::pack (filled (61, 43, 9));
    // More than 100 bytes leaves room for the 16 bytes overwritten at n / 2 and the 16 cut from
    // the end.
    ASSERT_GT (good.getSize(), 100u);
    const auto* bytes = static_cast<const char*> (good.getData());
    const size_t n = good.getSize();
    auto overwritten = good;
    // Sixteen bytes from the middle of the pack are XORed with 0x5a, which changes every one of
    // them.
    for (size_t i = n / 2; i < n / 2 + 16; ++i)
        overwritten[i] = (char) (overwritten[i] ^ 0x5a);
    auto longer = good;
    longer.append ("\0\0\0\0", 4);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    // The cases treat bytes 4–5 as the width and 6–7 as the height, low byte first: byte 4 set to
    // 62 or 60 gives a width one off the 61 pixels packed, and byte 8, the pixel check, has its
    // lowest bit flipped.
    const Case cases[] {
        { "empty", juce::MemoryBlock() },
        { "header only", juce::MemoryBlock (bytes, kronvald::PixelPack::headerSize) },
        { "cut in the middle", juce::MemoryBlock (bytes, n / 2) },
        { "last 16 bytes cut", juce::MemoryBlock (bytes, n - 16) },
        { "wrong magic", withByte (good, 0, 'X') },
        { "width 0", withByte (withByte (good, 4, 0), 5, 0) },
        { "height 0", withByte (withByte (good, 6, 0), 7, 0) },
        { "wider than the pixels", withByte (good, 4, 62) },
        { "narrower than the pixels", withByte (good, 4, 60) },
        { "taller than allowed", withByte (withByte (good, 6, 0xff), 7, 0xff) },
        { "pixel check wrong", withByte (good, 8, (juce::uint8) (good[8] ^ 1)) },
        { "deflated pixels overwritten", overwritten },
        { "more pixels than the header says", kronvald::PixelPack::pack (filled (61, 44, 9)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A copy, because cases is const and one case has its header rewritten below.
        auto data = c.data;
        // This case packs a 61 × 44 picture and rewrites its height byte to 43, so the header
        // disagrees with the pixel count by one row.
        if (juce::String (c.name) == "more pixels than the header says")
            data[6] = 43; // the header of a 61 x 43 picture on 61 x 44 pixels
        EXPECT_TRUE (kronvald::PixelPack::unpack (data.getData(), data.getSize()).isNull());
    }
    // A null pointer with a non-zero length must also give a null image.
    EXPECT_TRUE (kronvald::PixelPack::unpack (nullptr, 100).isNull());
    // Bytes after the end of the deflate stream are ignored by zlib, and harmless.
    EXPECT_TRUE (kronvald::PixelPack::unpack (longer.getData(), longer.getSize()).isValid());
}
