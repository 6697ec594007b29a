// SPDX-License-Identifier: AGPL-3.0-or-later
// The committed artwork and font, checked through the accessors the editor uses. The drawing code
// relies on these properties (sizes, transparent and opaque radii, the well's place, the pointer
// frames' layout and angles), so a regenerated picture that breaks one must fail here.
#include "gfx/Art.h"
#include "BinaryData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Accessor = const juce::Image& (*) ();

// One row per embedded picture: the accessor the editor calls, the raw bytes and byte count from
// BinaryData, and the pixel size that both the PNG header and the decoded image must show. The raw
// bytes let the header be checked without decoding.
struct PictureCase
{
    const char* name;
    Accessor accessor;
    const char* data;
    int size;
    int width, height;
};

// The pointer strip is 46 wide and 1242 tall, which is 27 square frames of 46 stacked top to
// bottom. The pointer-strip test relies on that count.
const PictureCase pictures[] = {
    { "background", kronvald::Art::background, BinaryData::background_png, BinaryData::background_pngSize, 1350, 1633 },
    { "ringBg", kronvald::Art::ringBg, BinaryData::ring_bg_png, BinaryData::ring_bg_pngSize, 725, 725 },
    { "ringActive", kronvald::Art::ringActive, BinaryData::ring_active_png, BinaryData::ring_active_pngSize, 725, 725 },
    { "lens", kronvald::Art::lens, BinaryData::lens_png, BinaryData::lens_pngSize, 594, 594 },
    { "ringPtr", kronvald::Art::ringPtr, BinaryData::ring_ptr_png, BinaryData::ring_ptr_pngSize, 46, 1242 },
    { "drop", kronvald::Art::drop, BinaryData::drop_png, BinaryData::drop_pngSize, 34, 33 },
};

// Gives each parameterised test the picture's name as its suffix, and prints the name rather than
// a byte dump when an assertion fails.
std::string caseName (const testing::TestParamInfo<PictureCase>& info) { return info.param.name; }
void PrintTo (const PictureCase& c, std::ostream* os) { *os << c.name; }

// Rec. 601 weights on 0..255 channels. The weights sum to one, so pure white gives 255 and every
// brightness threshold below is on that 0..255 scale.
float luminance (juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

// PNG stores IHDR fields most significant byte first. The bytes are read as unsigned so a high
// byte does not sign-extend: bytes 00 00 05 46 give 1350.
juce::uint32 bigEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const juce::uint8*> (p);
    return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
}

// Distance from the picture's centre to the centre of pixel (x, y).
float radiusOf (const juce::Image& image, int x, int y)
{
    // Measured from pixel centres. In a 725-wide picture the centre is 362.5, so pixel 362 lies at
    // offset 0 on that axis.
    return std::hypot ((float) x + 0.5f - 0.5f * (float) image.getWidth(), (float) y + 0.5f - 0.5f * (float) image.getHeight());
}

// Runs `check` over every pixel and reports the count of failures with the first one, so a
// broken picture gives one readable line instead of a flood.
testing::AssertionResult everyPixel (const juce::Image& image, const std::function<bool (int, int, juce::Colour)>& check)
{
    // A read-only view, so the cached image the editor shares is never marked as changed.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int failures = 0, firstX = -1, firstY = -1;
    juce::Colour first;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            // The post-increment makes only the first failing pixel record its place and colour.
            // Later failures are only counted.
            if (! check (x, y, c) && failures++ == 0)
            {
                firstX = x;
                firstY = y;
                first = c;
            }
        }
    // When nothing fails, firstX and firstY stay at -1 and are never printed.
    if (failures == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << failures << " pixels fail, first at (" << firstX << ", " << firstY
                                       << ") radius " << radiusOf (image, firstX, firstY) << " ARGB "
                                       << first.toDisplayString (true);
}

//==============================================================================
class AssetsPicture : public testing::TestWithParam<PictureCase>
{
};

