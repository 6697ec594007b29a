// SPDX-License-Identifier: AGPL-3.0-or-later
#include "gfx/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using kronvald::Resampler;

namespace
{

//==============================================================================
// A deliberately plain resampler: the filter written out in its most obvious form (a float copy of
// the whole source, a whole intermediate picture, a whole result, one component at a time, one
// getPixelColour / setPixelColour per pixel). The real one streams rows through small buffers and
// works on four components at once; it must produce exactly these bytes.

kronvald::Resampler::Taps referencePlan (int sourceLength, int targetLength)
{
    // Source pixels per target pixel: 10 → 5 gives 2, 1 → 7 gives about 0.143.
    const float scale = (float) sourceLength / (float) targetLength;
    // When shrinking, the kernel is stretched by the scale so it averages over every source pixel
    // a target pixel covers; when enlarging it keeps its natural width of one.
    const float support = std::max (scale, 1.0f);
    // The kernel is zero from 3 units on, so the window reaches 3 × support source pixels each
    // side of the centre.
    const float radius = 3.0f * support;
    const float pi = 3.14159265358979323846f;

    kronvald::Resampler::Taps taps;
    // start, count and offset hold one entry per target pixel, while weights holds all windows
    // back to back.
    taps.start.assign ((size_t) targetLength, 0);
    taps.count.assign ((size_t) targetLength, 0);
    taps.offset.assign ((size_t) targetLength, 0);

    for (int j = 0; j < targetLength; ++j)
    {
        // Maps the target pixel's centre into source coordinates, where pixel centres sit at
        // integers: for 1 → 7, j = 0 gives 0.5 / 7 - 0.5 ≈ -0.43.
        const float centre = ((float) j + 0.5f) * scale - 0.5f;
        int first = (int) std::floor (centre - radius);
        int last = (int) std::ceil (centre + radius);

        // Windows are cut at the picture edges, not padded, and the normalisation below makes a
        // cut window still sum to one; for 1 → 7 every window is cut down to source pixel 0 alone.
        if (first < 0)
            first = 0;

        if (last > sourceLength - 1)
            last = sourceLength - 1;

        taps.start[(size_t) j] = first;
        taps.count[(size_t) j] = last - first + 1;
        // Offset is the number of weights stored so far, so offset[j] + count[j] equals offset[j +
        // 1].
        taps.offset[(size_t) j] = (int) taps.weights.size();

        float sum = 0.0f;

        for (int k = first; k <= last; ++k)
        {
            // Distance from the centre in kernel units: for 10 → 5, index 7 lies 6.5 / 2 = 3.25
            // away.
            const float x = std::fabs ((float) k - centre) / support;
            float weight;

            // At the centre the formula below would be 0 / 0; its limit there is 1.
            if (x < 1.0e-5f)
                weight = 1.0f;
            else if (x >= 3.0f)
                weight = 0.0f;
            else
            {
                const float p = x * pi;
                // The Lanczos kernel with three lobes, negative between 1 and 2 and positive
                // between 2 and 3.
                weight = std::sin (p / 3.0f) * (std::sin (p) * 3.0f) / (p * p);
            }

            // Taps past the kernel's reach, which floor and ceil can add at the window ends, are
            // stored with weight zero so count stays as set.
            taps.weights.push_back (weight);
            sum += weight;
        }

        // Dividing by the sum keeps flat areas at their value; a sum at or near zero is left
        // undivided rather than inflating the weights.
        if (sum > 1.0e-6f)
            for (int k = first; k <= last; ++k)
                taps.weights[(size_t) (taps.offset[(size_t) j] + k - first)] /= sum;
    }

    return taps;
}

juce::Image referenceResample (const juce::Image& source, int width, int height)
{
    if (source.isNull())
        return {};

    // At its own size the source is returned as it is, sharing its pixel data and format, before
    // any conversion to ARGB.
    if (source.getWidth() == width && source.getHeight() == height)
        return source;

    const int sw = source.getWidth();
    const int sh = source.getHeight();

    // Three whole float buffers with four components per pixel: the source, the picture after the
    // horizontal pass (new width, old height) and the one after the vertical pass.
    std::vector<float> copy ((size_t) sw * (size_t) sh * 4, 0.0f);
    std::vector<float> intermediate ((size_t) width * (size_t) sh * 4, 0.0f);
    std::vector<float> result ((size_t) width * (size_t) height * 4, 0.0f);

    {
        const juce::Image::BitmapData data (source, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < sh; ++y)
        {
            for (int x = 0; x < sw; ++x)
            {
                // getPixelColour hands back straight colour, so it is multiplied by alpha here:
                // filtering premultiplied values stops transparent pixels from tinting their
                // neighbours.
                const juce::Colour c = data.getPixelColour (x, y);
                const float a = c.getAlpha() / 255.0f;
                float* p = &copy[((size_t) y * (size_t) sw + (size_t) x) * 4];
                p[0] = c.getRed() / 255.0f * a;
                p[1] = c.getGreen() / 255.0f * a;
                p[2] = c.getBlue() / 255.0f * a;
                p[3] = a;
            }
        }
    }

    // Each axis gets its own plan, so 100 × 50 → 50 × 100 shrinks one axis and enlarges the other.
    const auto h = referencePlan (sw, width);
    const auto v = referencePlan (sh, height);

    // The horizontal pass runs first over every source row; the vertical pass then reads only the
    // intermediate picture.
    for (int y = 0; y < sh; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 4; ++c)
            {
                float sum = 0.0f;

                // Each sum starts at 0.0f and adds taps in index order; float addition is not
                // associative, so another order could change the last bits and break byte
                // equality.
                for (int i = 0; i < h.count[(size_t) x]; ++i)
                    sum = sum + h.weights[(size_t) (h.offset[(size_t) x] + i)] * copy[((size_t) y * (size_t) sw + (size_t) (h.start[(size_t) x] + i)) * 4 + (size_t) c];

                intermediate[((size_t) y * (size_t) width + (size_t) x) * 4 + (size_t) c] = sum;
            }
        }
    }

    // Columns outer, rows inner; each output is its own sum, so this loop order changes no value.
    for (int x = 0; x < width; ++x)
    {
        for (int y = 0; y < height; ++y)
        {
            for (int c = 0; c < 4; ++c)
            {
                float sum = 0.0f;

                for (int i = 0; i < v.count[(size_t) y]; ++i)
                    sum = sum + v.weights[(size_t) (v.offset[(size_t) y] + i)] * intermediate[((size_t) (v.start[(size_t) y] + i) * (size_t) width + (size_t) x) * 4 + (size_t) c];

                result[((size_t) y * (size_t) width + (size_t) x) * 4 + (size_t) c] = sum;
            }
        }
    }

    // Every resized result is ARGB, whatever the source format.
    juce::Image output (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data (output, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const float* p = &result[((size_t) y * (size_t) width + (size_t) x) * 4];
            // The negative lobes can push alpha outside 0–1 near sharp edges, so it is clamped
            // before use.
            const float a = juce::jlimit (0.0f, 1.0f, p[3]);
            // Near-zero alpha gives black instead of dividing by almost nothing; such a pixel is
            // stored fully transparent.
            const float inverse = a > 1.0e-5f ? 1.0f / a : 0.0f;
            // The colour goes back to straight form for setPixelColour, which premultiplies again;
            // clamping each channel keeps an overshoot at 0 or 255 instead of wrapping.
            data.setPixelColour (x, y, juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, p[0] * inverse), juce::jlimit (0.0f, 1.0f, p[1] * inverse), juce::jlimit (0.0f, 1.0f, p[2] * inverse), a));
        }
    }

    return output;
}

