// SPDX-License-Identifier: AGPL-3.0-or-later
// Our PNG reader must give the framework reader's pixels exactly, and must survive damaged data.
#include "gfx/PngReader.h"

#include "BinaryData.h"

#include "support/ImageBytes.h"

#include <gtest/gtest.h>

#if KRONVALD_SYSTEM_LIBPNG
 #include <png.h>
#endif

namespace
{
#if KRONVALD_SYSTEM_LIBPNG
// An 8-bit RGBA PNG holding every pair of colour value and alpha: x is the colour, y the alpha.
juce::MemoryBlock everyColourAndAlpha()
{
    juce::MemoryBlock out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // Each chunk libpng writes is appended to out, reached through the io pointer; no flush
    // function is given because the target is memory.
    png_set_write_fn (
        png, &out, [] (png_structp p, png_bytep data, png_size_t n) {
            static_cast<juce::MemoryBlock*> (png_get_io_ptr (p))->append (data, n);
        },
        nullptr);
    // 256 × 256, 8 bits per channel with alpha and no interlacing, so each row is 256 × 4 bytes,
    // the size of row below.
    png_set_IHDR (png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    std::vector<png_byte> row (256 * 4);
    for (int a = 0; a < 256; ++a)
    {
        for (int c = 0; c < 256; ++c)
        {
            // Red is c, green 255 - c and blue c ^ 0x5a: each maps 0–255 onto itself one to one,
            // so every channel meets every value at every alpha; c = 0 gives 0, 255, 0x5a.
            row[(size_t) c * 4 + 0] = (png_byte) c;
            row[(size_t) c * 4 + 1] = (png_byte) (255 - c);
            row[(size_t) c * 4 + 2] = (png_byte) (c ^ 0x5a);
            // PNG alpha is straight, so a reader has to premultiply all 65536 colour and alpha
            // pairs, and any rounding that differs from the framework's shows up.
            row[(size_t) c * 4 + 3] = (png_byte) a;
        }
        png_write_row (png, row.data());
    }
    png_write_end (png, info);
    // Frees both the write struct and the info struct; out keeps the written bytes.
    png_destroy_write_struct (&png, &info);
    return out;
}
#endif
} // namespace

TEST (PngReader, GivesTheFrameworkReadersPixels)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock png;
    };
    std::vector<Case> cases;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        // Only the .png resources become cases; the loop walks every embedded file.
        if (juce::String (BinaryData::originalFilenames[i]).endsWithIgnoreCase (".png"))
            cases.push_back ({ BinaryData::originalFilenames[i], juce::MemoryBlock (data, (size_t) size) });
    }
    // Pins the count, so a PNG resource dropped or added shows here instead of quietly changing
    // what is tested.
    ASSERT_EQ (cases.size(), 6u);
#if KRONVALD_SYSTEM_LIBPNG
    // This case exists only when libpng is linked, the same condition under which
    // everyColourAndAlpha is compiled.
    cases.push_back ({ "every colour and alpha", everyColourAndAlpha() });
#endif
    // Formats our reader hands on to the framework's.
    juce::Image rgb (juce::Image::RGB, 7, 5, true);
    // One orange pixel on a cleared black picture, written by the framework's own PNG writer as a
    // picture without alpha.
    rgb.setPixelAt (3, 2, juce::Colours::orange);
    juce::MemoryOutputStream rgbPng;
    juce::PNGImageFormat().writeImageToStream (rgb, rgbPng);
    cases.push_back ({ "RGB", rgbPng.getMemoryBlock() });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ours = kronvald::readPng (c.png.getData(), c.png.getSize());
        // The framework's loader is the reference; sameImageBytes compares the two results byte
        // for byte.
        const auto theirs = juce::ImageFileFormat::loadFrom (c.png.getData(), c.png.getSize());
        // Stops this case if our reader gives nothing, instead of comparing against an empty
        // picture.
        ASSERT_TRUE (ours.isValid());
        EXPECT_TRUE (kronvald::testing::sameImageBytes (ours, theirs));
    }
}

#if KRONVALD_SYSTEM_LIBPNG
TEST (PngReader, DamagedDataGivesANullImage)
{
    const auto good = everyColourAndAlpha();
    const auto* bytes = static_cast<const char*> (good.getData());
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    // Cutting at half the file, at 20 bytes and at 8 bytes leaves the pixel data, the header or
    // everything after the signature unfinished.
    std::vector<Case> cases {
        { "cut inside the pixel data", juce::MemoryBlock (bytes, good.getSize() / 2) },
        { "cut inside the header", juce::MemoryBlock (bytes, 20) },
        { "signature only", juce::MemoryBlock (bytes, 8) },
    };
    auto flipped = good;
    // Sixty-four bytes around the middle are XORed with 0xa5, which changes each of them.
    for (size_t i = good.getSize() / 2; i < good.getSize() / 2 + 64; ++i)
        flipped[i] = (char) (flipped[i] ^ 0xa5);
    cases.push_back ({ "pixel data overwritten", flipped });
    auto hugeWidth = good;
    hugeWidth[16] = (char) 0x7f; // IHDR width 0x7f0000100
    cases.push_back ({ "header damaged", hugeWidth });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (kronvald::readPng (c.data.getData(), c.data.getSize()).isNull());
    }
}
#endif