// 33 bytes are the 8-byte signature plus a whole IHDR chunk (length, type, 13 data bytes, CRC).
// Demanding more keeps every read up to offset 28 inside the data before memcmp touches it.
TEST_P (AssetsPicture, EmbeddedFileIsAnEightBitRgbaNonInterlacedPng)
{
    const auto& p = GetParam();
    ASSERT_GT (p.size, 33);
    EXPECT_EQ (0, std::memcmp (p.data, "\x89PNG\r\n\x1a\n", 8));
    // After the signature come the chunk length (offsets 8..11) and then the type, so IHDR must be
    // the first chunk. Width, height, bit depth, colour type and interlace follow at offsets 16,
    // 20, 24, 25 and 28.
    EXPECT_EQ (0, std::memcmp (p.data + 12, "IHDR", 4));
    EXPECT_EQ ((juce::uint32) p.width, bigEndian32 (p.data + 16));
    EXPECT_EQ ((juce::uint32) p.height, bigEndian32 (p.data + 20));
    EXPECT_EQ (8, (int) p.data[24]) << "bit depth";
    EXPECT_EQ (6, (int) p.data[25]) << "colour type (RGBA)";
    EXPECT_EQ (0, (int) p.data[28]) << "interlace method";
}

TEST_P (AssetsPicture, DecodesOnceWithAlphaAtItsSize)
{
    const auto& p = GetParam();
    // The accessor returns a reference, so taking its address below checks whether one cached
    // object is handed out.
    const auto& image = p.accessor();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (p.width, image.getWidth());
    EXPECT_EQ (p.height, image.getHeight());
    EXPECT_TRUE (image.hasAlphaChannel());
    EXPECT_EQ (juce::Image::ARGB, image.getFormat());

    // A second call hands back the same decoded pixels, not a fresh decode or a copy.
    const auto& again = p.accessor();
    EXPECT_EQ (&image, &again);
    const juce::Image::BitmapData first (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (again, juce::Image::BitmapData::readOnly);
    // Equal pixel pointers show that both references share one pixel store, not two images that
    // merely compare equal.
    EXPECT_EQ (first.data, second.data);
}

// Makes one instance of each test per row of the table, six in all.
INSTANTIATE_TEST_SUITE_P (Assets, AssetsPicture, testing::ValuesIn (pictures), caseName);

//==============================================================================
// Alpha by radius for the round pictures: bands of the radius (pixel centres) and the alpha range
// every pixel in that band must have. The gaps between bands are the soft edges, left free.
struct AlphaBand
{
    // Radii in pixels from the picture's centre, inclusive at both ends. The alpha limits are
    // inclusive on the 0..255 scale.
    float from, to;
    int minAlpha, maxAlpha;
};

struct RadialCase
{
    const char* name;
    Accessor accessor;
    std::vector<AlphaBand> bands;
};

std::string radialCaseName (const testing::TestParamInfo<RadialCase>& info) { return info.param.name; }
void PrintTo (const RadialCase& c, std::ostream* os) { *os << c.name; }

class AssetsRadialAlpha : public testing::TestWithParam<RadialCase>
{
};

TEST_P (AssetsRadialAlpha, AlphaFollowsTheRadii)
{
    const auto& image = GetParam().accessor();
    ASSERT_TRUE (image.isValid());
    // Each band gets its own pass, so a failure reports its own count under the band's trace.
    for (const auto& band : GetParam().bands)
    {
        SCOPED_TRACE (testing::Message() << "radius " << band.from << ".." << band.to);
        EXPECT_TRUE (everyPixel (image, [&] (int x, int y, juce::Colour c) {
            const auto r = radiusOf (image, x, y);
            // A pixel outside the band passes whatever its alpha, so only the band's own pixels
            // are constrained.
            return r < band.from || r > band.to || (c.getAlpha() >= band.minAlpha && c.getAlpha() <= band.maxAlpha);
        }));
    }
}

// For ringBg, clear inside 276.5, opaque from 283.5 to 354, and clear beyond 359. The upper bound
// of 1000 passes every corner, since a 725-square picture's corner is about 512.6 from its centre.
INSTANTIATE_TEST_SUITE_P (Assets, AssetsRadialAlpha, testing::Values (RadialCase { "ringBg", kronvald::Art::ringBg, { { 0.0f, 276.5f, 0, 0 }, { 283.5f, 354.0f, 255, 255 }, { 359.0f, 1000.0f, 0, 0 } } },
                                                                      // The turning ring is composited at a fixed strength: exactly 115 on the band, no soft edge.
                                                                      RadialCase { "ringActive", kronvald::Art::ringActive, { { 0.0f, 277.0f, 0, 0 }, { 283.0f, 354.0f, 115, 115 }, { 359.0f, 1000.0f, 0, 0 } } }, RadialCase { "lens", kronvald::Art::lens, { { 0.0f, 291.5f, 255, 255 }, { 297.5f, 1000.0f, 0, 0 } } }),
                          radialCaseName);

TEST (AssetsRingActive, HoldsOnlyTwoAlphasAndBrightensOutwards)
{
    const auto& image = kronvald::Art::ringActive();
    ASSERT_TRUE (image.isValid());
    // Checked over the whole picture, so not even the band's edges may hold an intermediate alpha.
    EXPECT_TRUE (everyPixel (image, [] (int, int, juce::Colour c) { return c.getAlpha() == 0 || c.getAlpha() == 115; }));

    double inner = 0.0, outer = 0.0;
    int innerCount = 0, outerCount = 0;
    // Used only to visit every pixel: the check always passes and the result is discarded, leaving
    // just the two luminance sums.
    everyPixel (image, [&] (int x, int y, juce::Colour c) {
        const auto r = radiusOf (image, x, y);
        if (r > 295.0f && r < 305.0f)
        {
            inner += luminance (c);
            ++innerCount;
        }
        if (r > 335.0f && r < 345.0f)
        {
            outer += luminance (c);
            ++outerCount;
        }
        return true;
    });
    ASSERT_GT (innerCount, 0);
    ASSERT_GT (outerCount, 0);
    // The mean brightness near radius 340 must beat that near radius 300 by more than 4 on the
    // 0..255 scale.
    EXPECT_GT (outer / outerCount, inner / innerCount + 4.0);
}

//==============================================================================
TEST (AssetsBackground, WellIsPureBlackToItsRimAndCentredWhereTheKnobSits)
{
    const auto& image = kronvald::Art::background();
    ASSERT_TRUE (image.isValid());
    // The well's centre in the background's pixel coordinates, matched to pixel centres through
    // the +0.5 below.
    const juce::Point<float> centre { 673.5f, 896.5f };
    const auto radiusFromWell = [&] (int x, int y) { return centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }); };

    EXPECT_TRUE (everyPixel (image, [&] (int x, int y, juce::Colour c) {
        // Inside radius 385 every pixel must be exactly opaque black. Between 385 and 392 the edge
        // is left free.
        return radiusFromWell (x, y) > 385.0f || c.getARGB() == 0xff000000;
    })) << "inside the well";

    // The brass rim must read against the black, all the way round.
    EXPECT_TRUE (everyPixel (image, [&] (int x, int y, juce::Colour c) {
        const auto r = radiusFromWell (x, y);
        return r < 392.0f || r > 396.0f || luminance (c) > 40.0f;
    })) << "on the rim";

    // Walk outwards to the first pixel that is not black: opposite directions must agree on a
    // diameter of 780 and a centre within a pixel.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Steps out along one ray in quarter-pixel steps from radius 300 and returns the first radius
    // whose colour bits are not zero, ignoring alpha. If none is found it returns 0, which then
    // fails the diameter check.
    const auto edge = [&] (float angle) {
        for (float r = 300.0f; r < 420.0f; r += 0.25f)
        {
            const auto x = (int) std::floor (centre.x + r * std::cos (angle));
            const auto y = (int) std::floor (centre.y + r * std::sin (angle));
            if ((data.getPixelColour (x, y).getARGB() & 0x00ffffff) != 0)
                return r;
        }
        return 0.0f;
    };
    // Eight directions from 0 to 157.5 degrees, each paired with its opposite, probe sixteen rays.
    // A sum near 780 is a radius near 390, which lies between the black well and the rim.
    for (int k = 0; k < 8; ++k)
    {
        const auto angle = juce::MathConstants<float>::pi * (float) k / 8.0f;
        const auto a = edge (angle), b = edge (angle + juce::MathConstants<float>::pi);
        SCOPED_TRACE (testing::Message() << "direction " << k * 22.5 << " degrees");
        EXPECT_NEAR (780.0f, a + b, 2.5f);
        EXPECT_NEAR (a, b, 1.5f);
    }
}

