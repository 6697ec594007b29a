// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/Probe.h"
#include "ui/GlowText.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using kronvald::GlowText;
using kronvald::testing::Probe;

namespace
{
// Returns a cleared single-channel software image, which holds one alpha byte per pixel;
// softenAlpha is tested on this form.
juce::Image singleChannel (int w, int h)
{
    return juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
}

// Sums every byte of a single-channel image, which is its total alpha, so a blur that only spreads
// brightness keeps the sum.
int total (const juce::Image& image)
{
    int sum = 0;
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            sum += *d.getPixelPointer (x, y);
    return sum;
}
} // namespace

TEST (GlowText, EmptyTextGivesNothing)
{
    // The style's third value is the glow amount, the fifth argument is the supersampling factor
    // and the sixth is the pixel scale, as the later tests vary them.
    const auto line = GlowText::buildLine ({}, { 20.0f, 0.0f, 1.0f }, 1.0f, 222, 1, 2.0f);
    EXPECT_TRUE (line.image.isNull());
    EXPECT_EQ (line.x, 0.0f);
    EXPECT_EQ (line.y, 0.0f);
}

TEST (GlowText, PictureSizeAndPositionFollowTheBox)
{
    // These exact sizes and offsets pin the layout of "50" at pixel scale 2.
    const auto line = GlowText::buildLine ("50", { 20.0f, 0.0f, 1.0f }, 1.0f, 222, 1, 2.0f);
    ASSERT_TRUE (line.image.isValid());
    EXPECT_EQ (line.image.getWidth(), 397);
    EXPECT_EQ (line.image.getHeight(), 98);
    EXPECT_EQ (line.x, 11.5f);
    EXPECT_EQ (line.y, 86.5f);

    // Letters are drawn and glow around them: some opaque pixels, many partly transparent ones.
    int opaque = 0, glowing = 0;
    for (int y = 0; y < line.image.getHeight(); ++y)
        for (int x = 0; x < line.image.getWidth(); ++x)
        {
            const auto a = line.image.getPixelAt (x, y).getAlpha();
            opaque += a == 255;
            // Alpha 255 counts as letter and 1 to 199 as glow, while values from 200 to 254 count
            // as neither.
            glowing += a > 0 && a < 200;
        }
    EXPECT_GT (opaque, 50);
    EXPECT_GT (glowing, opaque);
}

TEST (GlowText, BlurBoxWidths)
{
    struct Row
    {
        float sigma;
        std::array<int, 3> widths;
    };
    // In the first and third rows the box variances, (w² − 1) / 12 each, add to σ² exactly: 0 +
    // 8/12 + 8/12 = 4/3, and 3 × 48/12 = 12. Every width is odd, so each box has a centre pixel.
    const Row rows[] = { { std::sqrt (4.0f / 3.0f), { 1, 3, 3 } }, { 2.0f, { 3, 3, 5 } }, { std::sqrt (12.0f), { 7, 7, 7 } }, { std::sqrt (116.0f / 3.0f), { 11, 13, 13 } } };
    for (const auto& r : rows)
        EXPECT_EQ (GlowText::blurBoxWidths (r.sigma), r.widths) << r.sigma;
}

TEST (GlowText, BlurKeepsBrightnessAwayFromBordersAndLosesItAtThem)
{
    auto middle = singleChannel (41, 41);
    middle.setPixelAt (20, 20, juce::Colour::fromRGBA (0, 0, 0, 255));
    // A single 255 pixel blurred with sigma 2 keeps its sum within 8 of 255, and its peak drops
    // below 60.
    GlowText::softenAlpha (middle, 2.0f);
    EXPECT_NEAR (total (middle), 255, 8);
    EXPECT_LT (middle.getPixelAt (20, 20).getAlpha(), 60);
    for (int d = 1; d <= 4; ++d) // spreads symmetrically
    {
        EXPECT_EQ (middle.getPixelAt (20 - d, 20).getAlpha(), middle.getPixelAt (20 + d, 20).getAlpha()) << d;
        EXPECT_EQ (middle.getPixelAt (20, 20 - d).getAlpha(), middle.getPixelAt (20, 20 + d).getAlpha()) << d;
    }

    auto corner = singleChannel (41, 41);
    corner.setPixelAt (0, 0, juce::Colour::fromRGBA (0, 0, 0, 255));
    // Next to the corner much of the spread falls outside the image and is lost, so under half of
    // the 255 remains, though some does.
    GlowText::softenAlpha (corner, 2.0f);
    EXPECT_LT (total (corner), 255 / 2);
    EXPECT_GT (total (corner), 0);

    auto untouched = singleChannel (41, 41);
    untouched.setPixelAt (5, 5, juce::Colour::fromRGBA (0, 0, 0, 255));
    // At sigma 0.3 the total stays at exactly 255.
    GlowText::softenAlpha (untouched, 0.3f);
    EXPECT_EQ (total (untouched), 255);
}