//==============================================================================
juce::Image makeImage (juce::Image::PixelFormat format, int width, int height)
{
    // Cleared, so any pixel nothing writes stays transparent black.
    return juce::Image (format, width, height, true, juce::SoftwareImageType());
}

/** Random bytes straight into the pixel memory. Alpha is 0 or 255 for a third of the pixels each;
    ARGB colour bytes may exceed alpha, which the framework's unpremultiplication has to clip. */
juce::Image noise (juce::Image::PixelFormat format, int width, int height, juce::int64 seed)
{
    auto image = makeImage (format, width, height);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    juce::Random random (seed);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Bytes are written raw, so RGB and single-channel pictures get pixelStride bytes of
            // noise the same way.
            auto* pixel = data.getPixelPointer (x, y);

            for (int b = 0; b < data.pixelStride; ++b)
                pixel[b] = (juce::uint8) random.nextInt (256);

            if (format == juce::Image::ARGB)
            {
                // Kind 0 sets alpha to 0, kind 1 sets it to 255 and kind 2 keeps the random byte.
                const auto kind = random.nextInt (3);

                if (kind < 2)
                    reinterpret_cast<juce::PixelARGB*> (pixel)->setAlpha (kind == 0 ? (juce::uint8) 0 : (juce::uint8) 255);
            }
        }
    }

    return image;
}