TEST (AssetsBackground, OpaqueButForItsOutermostPixels)
{
    const auto& image = kronvald::Art::background();
    ASSERT_TRUE (image.isValid());
    const auto w = image.getWidth(), h = image.getHeight();
    EXPECT_TRUE (everyPixel (image, [&] (int x, int y, juce::Colour c) {
        // The pixel's distance in pixels to the nearest picture edge. For example, (0, 500) and
        // (1349, 1632) are both ring 0.
        const auto ring = std::min ({ x, y, w - 1 - x, h - 1 - y });
        if (ring == 0)
            return c.getAlpha() >= 228 && c.getAlpha() <= 241;
        if (ring == 1)
            return c.getAlpha() >= 228;
        return c.getAlpha() == 255;
    }));
}

TEST (AssetsBackground, LeatherIsTheDarkWarmPanelColour)
{
    const auto& image = kronvald::Art::background();
    ASSERT_TRUE (image.isValid());
    // Two strips of bare leather beside the well, clear of text, emblem and dots.
    double sum[3] = {};
    int count = 0;
    // The strips cover x 60..259 and 1090..1289 over y 560..1239. The sums average over both
    // together.
    everyPixel (image, [&] (int x, int y, juce::Colour c) {
        if (y >= 560 && y < 1240 && ((x >= 60 && x < 260) || (x >= 1090 && x < 1290)))
        {
            sum[0] += c.getRed();
            sum[1] += c.getGreen();
            sum[2] += c.getBlue();
            ++count;
        }
        return true;
    });
    ASSERT_GT (count, 0);
    // Each mean channel must be within 6 of 33, 31 and 29 respectively.
    EXPECT_NEAR (0x21, sum[0] / count, 6.0);
    EXPECT_NEAR (0x1f, sum[1] / count, 6.0);
    EXPECT_NEAR (0x1d, sum[2] / count, 6.0);
    EXPECT_GT (sum[0], sum[2]) << "warm, not grey or blue";
}

