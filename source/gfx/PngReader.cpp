// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gfx/PngReader.h"

#if KRONVALD_SYSTEM_LIBPNG
 #include <png.h>

 #include <csetjmp>
 #include <cstdint>
 #include <cstring>
 #include <vector>

 #if defined(__linux__)
  #include <sys/mman.h>
 #endif

namespace kronvald
{
namespace
{
// The read cursor libpng's callback moves through the embedded bytes; position stays at or below
// size.
struct Source
{
    const unsigned char* data;
    size_t size, position;
};

// Compares the request with the bytes left, size - position, rather than position + count with
// size, so a huge count cannot wrap around. A short read calls png_error, which does not return:
// it longjmps to whichever setjmp, in readHeader or readRows, is active.
void readFromMemory (png_structp png, png_bytep out, png_size_t count)
{
    auto& source = *static_cast<Source*> (png_get_io_ptr (png));
    if (count > source.size - source.position)
        png_error (png, "read past the end of the data");
    std::memcpy (out, source.data + source.position, count);
    source.position += count;
}

// Warnings are dropped; errors still reach the setjmp points.
void ignoreWarning (png_structp, png_const_charp) { }

// libpng reports errors by longjmp to the setjmp here; nothing in this frame has a destructor.
bool readHeader (png_structp png, png_infop info, png_uint_32& width, png_uint_32& height, int& depth, int& colour, int& interlace)
{
    // Nonzero only when libpng jumps back after an error, so a damaged header returns false.
    if (setjmp (png_jmpbuf (png)))
        return false;
    png_read_info (png, info);
    png_get_IHDR (png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    return true;
}

// Fills each row pointer with one decoded row, then reads the chunks after the image data; an
// error in either jumps back here.
bool readRows (png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp (png_jmpbuf (png)))
        return false;
    png_read_image (png, rows);
    png_read_end (png, info);
    return true;
}

// RGBA as libpng gives it to premultiplied ARGB as the framework stores it (B, G, R, A in memory),
// with the framework's rounding: opaque pixels keep their colour, others take (c a + 127) >> 8.
void premultiplyRow (juce::uint8* p, int width) noexcept
{
    for (int x = 0; x < width; ++x, p += 4)
    {
        // libpng leaves R, G, B, A in memory; the framework wants B, G, R, A. For example r = 200,
        // a = 128 gives (200 * 128 + 127) >> 8 = 100.
        const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
        // An opaque pixel only swaps red and blue; green and alpha already sit in bytes 1 and 3.
        if (a == 0xff)
        {
            p[0] = static_cast<juce::uint8> (b);
            p[2] = static_cast<juce::uint8> (r);
        }
        else
        {
            p[0] = static_cast<juce::uint8> ((b * a + 0x7f) >> 8);
            p[1] = static_cast<juce::uint8> ((g * a + 0x7f) >> 8);
            p[2] = static_cast<juce::uint8> ((r * a + 0x7f) >> 8);
        }
    }
}

