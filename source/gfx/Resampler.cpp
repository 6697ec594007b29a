// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gfx/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define KRONVALD_QUAD_SSE 1
#elif defined(__GNUC__) || defined(__clang__)
 #define KRONVALD_QUAD_VECTOR_EXTENSION 1
#endif

namespace kronvald
{

namespace
{

//==============================================================================
// One premultiplied pixel (red, green, blue, alpha) as four floats. Every lane is an ordinary IEEE
// single-precision multiply or add, so a result is bit for bit what the same sum gives one
// component at a time: only the number of operations per instruction changes, never their order.
#if KRONVALD_QUAD_SSE
struct Quad
{
    __m128 v;

    static Quad zero() noexcept { return { _mm_setzero_ps() }; }
    static Quad splat (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Quad load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
};

inline Quad operator+ (Quad a, Quad b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Quad operator* (Quad a, Quad b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
#elif KRONVALD_QUAD_VECTOR_EXTENSION
struct Quad
{
    typedef float Lanes __attribute__ ((vector_size (16)));
    Lanes v;

    static Quad zero() noexcept { return { Lanes { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static Quad splat (float x) noexcept { return { Lanes { x, x, x, x } }; }
    static Quad load (const float* p) noexcept
    {
        Quad q;
        std::memcpy (&q.v, p, sizeof (q.v));
        return q;
    }
    void store (float* p) const noexcept { std::memcpy (p, &v, sizeof (v)); }
};

inline Quad operator+ (Quad a, Quad b) noexcept { return { a.v + b.v }; }
inline Quad operator* (Quad a, Quad b) noexcept { return { a.v * b.v }; }
#else
struct Quad
{
    float v[4];

    static Quad zero() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static Quad splat (float x) noexcept { return { { x, x, x, x } }; }
    static Quad load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const noexcept
    {
        for (int c = 0; c < 4; ++c)
            p[c] = v[c];
    }
};

inline Quad operator+ (Quad a, Quad b) noexcept
{
    return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
}

inline Quad operator* (Quad a, Quad b) noexcept
{
    return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
}
#endif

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
    alignas (16) float lanes[4];
    pixel.store (lanes);

    const auto alpha = juce::jlimit (0.0f, 1.0f, lanes[3]);
    const auto inverse = alpha > 1.0e-5f ? 1.0f / alpha : 0.0f;

#if KRONVALD_QUAD_SSE
    // The framework's float-to-byte conversion is "0 at or below 0, 255 at or above 1, else
    // round-half-even of value x 255", which for values already limited to 0 ... 1 is exactly what
    // one multiplication and a rounding conversion of all four lanes give. The premultiplication
    // that follows is the framework's own integer formula.
    const auto scaled = _mm_mul_ps (_mm_setr_ps (lanes[0], lanes[1], lanes[2], alpha), _mm_setr_ps (inverse, inverse, inverse, 1.0f));
    const auto limited = _mm_min_ps (_mm_max_ps (scaled, _mm_setzero_ps()), _mm_set1_ps (1.0f));
    alignas (16) juce::int32 bytes[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (bytes), _mm_cvtps_epi32 (_mm_mul_ps (limited, _mm_set1_ps (255.0f))));

    auto premultiply = [byteAlpha = bytes[3]] (juce::int32 component) {
        return static_cast<juce::uint8> (byteAlpha == 255 ? component : (component * byteAlpha + 0x7f) >> 8);
    };

    reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (static_cast<juce::uint8> (bytes[3]), premultiply (bytes[0]),
                                                        premultiply (bytes[1]), premultiply (bytes[2]));
#else
    const auto colour = juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, lanes[0] * inverse),
                                                     juce::jlimit (0.0f, 1.0f, lanes[1] * inverse),
                                                     juce::jlimit (0.0f, 1.0f, lanes[2] * inverse),
                                                     alpha);
    reinterpret_cast<juce::PixelARGB*> (dest)->set (colour.getPixelARGB());
#endif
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

    const auto sourceWidth = source.getWidth();
    const auto sourceHeight = source.getHeight();
    const auto horizontal = planTaps (sourceWidth, width);
    const auto vertical = planTaps (sourceHeight, height);

    // Rather than a float copy of the whole source and of the whole horizontal result, only the
    // rows in flight are kept: a group of source rows in float, and a ring of horizontally filtered
    // rows deep enough for the widest vertical window plus one group produced ahead. The windows
    // only ever slide downwards, so a row that leaves the ring is never needed again.
    const auto widestWindow = std::max (1, *std::max_element (vertical.count.begin(), vertical.count.end()));
    const auto ringRows = std::min (sourceHeight, widestWindow + rowsPerGroup - 1);
    const auto ringRowFloats = static_cast<size_t> (width) * floatsPerPixel;

    std::vector<float> sourceGroup (static_cast<size_t> (sourceWidth) * rowsPerGroup * floatsPerPixel, 0.0f);
    std::vector<float> ring (static_cast<size_t> (ringRows) * ringRowFloats, 0.0f);
    std::vector<const float*> windowRows (static_cast<size_t> (widestWindow));

    auto ringRow = [&] (int y) { return ring.data() + static_cast<size_t> (y % ringRows) * ringRowFloats; };

    const juce::Image::BitmapData sourceData (source, juce::Image::BitmapData::readOnly);
    SourceReader reader (sourceData);

    // Filters source rows firstRow ... firstRow + rows - 1 horizontally into the ring.
    auto filterRows = [&] (int firstRow, int rows) {
        constexpr int groupStride = rowsPerGroup * floatsPerPixel;

        for (int row = 0; row < rows; ++row)
            reader.readRow (firstRow + row, sourceGroup.data() + row * floatsPerPixel, groupStride);

        std::array<float*, rowsPerGroup> out {};

        for (int row = 0; row < rowsPerGroup; ++row)
            out[static_cast<size_t> (row)] = row < rows ? ringRow (firstRow + row) : nullptr;

        for (int x = 0; x < width; ++x)
        {
            const auto count = horizontal.count[static_cast<size_t> (x)];
            auto sum0 = Quad::zero(), sum1 = Quad::zero(), sum2 = Quad::zero(), sum3 = Quad::zero();

            if (count > 0)
            {
                const auto* weights = horizontal.weights.data() + horizontal.offset[static_cast<size_t> (x)];
                const auto* pixels = sourceGroup.data() + static_cast<size_t> (horizontal.start[static_cast<size_t> (x)]) * groupStride;

                for (int i = 0; i < count; ++i, pixels += groupStride)
                {
                    const auto weight = Quad::splat (weights[i]);
                    sum0 = sum0 + weight * Quad::load (pixels);
                    sum1 = sum1 + weight * Quad::load (pixels + 4);
                    sum2 = sum2 + weight * Quad::load (pixels + 8);
                    sum3 = sum3 + weight * Quad::load (pixels + 12);
                }
            }

            const auto column = static_cast<size_t> (x) * floatsPerPixel;
            sum0.store (out[0] + column);
            if (rows > 1)
                sum1.store (out[1] + column);
            if (rows > 2)
                sum2.store (out[2] + column);
            if (rows > 3)
                sum3.store (out[3] + column);
        }
    };

    juce::Image output (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData outputData (output, juce::Image::BitmapData::writeOnly);
    const auto outputStride = static_cast<size_t> (outputData.pixelStride);

    int filteredUpTo = 0; // rows below this one have been filtered (or are not needed)

    for (int y = 0; y < height; ++y)
    {
        const auto count = vertical.count[static_cast<size_t> (y)];
        const auto first = vertical.start[static_cast<size_t> (y)];
        const auto* weights = vertical.weights.data() + vertical.offset[static_cast<size_t> (y)];
        auto* dest = outputData.getLinePointer (y);

        if (count > 0)
        {
            jassert (y == 0 || first >= vertical.start[static_cast<size_t> (y) - 1]);
            filteredUpTo = std::max (filteredUpTo, first);

            while (filteredUpTo < first + count)
            {
                const auto rows = std::min (rowsPerGroup, sourceHeight - filteredUpTo);
                filterRows (filteredUpTo, rows);
                filteredUpTo += rows;
            }

            for (int i = 0; i < count; ++i)
                windowRows[static_cast<size_t> (i)] = ringRow (first + i);
        }

        int x = 0;

        for (; x + 4 <= width; x += 4)
        {
            auto sum0 = Quad::zero(), sum1 = Quad::zero(), sum2 = Quad::zero(), sum3 = Quad::zero();
            const auto column = static_cast<size_t> (x) * floatsPerPixel;

            for (int i = 0; i < count; ++i)
            {
                const auto weight = Quad::splat (weights[i]);
                const auto* pixels = windowRows[static_cast<size_t> (i)] + column;
                sum0 = sum0 + weight * Quad::load (pixels);
                sum1 = sum1 + weight * Quad::load (pixels + 4);
                sum2 = sum2 + weight * Quad::load (pixels + 8);
                sum3 = sum3 + weight * Quad::load (pixels + 12);
            }

            writePixel (dest + static_cast<size_t> (x) * outputStride, sum0);
            writePixel (dest + static_cast<size_t> (x + 1) * outputStride, sum1);
            writePixel (dest + static_cast<size_t> (x + 2) * outputStride, sum2);
            writePixel (dest + static_cast<size_t> (x + 3) * outputStride, sum3);
        }

        for (; x < width; ++x)
        {
            auto sum = Quad::zero();
            const auto column = static_cast<size_t> (x) * floatsPerPixel;

            for (int i = 0; i < count; ++i)
                sum = sum + Quad::splat (weights[i]) * Quad::load (windowRows[static_cast<size_t> (i)] + column);

            writePixel (dest + static_cast<size_t> (x) * outputStride, sum);
        }
    }

    return output;
}

} // namespace kronvald