//==============================================================================
// Moments of a weight over a pointer frame: centroid and principal-axis angle, the latter in
// degrees from straight up, clockwise, modulo 180.
struct Moments
{
    // Centroid in frame pixels, axis angle in degrees within -90..90, and elongation as the ratio
    // of the larger to the smaller principal moment: 1 for a round blob, large for a thin bar.
    float cx = 0, cy = 0, angle = 0, elongation = 0;
};

// Frame i takes rows i*46 to i*46+45 of the strip. The first pass finds the weighted mass and
// centroid, and the second the central second moments about that centroid.
Moments momentsOf (const juce::Image::BitmapData& strip, int frame, const std::function<float (juce::Colour)>& weight)
{
    constexpr int side = 46;
    double m = 0, sx = 0, sy = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto w = (double) weight (strip.getPixelColour (x, frame * side + y));
            m += w;
            sx += w * (x + 0.5);
            sy += w * (y + 0.5);
        }
    Moments result;
    // A frame with no weight returns all zeros. That fails the centroid check at 23 rather than
    // dividing by zero.
    if (m <= 0.0)
        return result;
    const auto cx = sx / m, cy = sy / m;
    double xx = 0, yy = 0, xy = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto w = (double) weight (strip.getPixelColour (x, frame * side + y));
            const auto dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            xx += w * dx * dx;
            yy += w * dy * dy;
            xy += w * dx * dy;
        }
    // Half the atan2 gives the major axis in -90..90 degrees from +x. Because image y grows
    // downwards, positive angles turn clockwise.
    const auto fromRight = 0.5 * std::atan2 (2.0 * xy, xx - yy); // clockwise from +x, y down
    const auto spread = std::sqrt ((xx - yy) * (xx - yy) + 4.0 * xy * xy);
    result.cx = (float) cx;
    result.cy = (float) cy;
    // Adding 90 measures from straight up. A vertical bar has yy > xx and xy = 0, so atan2 gives
    // pi, the sum is 180, and the remainder folds it to 0.
    result.angle = (float) std::remainder (juce::radiansToDegrees (fromRight) + 90.0, 180.0);
    // The principal moments are (xx + yy ± spread) / 2, so their ratio drops the halves. The floor
    // keeps a perfectly thin line from dividing by zero.
    result.elongation = (float) ((xx + yy + spread) / std::max (1.0e-9, xx + yy - spread));
    return result;
}