/** Pixel (x, y) holds alpha y and every colour byte x, premultiplied or not: each pair a pixel
    can hold, so a conversion that goes wrong for any of them changes the result. */
juce::Image everyAlphaAndComponent()
{
    auto image = makeImage (juce::Image::ARGB, 256, 256);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))
                ->setARGB ((juce::uint8) y, (juce::uint8) x, (juce::uint8) x, (juce::uint8) x);

    return image;
}

juce::Image filled (int width, int height, juce::Colour colour)
{
    auto image = makeImage (juce::Image::ARGB, width, height);
    // Fills the whole picture with one colour, stored premultiplied as ARGB images keep it.
    image.clear (image.getBounds(), colour);
    return image;
}

juce::uint32 rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::uint32 value;
    // Copies four bytes in memory order, so comparisons hold whatever the platform's channel
    // order; only meaningful for ARGB pixels.
    std::memcpy (&value, data.getPixelPointer (x, y), sizeof (value));
    return value;
}

juce::uint32 premultipliedWord (juce::Colour colour)
{
    // getPixelARGB gives the premultiplied form ARGB images store, so this word compares directly
    // with rawPixel.
    auto pixel = colour.getPixelARGB();
    juce::uint32 value;
    std::memcpy (&value, &pixel, sizeof (value));
    return value;
}

::testing::AssertionResult sameBytes (const juce::Image& expected, const juce::Image& actual)
{
    // Format and bounds are checked first because the pixel loop below takes both pictures to have
    // the same size and stride.
    if (expected.getFormat() != actual.getFormat() || expected.getBounds() != actual.getBounds())
        return ::testing::AssertionFailure() << "format or size differs";

    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            if (std::memcmp (e.getPixelPointer (x, y), a.getPixelPointer (x, y), (size_t) e.pixelStride) != 0)
                return ::testing::AssertionFailure()
                    << "first difference at (" << x << ", " << y << "): expected "
                    << juce::String::toHexString (rawPixel (expected, x, y)) << ", got "
                    << juce::String::toHexString (rawPixel (actual, x, y));

    return ::testing::AssertionSuccess();
}

} // namespace

