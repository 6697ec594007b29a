// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gfx/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <xsimd/xsimd.hpp>

#include <type_traits>

namespace kronvald
{

namespace
{

//==============================================================================
// One premultiplied pixel (red, green, blue, alpha) as four floats, in xsimd's four-lane vector
// for the target (SSE2 on x86-64, NEON on arm64). Every lane is an ordinary IEEE single-precision
// multiply or add, so a result is bit for bit what the same sum gives one component at a time:
// only the number of operations per instruction changes, never their order.
using Quad = xsimd::make_sized_batch_t<float, 4>;
static_assert (! std::is_void_v<Quad>, "the resampler needs a four-lane float vector from xsimd");

constexpr int floatsPerPixel = 4;

// The horizontal pass filters this many source rows side by side: their sums share every weight
// and are independent of each other, so the processor overlaps them instead of waiting on one
// chain of additions.
constexpr int rowsPerGroup = 4;

//==============================================================================
/** Turns source rows into premultiplied float pixels the way Image::BitmapData::getPixelColour
    followed by a multiplication by alpha would, without paying for a call per pixel. */
class SourceReader
{
public:
    explicit SourceReader (const juce::Image::BitmapData& bitmapToRead) :
        bitmap (bitmapToRead)
    {
        for (int value = 0; value < 256; ++value)
            unitValues[static_cast<size_t> (value)] = static_cast<float> (value) / 255.0f;
    }

    /** Writes row y to dest, one pixel every `stride` floats. */
    void readRow (int y, float* dest, int stride)
    {
        if (bitmap.pixelFormat == juce::Image::ARGB)
        {
            const auto* pixel = bitmap.getLinePointer (y);
            const auto pixelStride = bitmap.pixelStride;

            for (int x = 0; x < bitmap.width; ++x, dest += stride, pixel += pixelStride)
            {
                const auto& argb = *reinterpret_cast<const juce::PixelARGB*> (pixel);
                const auto alpha = argb.getAlpha();

                // Opaque pixels need no unpremultiplying and a multiplication by 1 changes nothing;
                // transparent ones unpremultiply to black.
                if (alpha == 255)
                {
                    dest[0] = unitValues[argb.getRed()];
                    dest[1] = unitValues[argb.getGreen()];
                    dest[2] = unitValues[argb.getBlue()];
                    dest[3] = 1.0f;
                }
                else if (alpha == 0)
                {
                    dest[0] = dest[1] = dest[2] = dest[3] = 0.0f;
                }
                else
                {
                    const auto* straight = straightComponents (alpha);
                    const auto unitAlpha = unitValues[alpha];
                    dest[0] = unitValues[straight[argb.getRed()]] * unitAlpha;
                    dest[1] = unitValues[straight[argb.getGreen()]] * unitAlpha;
                    dest[2] = unitValues[straight[argb.getBlue()]] * unitAlpha;
                    dest[3] = unitAlpha;
                }
            }

            return;
        }

        for (int x = 0; x < bitmap.width; ++x, dest += stride)
        {
            const auto colour = bitmap.getPixelColour (x, y);
            const auto alpha = static_cast<float> (colour.getAlpha()) / 255.0f;
            dest[0] = static_cast<float> (colour.getRed()) / 255.0f * alpha;
            dest[1] = static_cast<float> (colour.getGreen()) / 255.0f * alpha;
            dest[2] = static_cast<float> (colour.getBlue()) / 255.0f * alpha;
            dest[3] = alpha;
        }
    }

private:
    using Straight = std::array<juce::uint8, 256>;