// Opaque pixels of one frame that hang together with the frame's first opaque pixel.
int connectedOpaque (const juce::Image::BitmapData& strip, int frame, int& opaque)
{
    constexpr int side = 46;
    std::vector<int> seen (side * side, 0), stack;
    opaque = 0;
    for (int i = 0; i < side * side; ++i)
        if (strip.getPixelColour (i % side, frame * side + i / side).getAlpha() > 128)
        {
            seen[(size_t) i] = 1;
            if (opaque++ == 0)
                stack.push_back (i);
        }
    int reached = 0;
    while (! stack.empty())
    {
        const auto i = stack.back();
        stack.pop_back();
        // The stack can hold clear pixels, duplicates and pixels already reached. Only unreached
        // opaque ones are counted.
        if (seen[(size_t) i] != 1)
            continue;
        seen[(size_t) i] = 2;
        ++reached;
        const auto x = i % side, y = i / side;
        // The bounds checks keep the fill inside the 46-square frame, so it never wraps to another
        // row or runs into the next frame.
        if (x > 0)
            stack.push_back (i - 1);
        if (x < side - 1)
            stack.push_back (i + 1);
        if (y > 0)
            stack.push_back (i - side);
        if (y < side - 1)
            stack.push_back (i + side);
    }
    return reached;
}

TEST (AssetsPointerStrip, EachFrameHoldsOneCentredBarAtItsAngle)
{
    const auto& strip = kronvald::Art::ringPtr();
    ASSERT_TRUE (strip.isValid());
    ASSERT_EQ (0, strip.getHeight() % 27);
    ASSERT_EQ (46, strip.getHeight() / 27);
    const juce::Image::BitmapData data (strip, juce::Image::BitmapData::readOnly);

    const auto alpha = [] (juce::Colour c) { return c.getFloatAlpha(); };
    // Light, opaque pixels: the brass bar alone, without its dark groove or the half-clear lip.
    // A plain mask rather than a brightness weight, so the lamp's lit end does not pull on it.
    const auto brass = [] (juce::Colour c) { return c.getAlpha() > 230 && luminance (c) > 60.0f ? 1.0f : 0.0f; };

    for (int i = 0; i < 27; ++i)
    {
        SCOPED_TRACE (testing::Message() << "frame " << i);
        // Frame 0 points at -130 degrees, frame 13 straight up and frame 26 at +130, in steps of
        // 10.
        const auto expected = (float) (i * 10 - 130);
        // Alpha weighs the whole pointer, while the brass mask weighs the bar alone. Both must
        // agree on the centre and the angle.
        for (const auto& weight : { std::function<float (juce::Colour)> (alpha), std::function<float (juce::Colour)> (brass) })
        {
            const auto m = momentsOf (data, i, weight);
            EXPECT_NEAR (23.0f, m.cx, 1.0f);
            EXPECT_NEAR (23.0f, m.cy, 1.0f);
            EXPECT_GT (m.elongation, 3.0f) << "a bar, not a blob";
            // The axis has no head, so the difference is folded modulo 180. At frame 0, a measured
            // 50 against an expected -130 differs by 180 and counts as 0.
            EXPECT_NEAR (0.0f, std::remainder (m.angle - expected, 180.0f), 3.0f) << "axis at " << m.angle;
        }

        int opaque = 0;
        // Equal counts mean that every opaque pixel was reached from the first, so the pointer is
        // one piece.
        EXPECT_EQ (connectedOpaque (data, i, opaque), opaque) << "one piece";
        EXPECT_GT (opaque, 100);

        // Nothing reaches the frame's edge, or it would show as a sliver of the next frame.
        for (int k = 0; k < 46; ++k)
            for (const auto& [x, y] : { std::pair { k, 0 }, std::pair { k, 45 }, std::pair { 0, k }, std::pair { 45, k } })
                ASSERT_LT (data.getPixelColour (x, i * 46 + y).getAlpha(), 16) << "at (" << x << ", " << y << ")";
    }
}