//==============================================================================
TEST (ResamplerTaps, TenToFiveWidensTheKernelAndCutsItAtTheEdge)
{
    // Halving 10 pixels into 5 gives scale 2, support 2 and radius 6.
    const auto taps = Resampler::planTaps (10, 5);

    ASSERT_EQ (taps.start.size(), 5u);
    ASSERT_EQ (taps.count.size(), 5u);
    ASSERT_EQ (taps.offset.size(), 5u);

    // Centre 0.5, radius 6: the window runs from 0 (cut at the edge) to ceil (6.5) = 7.
    EXPECT_EQ (taps.start[0], 0);
    EXPECT_EQ (taps.count[0], 8);
    EXPECT_EQ (taps.offset[0], 0);
    // The first window holds 8 weights, so the second starts straight after it.
    EXPECT_EQ (taps.offset[1], 8);

    // Index 7 lies 6.5 source pixels = 3.25 widened units away: outside the kernel.
    EXPECT_EQ (taps.weights[7], 0.0f);

    float sum = 0.0f;
    for (int i = 0; i < taps.count[0]; ++i)
        sum += taps.weights[(size_t) i];

    // After normalisation the cut window still sums to one.
    EXPECT_NEAR (sum, 1.0f, 1.0e-6f);

    // Indices 0 and 1 sit symmetrically about the centre 0.5 (pixel centres at integers).
    EXPECT_EQ (taps.weights[0], taps.weights[1]);

    // Weights are packed with no gap and no tail: they end exactly where the last window does.
    ASSERT_EQ (taps.weights.size(), (size_t) (taps.offset[4] + taps.count[4]));
}

TEST (ResamplerTaps, MatchThePlainPlanExactly)
{
    // Shrinking and enlarging, one-pixel source and target, equal lengths, and long lengths with
    // uneven ratios.
    const std::pair<int, int> lengths[] = { { 10, 5 }, { 1, 7 }, { 7, 1 }, { 1633, 490 }, { 1350, 405 }, { 725, 456 }, { 31, 97 }, { 100, 100 }, { 3, 2 } };

    for (const auto& [from, to] : lengths)
    {
        SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to));
        const auto expected = referencePlan (from, to);
        const auto actual = Resampler::planTaps (from, to);

        EXPECT_EQ (actual.start, expected.start);
        EXPECT_EQ (actual.count, expected.count);
        EXPECT_EQ (actual.offset, expected.offset);
        ASSERT_EQ (actual.weights.size(), expected.weights.size());
        // Weights are compared bit for bit, not within a tolerance, because the pixel tests below
        // demand identical bytes.
        EXPECT_EQ (0, std::memcmp (actual.weights.data(), expected.weights.data(), actual.weights.size() * sizeof (float)));
    }
}

//==============================================================================
TEST (Resampler, NullSourceGivesNullImage)
{
    EXPECT_TRUE (Resampler::resample (juce::Image(), 12, 9).isNull());
}

TEST (Resampler, OwnSizeReturnsTheSamePixelDataInItsOwnFormat)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        SCOPED_TRACE ((int) format);
        const auto source = noise (format, 13, 8, 1);
        const auto result = Resampler::resample (source, 13, 8);

        ASSERT_TRUE (result.isValid());
        EXPECT_EQ (result.getFormat(), format);

        const juce::Image::BitmapData a (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (result, juce::Image::BitmapData::readOnly);
        // Equal data pointers mean the pixel memory is shared, not copied, and no conversion took
        // place.
        EXPECT_EQ (a.data, b.data);
    }
}

TEST (Resampler, OnePixelEnlargedIsUniform)
{
    // Full, half, nearly zero and nearly full alpha.
    const juce::Colour colours[] = { juce::Colour (200, 100, 50), juce::Colour (200, 100, 50).withAlpha ((juce::uint8) 128),
                                     juce::Colour (0x01, 0xfe, 0x80).withAlpha ((juce::uint8) 1),
                                     juce::Colour (0x20, 0x40, 0x60).withAlpha ((juce::uint8) 254) };

    for (const auto& colour : colours)
    {
        SCOPED_TRACE (colour.toDisplayString (true));
        const auto source = filled (1, 1, colour);
        // Each target window is cut to the one source pixel and normalised to weight 1, so every
        // output pixel holds that pixel's colour.
        const auto result = Resampler::resample (source, 7, 5);

        // The colour the source pixel reads back as, stored again: 8-bit premultiplication is lossy,
        // so this can differ from the source's own bytes by one.
        const auto expected = premultipliedWord (source.getPixelAt (0, 0));

        ASSERT_EQ (result.getBounds(), juce::Rectangle<int> (7, 5));

        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ (rawPixel (result, x, y), expected) << "at " << x << ", " << y;
    }
}