    // A premultiplied component unpremultiplies through its own byte and the pixel's alpha only, so
    // a table of 256 results per alpha, taken from the framework's own unpremultiplication, replaces
    // its integer divisions. A table is made when its alpha first turns up.
    const juce::uint8* straightComponents (juce::uint8 alpha)
    {
        auto& table = straightTables[alpha];

        if (table == nullptr)
        {
            table = std::make_unique<Straight>();

            for (int component = 0; component < 256; ++component)
            {
                const auto byte = static_cast<juce::uint8> (component);
                (*table)[static_cast<size_t> (component)] = juce::PixelARGB (alpha, byte, byte, byte).getUnpremultiplied().getRed();
            }
        }

        return table->data();
    }

    const juce::Image::BitmapData& bitmap;
    std::array<float, 256> unitValues;
    std::array<std::unique_ptr<Straight>, 256> straightTables;
};

//==============================================================================
/** Clamps, unpremultiplies and stores one filtered pixel exactly as
    BitmapData::setPixelColour (Colour::fromFloatRGBA (...)) would. */
inline void writePixel (juce::uint8* dest, Quad pixel) noexcept
{
    const auto alpha = juce::jlimit (0.0f, 1.0f, pixel.get (3));
    const auto inverse = alpha > 1.0e-5f ? 1.0f / alpha : 0.0f;

    // The framework's float-to-byte conversion is "0 at or below 0, 255 at or above 1, else
    // round-half-even of value x 255", which for values already limited to 0 ... 1 is exactly what
    // one multiplication and a rounding conversion of all four lanes give (alpha, multiplied by 1,
    // is limited like the colours). The premultiplication that follows is the framework's own
    // integer formula.
    // (Loaded from memory: xsimd's compile-time lane masks and per-lane constructors changed form
    // between versions.)
    alignas (16) const float factors[4] = { inverse, inverse, inverse, 1.0f };
    const auto limited = xsimd::min (xsimd::max (pixel * Quad::load_aligned (factors), Quad (0.0f)), Quad (1.0f));
    alignas (16) std::int32_t bytes[4];
    xsimd::nearbyint_as_int (limited * Quad (255.0f)).store_aligned (bytes);

    auto premultiply = [byteAlpha = bytes[3]] (std::int32_t component) {
        return static_cast<juce::uint8> (byteAlpha == 255 ? component : (component * byteAlpha + 0x7f) >> 8);
    };

    reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (static_cast<juce::uint8> (bytes[3]), premultiply (bytes[0]),
                                                        premultiply (bytes[1]), premultiply (bytes[2]));
}

//==============================================================================
/** The horizontally filtered rows in flight. Rather than a float copy of the whole source and of
    the whole horizontal result, only a group of source rows in float and a ring of filtered rows
    are kept, the ring deep enough for the widest vertical window plus one group produced ahead.
    The windows only ever slide downwards, so a row that leaves the ring is never needed again. */
class FilteredRows
{
public:
    FilteredRows (SourceReader& sourceReader, const Resampler::Taps& horizontalTaps, const Resampler::Taps& vertical,
                  int sourceWidth, int sourceHeight, int targetWidth) :
        reader (sourceReader),
        horizontal (horizontalTaps),
        height (sourceHeight),
        width (targetWidth),
        widestWindow (std::max (1, *std::max_element (vertical.count.begin(), vertical.count.end()))),
        ringRows (std::min (sourceHeight, widestWindow + rowsPerGroup - 1)),
        ringRowFloats (static_cast<size_t> (targetWidth) * floatsPerPixel),
        sourceGroup (static_cast<size_t> (sourceWidth) * rowsPerGroup * floatsPerPixel, 0.0f),
        ring (static_cast<size_t> (ringRows) * ringRowFloats, 0.0f),
        window (static_cast<size_t> (widestWindow))
    {
    }

    /** The filtered rows first ... first + count - 1, filtering what is not there yet. */
    const float* const* rows (int first, int count)
    {
        filteredUpTo = std::max (filteredUpTo, first);

        while (filteredUpTo < first + count)
        {
            const auto rowsInGroup = std::min (rowsPerGroup, height - filteredUpTo);
            filterGroup (filteredUpTo, rowsInGroup);
            filteredUpTo += rowsInGroup;
        }

        for (int i = 0; i < count; ++i)
            window[static_cast<size_t> (i)] = ringRow (first + i);

        return window.data();
    }

private:
    float* ringRow (int y) { return ring.data() + static_cast<size_t> (y % ringRows) * ringRowFloats; }