 #if defined(__linux__)
// Pixels of a large picture in memory of their own, advised into 2 MiB pages: a decoded picture
// is written once, whole, and first writes to fresh memory cost a fault per 4 KiB page, which
// for the background alone is over two thousand. Otherwise the framework's software pixels.
class LargePixels final : public juce::ImagePixelData
{
public:
    // Under one huge page the framework's software pixels are used. Otherwise an extra huge page
    // is mapped, so the start can be rounded up to a 2 MiB boundary: the 1350 x 1633 background
    // needs 8,818,200 bytes plus 2,097,152.
    static juce::ImagePixelData::Ptr create (int pictureWidth, int pictureHeight)
    {
        const size_t bytes = static_cast<size_t> (pictureWidth) * static_cast<size_t> (pictureHeight) * 4;
        if (bytes < hugePage)
            return juce::SoftwareImageType().create (juce::Image::ARGB, pictureWidth, pictureHeight, false);
        void* memory = ::mmap (nullptr, bytes + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return juce::SoftwareImageType().create (juce::Image::ARGB, pictureWidth, pictureHeight, false);
        // The new object is handed straight to the reference-counted pointer, and its destructor
        // unmaps the whole mapping.
        return *new LargePixels (pictureWidth, pictureHeight, static_cast<juce::uint8*> (memory), bytes + hugePage);
    }

    ~LargePixels() override { ::munmap (mapping, mappingSize); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        // Pixel (x, y) lies x * 4 + y * lineStride bytes in, since rows have no padding; with
        // width 10, (2, 1) is at 8 + 40 = 48, and size runs from there to the picture's end.
        const auto offset = static_cast<size_t> (x) * 4 + static_cast<size_t> (y) * lineStride;
        bitmap.data = pixels + offset;
        bitmap.size = static_cast<size_t> (height) * lineStride - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = static_cast<int> (lineStride);
        bitmap.pixelStride = 4;
        // Only access that may write tells listeners that the pixels changed.
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        // The copy is made through create, so a large clone also gets huge pages. Copying row by
        // row allows for a smaller copy in software pixels, whose rows may be laid out
        // differently.
        auto copy = create (width, height);
        const juce::Image from (*this), to (copy);
        const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData target (to, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < height; ++row)
            std::memcpy (target.getLinePointer (row), source.getLinePointer (row), static_cast<size_t> (width) * 4);
        return copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    static constexpr size_t hugePage = size_t { 2 } << 20;

    // Rounding up adds at most hugePage - 1 bytes, which the extra page in the mapping covers.
    // Only whole pages are advised: 8,818,200 bytes round down to 8,388,608, four huge pages.
    LargePixels (int w, int h, juce::uint8* memory, size_t size) :
        juce::ImagePixelData (juce::Image::ARGB, w, h),
        mapping (memory),
        mappingSize (size),
        pixels (reinterpret_cast<juce::uint8*> ((reinterpret_cast<std::uintptr_t> (memory) + hugePage - 1) & ~(hugePage - 1))),
        lineStride (static_cast<size_t> (w) * 4)
    {
        // Only whole huge pages: the tail stays in small ones rather than waste most of one.
        const size_t whole = (static_cast<size_t> (h) * lineStride) & ~(hugePage - 1);
        ::madvise (pixels, whole, MADV_HUGEPAGE);
    }

    // mapping and mappingSize are what munmap needs; pixels is the aligned start inside that
    // mapping.
    juce::uint8* mapping;
    size_t mappingSize;
    juce::uint8* pixels;
    size_t lineStride;
};

juce::Image newPicture (int width, int height)
{
    return juce::Image (LargePixels::create (width, height));
}
 #else
juce::Image newPicture (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, false);
}
 #endif

juce::Image frameworkReader (const void* data, size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size);
}
} // namespace

juce::Image readPng (const void* data, size_t size)
{
    // Input too short or without the PNG signature goes to the framework's reader, whatever that
    // makes of it.
    if (data == nullptr || size < 8 || png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) != 0)
        return frameworkReader (data, size);

    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        return {};
    }
    // Every return after this point goes through finish, so both libpng structs are destroyed
    // exactly once.
    const auto finish = [&] (juce::Image result) {
        png_destroy_read_struct (&png, &info, nullptr);
        return result;
    };

    Source source { static_cast<const unsigned char*> (data), size, 0 };
    png_set_read_fn (png, &source, readFromMemory);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    // A damaged header gives a null image, not the fallback.
    if (! readHeader (png, info, width, height, depth, colour, interlace))
        return finish ({});
    // The 0x7fff limit keeps width and height in int range for the casts below.
    if (depth != 8 || colour != PNG_COLOR_TYPE_RGB_ALPHA || interlace != PNG_INTERLACE_NONE || width > 0x7fff || height > 0x7fff)
        return finish (frameworkReader (data, size));

    // Every pixel is written below, so the image needs no clearing first.
    juce::Image image = newPicture (static_cast<int> (width), static_cast<int> (height));
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // libpng writes width * 4 packed bytes per row, so the bitmap must have 4-byte pixels and
        // the full width, or the framework decodes instead.
        if (pixels.pixelStride != 4 || pixels.width != static_cast<int> (width))
            return finish (frameworkReader (data, size));

        // The row pointers point into the image itself, so libpng decodes in place with no
        // temporary buffer.
        std::vector<png_bytep> rows (height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels.getLinePointer (static_cast<int> (y));
        // Damaged pixel data gives a null image; the partly written picture is thrown away.
        if (! readRows (png, info, rows.data()))
            return finish ({});
        // Premultiplying waits until every row is read, after libpng has finished with them.
        for (auto* row : rows)
            premultiplyRow (row, static_cast<int> (width));
    }
    image.getProperties()->set ("originalImageHadAlpha", true);
    return finish (image);
}
} // namespace kronvald
#else
namespace kronvald
{
// Without the system libpng, every PNG goes through the framework's reader.
juce::Image readPng (const void* data, size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size);
}
} // namespace kronvald
#endif