TEST (Resampler, TransparentStaysTransparent)
{
    const auto source = makeImage (juce::Image::ARGB, 30, 20);

    // Shrinking, enlarging and changing only the height; all-zero input must give all-zero bytes
    // through the near-zero alpha branch.
    for (const auto& size : { juce::Point<int> (11, 7), juce::Point<int> (64, 41), juce::Point<int> (30, 3) })
    {
        const auto result = Resampler::resample (source, size.x, size.y);

        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                ASSERT_EQ (rawPixel (result, x, y), 0u) << "at " << x << ", " << y;
    }
}

TEST (Resampler, WhiteSquareEdgesStayWhite)
{
    // Filtering straight colour would pull the transparent black into the edge and leave a grey
    // fringe; premultiplied filtering leaves every pixel pure white at whatever alpha it ends with.
    auto source = makeImage (juce::Image::ARGB, 40, 40);
    source.clear ({ 10, 10, 20, 20 }, juce::Colours::white);

    for (int size : { 15, 97 })
    {
        SCOPED_TRACE (size);
        const auto result = Resampler::resample (source, size, size);
        int partlyTransparent = 0, opaque = 0;

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const auto alpha = result.getPixelAt (x, y).getAlpha();
                partlyTransparent += (alpha > 0 && alpha < 255) ? 1 : 0;
                opaque += alpha == 255 ? 1 : 0;
                // Each pixel must equal white premultiplied at its own alpha, so red, green and
                // blue all equal alpha.
                ASSERT_EQ (rawPixel (result, x, y), premultipliedWord (juce::Colours::white.withAlpha (alpha)))
                    << "at " << x << ", " << y << ", alpha " << (int) alpha;
            }
        }

        // Both counts must exceed the side length, so the loop has really checked edge pixels and
        // interior ones, not just the transparent background.
        EXPECT_GT (partlyTransparent, size);
        EXPECT_GT (opaque, size);
    }
}

