// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gfx/PixelPack.h"

#include <cstdint>
#include <cstring>

namespace kronvald
{
namespace
{
constexpr juce::uint8 magic[4] = { 'K', 'V', 'P', '1' };

void put16 (juce::uint8* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<juce::uint8> (v & 0xff);
    p[1] = static_cast<juce::uint8> ((v >> 8) & 0xff);
}

std::uint32_t get16 (const juce::uint8* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8);
}

// FNV-1a over the pixels, a 32-bit word at a time: the framework's inflater ends a stream whose own
// check fails as it ends a good one, so the pack carries a check of its own.
class Check
{
public:
    void add (const juce::uint8* row, int pixels) noexcept
    {
        for (int x = 0; x < pixels; ++x, row += 4)
        {
            std::uint32_t word;
            std::memcpy (&word, row, sizeof (word));
            value = (value ^ word) * 16777619u;
        }
    }

    std::uint32_t value = 2166136261u;
};
} // namespace

juce::MemoryBlock PixelPack::pack (const juce::Image& picture)
{
    juce::MemoryBlock out;
    if (! picture.isValid() || picture.getFormat() != juce::Image::ARGB || picture.getWidth() > maxSide
        || picture.getHeight() > maxSide)
        return out;

    const int width = picture.getWidth(), height = picture.getHeight();
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    Check check;
    for (int y = 0; y < height; ++y)
        check.add (pixels.getLinePointer (y), width);

    juce::uint8 header[headerSize] {};
    std::memcpy (header, magic, sizeof (magic));
    put16 (header + 4, static_cast<std::uint32_t> (width));
    put16 (header + 6, static_cast<std::uint32_t> (height));
    put16 (header + 8, check.value & 0xffff);
    put16 (header + 10, check.value >> 16);
    out.append (header, sizeof (header));
    {
        juce::MemoryOutputStream sink (out, true);
        // Unfiltered rows deflate smaller than with any of PNG's filters on these textured pictures.
        juce::GZIPCompressorOutputStream deflate (sink, 9);
        for (int y = 0; y < height; ++y)
            deflate.write (pixels.getLinePointer (y), static_cast<size_t> (width) * 4);
    }
    return out;
}

juce::Image PixelPack::unpack (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr || size <= static_cast<size_t> (headerSize) || std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return {};
    const int width = static_cast<int> (get16 (bytes + 4)), height = static_cast<int> (get16 (bytes + 6));
    const std::uint32_t expected = get16 (bytes + 8) | (get16 (bytes + 10) << 16);
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return {};
    // Deflate makes at most about 1032 bytes of each; a header that claims more is refused before
    // its picture is allocated.
    if (static_cast<juce::uint64> (width) * static_cast<juce::uint64> (height) * 4 > static_cast<juce::uint64> (size) * 1032)
        return {};

    juce::MemoryInputStream packed (bytes + headerSize, size - static_cast<size_t> (headerSize), false);
    juce::GZIPDecompressorInputStream inflate (packed);
    // Every pixel is written below, so the picture needs no clearing first.
    juce::Image picture (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        const int rowBytes = width * 4;
        Check check;
        for (int y = 0; y < height; ++y)
        {
            if (inflate.read (pixels.getLinePointer (y), rowBytes) != rowBytes)
                return {};
            check.add (pixels.getLinePointer (y), width);
        }
        char beyond = 0;
        if (inflate.read (&beyond, 1) != 0 || check.value != expected)
            return {};
    }
    return picture;
}
} // namespace kronvald