    // Filters source rows firstRow ... firstRow + rows - 1 horizontally into the ring.
    void filterGroup (int firstRow, int rows)
    {
        constexpr int groupStride = rowsPerGroup * floatsPerPixel;

        for (int row = 0; row < rows; ++row)
            reader.readRow (firstRow + row, sourceGroup.data() + row * floatsPerPixel, groupStride);

        std::array<float*, rowsPerGroup> out {};

        for (int row = 0; row < rowsPerGroup; ++row)
            out[static_cast<size_t> (row)] = row < rows ? ringRow (firstRow + row) : nullptr;

        for (int x = 0; x < width; ++x)
        {
            const auto count = horizontal.count[static_cast<size_t> (x)];
            auto sum0 = Quad (0.0f), sum1 = Quad (0.0f), sum2 = Quad (0.0f), sum3 = Quad (0.0f);

            if (count > 0)
            {
                const auto* weights = horizontal.weights.data() + horizontal.offset[static_cast<size_t> (x)];
                const auto* pixels = sourceGroup.data() + static_cast<size_t> (horizontal.start[static_cast<size_t> (x)]) * groupStride;

                for (int i = 0; i < count; ++i, pixels += groupStride)
                {
                    const auto weight = Quad (weights[i]);
                    sum0 = sum0 + weight * Quad::load_unaligned (pixels);
                    sum1 = sum1 + weight * Quad::load_unaligned (pixels + 4);
                    sum2 = sum2 + weight * Quad::load_unaligned (pixels + 8);
                    sum3 = sum3 + weight * Quad::load_unaligned (pixels + 12);
                }
            }

            const auto column = static_cast<size_t> (x) * floatsPerPixel;
            sum0.store_unaligned (out[0] + column);
            if (rows > 1)
                sum1.store_unaligned (out[1] + column);
            if (rows > 2)
                sum2.store_unaligned (out[2] + column);
            if (rows > 3)
                sum3.store_unaligned (out[3] + column);
        }
    }