TEST (Resampler, OpaqueStaysOpaque)
{
    auto source = noise (juce::Image::ARGB, 50, 40, 7);
    {
        // Alpha forced to 255 while the colour bytes stay random.
        const juce::Image::BitmapData data (source, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->setAlpha (255);
    }

    for (const auto& size : { juce::Point<int> (23, 17), juce::Point<int> (120, 77), juce::Point<int> (9, 90) })
    {
        const auto result = Resampler::resample (source, size.x, size.y);

        // Weights sum to one, so alpha one everywhere stays at one up to float rounding that still
        // gives 255, and the clamp removes any excess.
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                ASSERT_EQ (result.getPixelAt (x, y).getAlpha(), 255) << "at " << x << ", " << y;
    }
}

TEST (Resampler, StepOvershootIsClampedWithoutWrapping)
{
    // Black left half, white right half, enlarged five times along x only.
    auto source = filled (12, 1, juce::Colours::black);
    // Source pixels 0–5 black and 6–11 white, all opaque.
    source.clear ({ 6, 0, 6, 1 }, juce::Colours::white);

    const auto result = Resampler::resample (source, 60, 1);
    // The same horizontal taps the resampler uses; the height stays 1, so the vertical pass has a
    // single weight of one and changes nothing.
    const auto taps = Resampler::planTaps (12, 60);
    bool undershoots = false, overshoots = false;

    for (int x = 0; x < 60; ++x)
    {
        // The horizontal pass applied to the step alone: 1 from source index 6 on, 0 below.
        float filteredValue = 0.0f;
        for (int i = 0; i < taps.count[(size_t) x]; ++i)
            filteredValue += taps.weights[(size_t) (taps.offset[(size_t) x] + i)] * (taps.start[(size_t) x] + i >= 6 ? 1.0f : 0.0f);

        const auto pixel = result.getPixelAt (x, 0);
        EXPECT_EQ (pixel.getAlpha(), 255) << "at " << x;

        // Below zero the negative lobes undershoot and the stored red must clamp to 0 rather than
        // wrap; above one it must clamp to 255.
        if (filteredValue < 0.0f)
        {
            undershoots = true;
            EXPECT_EQ (pixel.getRed(), 0) << "at " << x;
        }
        else if (filteredValue > 1.0f)
        {
            overshoots = true;
            EXPECT_EQ (pixel.getRed(), 255) << "at " << x;
        }

        // Target x maps to source (x + 0.5) / 5 - 0.5: x = 26 gives 4.8 and x = 33 gives 6.2,
        // either side of the step between 5 and 6.
        if (x < 27)
        {
            EXPECT_LT (pixel.getRed(), 16) << "at " << x;
        }
        else if (x >= 33)
        {
            EXPECT_GT (pixel.getRed(), 239) << "at " << x;
        }
    }

    // Both must have occurred, or the clamp checks above never ran.
    EXPECT_TRUE (undershoots);
    EXPECT_TRUE (overshoots);
}

TEST (Resampler, ShrunkCheckerboardIsEvenGrey)
{
    // One-pixel black and white squares lie far above what the smaller picture can hold; a kernel
    // not widened by the shrink factor, or not centred between the right source pixels, lets them
    // through as a pattern.
    auto source = filled (96, 96, juce::Colours::black);
    {
        const juce::Image::BitmapData data (source, juce::Image::BitmapData::readWrite);
        // White where x and y have the same parity, black elsewhere.
        for (int y = 0; y < 96; ++y)
            for (int x = (y & 1); x < 96; x += 2)
                data.setPixelColour (x, y, juce::Colours::white);
    }

    for (int factor : { 2, 3 })
    {
        SCOPED_TRACE (factor);
        // 96 / 2 = 48 and 96 / 3 = 32.
        const int size = 96 / factor;
        // Four pixels from each edge are skipped, where windows are cut and renormalised over an
        // uneven mix.
        const int margin = 4;
        const auto result = Resampler::resample (source, size, size);
        int lowest = 255, highest = 0;

        for (int y = margin; y < size - margin; ++y)
        {
            for (int x = margin; x < size - margin; ++x)
            {
                const auto pixel = result.getPixelAt (x, y);
                EXPECT_EQ (pixel.getRed(), pixel.getGreen());
                EXPECT_EQ (pixel.getRed(), pixel.getBlue());
                lowest = std::min (lowest, (int) pixel.getRed());
                highest = std::max (highest, (int) pixel.getRed());
            }
        }

        // An even mix of 0 and 255 is 127.5, so the interior must sit within 126–129 and vary by
        // at most one.
        EXPECT_GE (lowest, 126);
        EXPECT_LE (highest, 129);
        EXPECT_LE (highest - lowest, 1);
    }
}

TEST (Resampler, NonUniformScalingFiltersEachAxisWithItsOwnTaps)
{
    // Red rises along x and green along y; 100 x 50 -> 50 x 100 halves x and doubles y, so red
    // must follow the source x of each column and green the source y of each row.
    auto source = makeImage (juce::Image::ARGB, 100, 50);
    {
        const juce::Image::BitmapData data (source, juce::Image::BitmapData::readWrite);
        // Red 2x reaches 198 and green 4y reaches 196, so neither wraps.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                data.setPixelColour (x, y, juce::Colour ((juce::uint8) (2 * x), (juce::uint8) (4 * y), (juce::uint8) 0));
    }

    const auto result = Resampler::resample (source, 50, 100);
    ASSERT_EQ (result.getBounds(), juce::Rectangle<int> (50, 100));

    for (int y = 0; y < 100; ++y)
    {
        for (int x = 0; x < 50; ++x)
        {
            const auto pixel = result.getPixelAt (x, y);
            // The same mapping as the plan's centre: x = 10 gives sourceX 20.5 and red near 41; y
            // = 10 gives sourceY 4.75 and green near 19.
            const auto sourceX = (static_cast<float> (x) + 0.5f) * 2.0f - 0.5f;
            const auto sourceY = (static_cast<float> (y) + 0.5f) * 0.5f - 0.5f;

            // Away from the edges, where the kernel is whole and a ramp passes through it intact.
            if (x >= 3 && x < 47)
            {
                // For x from 3 to 46 the radius-6 window spans at most source 0 to 99, so no tap
                // is cut.
                EXPECT_NEAR (pixel.getRed(), 2.0f * sourceX, 1.5f) << "at " << x << ", " << y;
            }

            if (y >= 6 && y < 94)
            {
                // For y from 6 to 93 the only taps the radius-3 window loses at the edges carry
                // weight zero.
                EXPECT_NEAR (pixel.getGreen(), 4.0f * sourceY, 1.5f) << "at " << x << ", " << y;
            }

            // The source is opaque, so every output pixel must be too.
            EXPECT_EQ (pixel.getAlpha(), 255);
        }
    }
}

//==============================================================================
TEST (ResamplerExactness, MatchesThePlainFilterBitForBit)
{
    struct Case
    {
        const char* name;
        juce::Image source;
        int width, height;
    };

    // Sizes cover enlarging, shrinking, one-pixel rows and columns in and out, one axis kept, RGB
    // and single-channel sources, and a 256-wide picture of every alpha with every component value
    // enlarged tenfold along x.
    const Case cases[] = {
        { "enlarge", noise (juce::Image::ARGB, 37, 23, 1), 101, 67 },
        { "shrink", noise (juce::Image::ARGB, 37, 23, 2), 13, 7 },
        { "shrink by 3.3", noise (juce::Image::ARGB, 200, 150, 3), 61, 45 },
        { "wide, short", noise (juce::Image::ARGB, 37, 23, 4), 80, 9 },
        { "to one column", noise (juce::Image::ARGB, 37, 23, 5), 1, 40 },
        { "to one row", noise (juce::Image::ARGB, 37, 23, 6), 50, 1 },
        { "to one pixel", noise (juce::Image::ARGB, 37, 23, 7), 1, 1 },
        { "from one column", noise (juce::Image::ARGB, 1, 31, 8), 5, 9 },
        { "from one row", noise (juce::Image::ARGB, 29, 1, 9), 7, 3 },
        { "same width, new height", noise (juce::Image::ARGB, 37, 23, 10), 37, 60 },
        { "same height, new width", noise (juce::Image::ARGB, 37, 23, 11), 18, 23 },
        { "odd widths for the tail", noise (juce::Image::ARGB, 43, 41, 12), 83, 11 },
        { "RGB", noise (juce::Image::RGB, 40, 30, 13), 17, 55 },
        { "single channel", noise (juce::Image::SingleChannel, 40, 30, 14), 90, 11 },
        { "every alpha and component", everyAlphaAndComponent(), 2560, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both resamplers get the same source; sameBytes names the first pixel where they differ.
        const auto expected = referenceResample (c.source, c.width, c.height);
        const auto actual = Resampler::resample (c.source, c.width, c.height);

        ASSERT_TRUE (actual.isValid());
        // Every source format comes back as ARGB when the size changes.
        EXPECT_EQ (actual.getFormat(), juce::Image::ARGB);
        EXPECT_TRUE (sameBytes (expected, actual));
    }
}