TEST (GlowText, GlowCombine)
{
    // Full inputs with amount 1 give 229, not 255, while a zero amount or zero inputs give no
    // mask.
    EXPECT_EQ (GlowText::glowMaskValue (255, 255, 1.0f), 229);
    EXPECT_EQ (GlowText::glowMaskValue (255, 255, 0.0f), 0);
    EXPECT_EQ (GlowText::glowMaskValue (0, 0, 1.0f), 0);

    // With no glow, the picture is the letters alone.
    const auto line = GlowText::buildLine ("MIX", { 20.0f, 0.0f, 0.0f }, 1.0f, 222, 1, 1.0f);
    // The letters are drawn here with the same colour, font, centring and one-line fit. With glow
    // 0, supersampling 1 and pixel scale 1, the built line must match this drawing pixel for
    // pixel.
    juce::Image letters (juce::Image::ARGB, line.image.getWidth(), line.image.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (letters);
        g.setColour (kronvald::colours::litText);
        g.setFont (GlowText::brandFont (20.0f));
        g.drawFittedText ("MIX", 0, 0, letters.getWidth(), letters.getHeight(), juce::Justification::centred, 1, 0.0f);
    }
    int differences = 0;
    for (int y = 0; y < letters.getHeight(); ++y)
        for (int x = 0; x < letters.getWidth(); ++x)
            differences += line.image.getPixelAt (x, y) != letters.getPixelAt (x, y);
    EXPECT_EQ (differences, 0);
}

TEST (GlowText, SupersamplingAveragesBlocks)
{
    juce::Image big (juce::Image::ARGB, 30, 15, true, juce::SoftwareImageType());
    // A fixed seed gives the same pixels on every run.
    juce::Random random (3);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 30; ++x)
            big.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

    const auto small = GlowText::downsampleBlocks (big, 3);
    ASSERT_EQ (small.getWidth(), 10);
    ASSERT_EQ (small.getHeight(), 5);
    const juce::Image::BitmapData in (big, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (small, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            for (int component = 0; component < 4; ++component)
            {
                int sum = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx)
                        sum += in.getPixelPointer (x * 3 + dx, y * 3 + dy)[component];
                // Each byte of the small image is the truncated mean of the matching 3 × 3 block,
                // component by component; a block summing to 1000 gives 111.
                ASSERT_EQ (out.getPixelPointer (x, y)[component], sum / 9) << x << "," << y;
            }

    const auto line3 = GlowText::buildLine ("MIX", { 20.1937f, 42.4067f, 0.45f }, 1.0f, 222, 3, 1.0f);
    const auto line1 = GlowText::buildLine ("MIX", { 20.1937f, 42.4067f, 0.45f }, 1.0f, 222, 1, 1.0f);
    // Supersampling 3 and 1 must agree within a pixel in width and half a pixel in position, so
    // the factor leaves the layout in place.
    EXPECT_NEAR (line3.image.getWidth(), line1.image.getWidth(), 1);
    EXPECT_NEAR (line3.x, line1.x, 0.5f);
    EXPECT_NEAR (line3.y, line1.y, 0.5f);
}

TEST (GlowText, RendersAgainOnlyWhenTextOrDisplayChange)
{
    GlowText text ({ 20.0f, 0.0f, 1.0f });
    struct Row
    {
        const char* text;
        float pixelScale;
        int renders;
    };
    // Repeating a text and scale keeps the render count, while a new text ("51") or a new pixel
    // scale (2) each add one render.
    for (const auto r : { Row { "50", 1.0f, 1 }, Row { "50", 1.0f, 1 }, Row { "51", 1.0f, 2 }, Row { "51", 2.0f, 3 }, Row { "51", 2.0f, 3 } })
    {
        // get returns a reference to the cached line, which must equal what buildLine makes from
        // scratch with the same arguments.
        const auto& line = text.get (r.text, 1.0f, 222, 1, r.pixelScale);
        EXPECT_EQ (Probe::renders (text), r.renders) << r.text << " at " << r.pixelScale;
        const auto fresh = GlowText::buildLine (r.text, { 20.0f, 0.0f, 1.0f }, 1.0f, 222, 1, r.pixelScale);
        EXPECT_EQ (line.image.getWidth(), fresh.image.getWidth());
        EXPECT_EQ (line.x, fresh.x);
        EXPECT_EQ (line.y, fresh.y);
    }
}