//==============================================================================
TEST (AssetsDrop, BlackHoleWithBrownRimShadowUpRightAndLipDownLeft)
{
    const auto& drop = kronvald::Art::drop();
    ASSERT_TRUE (drop.isValid());
    const juce::Image::BitmapData data (drop, juce::Image::BitmapData::readOnly);
    // Offsets from the drop's centre at (17, 16.5) in its 34 by 33 picture, floored to the pixel
    // they fall in.
    const auto at = [&] (float dx, float dy) { return data.getPixelColour ((int) std::floor (17.0f + dx), (int) std::floor (16.5f + dy)); };

    for (const auto& corner : { data.getPixelColour (0, 0), data.getPixelColour (33, 0), data.getPixelColour (0, 32), data.getPixelColour (33, 32) })
        EXPECT_EQ (0, corner.getAlpha());
    EXPECT_EQ (0xff000000u, at (0.0f, 0.0f).getARGB());

    // The hole's dark, opaque core across the middle row and column: about 26 px with the rim.
    int across = 0, down = 0;
    // Counts dark, opaque pixels along row 16 and column 17, through the centre.
    for (int k = 0; k < 34; ++k)
        across += (data.getPixelColour (k, 16).getAlpha() > 200 && luminance (data.getPixelColour (k, 16)) < 30.0f) ? 1 : 0;
    for (int k = 0; k < 33; ++k)
        down += (data.getPixelColour (17, k).getAlpha() > 200 && luminance (data.getPixelColour (17, k)) < 30.0f) ? 1 : 0;
    EXPECT_GE (across, 20);
    EXPECT_LE (across, 26);
    EXPECT_GE (down, 20);
    EXPECT_LE (down, 26);

    // One over root two. With it, a radius of 12.4 along the down-left diagonal is about 8.77
    // pixels on each axis, y growing downwards.
    const auto diagonal = 0.70710678f;
    const auto rim = at (-12.4f * diagonal, 12.4f * diagonal);
    EXPECT_EQ (255, rim.getAlpha());
    EXPECT_GT (rim.getRed(), rim.getBlue() + 20) << "brownish rim";

    // At radius 14.5, the up-right side must be dark and fairly opaque, and the down-left side
    // bright.
    const auto upRight = at (14.5f * diagonal, -14.5f * diagonal), downLeft = at (-14.5f * diagonal, 14.5f * diagonal);
    EXPECT_GT (upRight.getAlpha(), 80) << "shadow";
    EXPECT_LT (luminance (upRight), 30.0f) << "shadow";
    EXPECT_GT (downLeft.getAlpha(), 60) << "lip";
    EXPECT_GT (luminance (downLeft), 100.0f) << "lip";
}

//==============================================================================
TEST (AssetsFont, EmbeddedTypefaceDrawsTheKnobsCharacters)
{
    const auto face = kronvald::Art::typeface();
    ASSERT_NE (nullptr, face);
    // The same pointer on a second call shows that the typeface is created once and then shared.
    EXPECT_EQ (face.get(), kronvald::Art::typeface().get()) << "created once";
    EXPECT_EQ (juce::String ("Black Ops One"), face->getName());
    // Ascender 1871 and descender 689 font units: a fallback face would have other proportions.
    const juce::Font font (juce::FontOptions().withTypeface (face).withHeight (100.0f));
    // The face's units per em here, 2560, equal ascender plus descender (1871 + 689). So the
    // ascent should be about 0.731 of the font's height.
    EXPECT_NEAR (1871.0f / 2560.0f, font.getAscent() / font.getHeight(), 0.01f);

    // Every character the knob draws: the digits and the letters of MIX.
    for (const auto character : juce::String ("0123456789MIX"))
    {
        SCOPED_TRACE (testing::Message() << "character " << juce::String::charToString (character));
        const auto glyph = face->getNominalGlyphForCodepoint (character);
        ASSERT_TRUE (glyph.has_value());
        // Glyph 0 is the font's missing-glyph box, so a character the face lacks would map to it.
        EXPECT_NE (0u, *glyph) << "not the missing-glyph box";

        juce::Path outline;
        face->getOutlineForGlyph (juce::TypefaceMetricsKind::portable, (int) *glyph, outline);
        EXPECT_FALSE (outline.isEmpty());
        EXPECT_GT (outline.getBounds().getWidth(), 0.0f);
        EXPECT_GT (outline.getBounds().getHeight(), 0.0f);

        // Lays the character out through the Font as drawing code does, checking that text
        // rendering and not just the typeface yields an outline.
        juce::GlyphArrangement line;
        line.addLineOfText (font, juce::String::charToString (character), 0.0f, 0.0f);
        juce::Path drawn;
        line.createPath (drawn);
        EXPECT_GT (juce::GlyphArrangement::getStringWidth (font, juce::String::charToString (character)), 0.0f);
        EXPECT_FALSE (drawn.getBounds().isEmpty());
    }
}
} // namespace