    SourceReader& reader;
    const Resampler::Taps& horizontal;
    const int height, width, widestWindow, ringRows;
    const size_t ringRowFloats;
    std::vector<float> sourceGroup, ring;
    std::vector<const float*> window;
    int filteredUpTo = 0; // rows below this one have been filtered (or are not needed)
};

//==============================================================================
/** Filters one output row vertically from @p count filtered rows and writes its pixels. Four
    pixels at a time where the row allows: their sums are independent, so they overlap. */
void writeRow (const float* const* rows, const float* weights, int count, int width, juce::uint8* dest, size_t pixelStride)
{
    int x = 0;

    for (; x + 4 <= width; x += 4)
    {
        auto sum0 = Quad (0.0f), sum1 = Quad (0.0f), sum2 = Quad (0.0f), sum3 = Quad (0.0f);
        const auto column = static_cast<size_t> (x) * floatsPerPixel;

        for (int i = 0; i < count; ++i)
        {
            const auto weight = Quad (weights[i]);
            const auto* pixels = rows[i] + column;
            sum0 = sum0 + weight * Quad::load_unaligned (pixels);
            sum1 = sum1 + weight * Quad::load_unaligned (pixels + 4);
            sum2 = sum2 + weight * Quad::load_unaligned (pixels + 8);
            sum3 = sum3 + weight * Quad::load_unaligned (pixels + 12);
        }

        writePixel (dest + static_cast<size_t> (x) * pixelStride, sum0);
        writePixel (dest + static_cast<size_t> (x + 1) * pixelStride, sum1);
        writePixel (dest + static_cast<size_t> (x + 2) * pixelStride, sum2);
        writePixel (dest + static_cast<size_t> (x + 3) * pixelStride, sum3);
    }

    for (; x < width; ++x)
    {
        auto sum = Quad (0.0f);
        const auto column = static_cast<size_t> (x) * floatsPerPixel;

        for (int i = 0; i < count; ++i)
            sum = sum + Quad (weights[i]) * Quad::load_unaligned (rows[i] + column);

        writePixel (dest + static_cast<size_t> (x) * pixelStride, sum);
    }
}

} // namespace

//==============================================================================
Resampler::Taps Resampler::planTaps (int sourceLength, int targetLength)
{
    jassert (sourceLength >= 1 && targetLength >= 1);

    const auto scale = static_cast<float> (sourceLength) / static_cast<float> (targetLength);
    const auto support = std::max (scale, 1.0f);
    const auto radius = 3.0f * support;
    const auto pi = juce::MathConstants<float>::pi;

    Taps taps;
    taps.start.resize (static_cast<size_t> (targetLength));
    taps.count.resize (static_cast<size_t> (targetLength));
    taps.offset.resize (static_cast<size_t> (targetLength));
    taps.weights.reserve (static_cast<size_t> (targetLength) * static_cast<size_t> (2.0f * radius + 3.0f));

    for (int target = 0; target < targetLength; ++target)
    {
        const auto centre = (static_cast<float> (target) + 0.5f) * scale - 0.5f;
        const auto first = std::max (0, static_cast<int> (std::floor (centre - radius)));
        const auto last = std::min (sourceLength - 1, static_cast<int> (std::ceil (centre + radius)));
        const auto offset = static_cast<int> (taps.weights.size());

        taps.start[static_cast<size_t> (target)] = first;
        taps.count[static_cast<size_t> (target)] = last - first + 1;
        taps.offset[static_cast<size_t> (target)] = offset;

        auto sum = 0.0f;

        for (int source = first; source <= last; ++source)
        {
            const auto distance = std::abs (static_cast<float> (source) - centre) / support;
            auto weight = 0.0f;

            if (distance < 1.0e-5f)
            {
                weight = 1.0f;
            }
            else if (distance < 3.0f)
            {
                const auto phase = distance * pi;
                weight = std::sin (phase / 3.0f) * (std::sin (phase) * 3.0f) / (phase * phase);
            }

            taps.weights.push_back (weight);
            sum += weight;
        }

        if (sum > 1.0e-6f)
            for (auto i = static_cast<size_t> (offset); i < taps.weights.size(); ++i)
                taps.weights[i] /= sum;
    }

    return taps;
}

//==============================================================================
juce::Image Resampler::resample (const juce::Image& source, int width, int height)
{
    jassert (width >= 1 && height >= 1);

    if (! source.isValid() || width < 1 || height < 1)
        return {};

    if (source.getWidth() == width && source.getHeight() == height)
        return source;

    const auto horizontal = planTaps (source.getWidth(), width);
    const auto vertical = planTaps (source.getHeight(), height);

    const juce::Image::BitmapData sourceData (source, juce::Image::BitmapData::readOnly);
    SourceReader reader (sourceData);
    FilteredRows filtered (reader, horizontal, vertical, source.getWidth(), source.getHeight(), width);

    juce::Image output (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData outputData (output, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto row = static_cast<size_t> (y);
        const auto count = vertical.count[row];
        jassert (y == 0 || count == 0 || vertical.start[row] >= vertical.start[row - 1]);
        const auto* const* rows = count > 0 ? filtered.rows (vertical.start[row], count) : nullptr;
        writeRow (rows, vertical.weights.data() + vertical.offset[row], count, width, outputData.getLinePointer (y),
                  static_cast<size_t> (outputData.pixelStride));
    }

    return output;
}

} // namespace kronvald
