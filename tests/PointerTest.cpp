/*
 * Checks how the knob's pointer is chosen and drawn from a set of pre-rendered frames. planPointer
 * maps a position to two neighbouring frame indices with rotation residuals and a crossfade
 * opacity. drawIndex draws those frames around a centre point, and drawPointerLayer caches that
 * drawing in indexImage under indexKey. The drawing checks swap in marker frames holding one small
 * opaque square each, then locate the result by its alpha-weighted centroid, so positions are
 * compared without depending on the real artwork.
 */
#include "KronvaldLookAndFeel.h"
#include "PointerFrames.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::KronvaldLookAndFeel;

TEST (PointerPlan, FramesResidualsAndOpacities)
{
    struct Row { float pos; int first; float firstResidual; int second; float secondResidual; float secondOpacity; };
    // For 0.52: 0.52 × 26 = 13.52, so frame 13 turns +5.2 and frame 14 turns back 4.8, ten units
    // per frame, and frame 14 fades in at the fraction 0.52. Outside 0 to 1 the index clamps to 0
    // or 26 and the whole overshoot goes into the residual: −0.1 gives −2.6 frames, so frame 0
    // turns −26.
    const Row rows[] = {
        { 0.0f, 0, 0.0f, 1, -10.0f, 0.0f },   { 0.5f, 13, 0.0f, 14, -10.0f, 0.0f },
        { 0.52f, 13, 5.2f, 14, -4.8f, 0.52f }, { 1.0f, 26, 0.0f, 26, 0.0f, 0.0f },
        { -0.1f, 0, -26.0f, 1, -36.0f, 0.0f }, { 1.1f, 26, 26.0f, 26, 26.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        const auto plan = KronvaldLookAndFeel::planPointer (r.pos);
        EXPECT_EQ (plan.frames[0].index, r.first) << r.pos;
        EXPECT_NEAR (plan.frames[0].residual, r.firstResidual, 1e-4f) << r.pos;
        // In every row the first frame is drawn at full opacity; only the second fades.
        EXPECT_EQ (plan.frames[0].opacity, 1.0f);
        EXPECT_EQ (plan.frames[1].index, r.second) << r.pos;
        EXPECT_NEAR (plan.frames[1].residual, r.secondResidual, 1e-4f) << r.pos;
        EXPECT_NEAR (plan.frames[1].opacity, r.secondOpacity, 1e-4f) << r.pos;
    }
}

namespace
{
// Frames that are easy to find: a small opaque square in the middle of each.
juce::Array<juce::Image> markerFrames (juce::Colour colour)
{
    juce::Array<juce::Image> frames;
    for (int i = 0; i < 27; ++i)
    {
        juce::Image frame (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
        // Each frame is cleared to transparent, so its only alpha is the 4 by 4 square at 6 to 9,
        // whose centre is the frame's centre (8, 8).
        frame.clear ({ 6, 6, 4, 4 }, colour);
        frames.add (frame);
    }
    return frames;
}

juce::Point<float> centroid (const juce::Image& image)
{
    double sx = 0, sy = 0, total = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Each pixel is weighted by its alpha and placed at its centre, hence the half-pixel
            // offsets.
            const double a = image.getPixelAt (x, y).getAlpha();
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            total += a;
        }
    // A fully transparent image has no centroid and yields the origin, which the no-frames case
    // relies on.
    return total > 0 ? juce::Point<float> ((float) (sx / total), (float) (sy / total)) : juce::Point<float>();
}
} // namespace

TEST (PointerDrawing, FrameZeroSitsLowerLeftOnTheBarCircle)
{
    KronvaldLookAndFeel laf;
    laf.pointerFrames = markerFrames (juce::Colours::white);
    Canvas canvas (300, 300, 1.0f);
    // Position 0 at full opacity and unit scale plans frame 0 with no residual and an invisible
    // second frame.
    laf.drawIndex (canvas.g, { 150.0f, 150.0f }, 1.0f, 0.0f, 1.0f);
    const auto at = centroid (canvas.image);
    const float len = std::hypot (kronvald::frames::kOffset[0][0], kronvald::frames::kOffset[0][1]);
    // The marker must land 107.75887 from the centre, along the direction of frame 0's kOffset.
    EXPECT_NEAR (at.x, 150.0f + kronvald::frames::kOffset[0][0] / len * 107.75887f, 0.6f);
    EXPECT_NEAR (at.y, 150.0f + kronvald::frames::kOffset[0][1] / len * 107.75887f, 0.6f);
    EXPECT_LT (at.x, 100.0f);
    EXPECT_GT (at.y, 200.0f);
}

TEST (PointerDrawing, CrossfadeLeavesFullOpacityBehind)
{
    KronvaldLookAndFeel laf;
    laf.pointerFrames = markerFrames (juce::Colours::white);
    Canvas canvas (300, 300, 1.0f);
    canvas.g.setColour (juce::Colours::red);
    laf.drawIndex (canvas.g, { 150.0f, 150.0f }, 1.0f, 0.52f, 1.0f);
    // The colour is set again before the red fill; that fill coming out fully opaque shows
    // drawIndex left no reduced opacity on the graphics context.
    canvas.g.setColour (juce::Colours::red);
    canvas.g.fillRect (0, 0, 2, 2);
    EXPECT_EQ (canvas.image.getPixelAt (0, 0).getAlpha(), 255);

    // Both frames show: frame 13 turned 5.2 degrees and frame 14 turned back 4.8, at the same spot.
    const auto at = centroid (canvas.image.getClippedImage ({ 100, 0, 100, 100 }));
    // Only the top-middle region is searched. With both frames at the same spot, the centroid's x
    // matches frame 13's 5.2-degree turn, with 0.0174533 converting degrees to radians.
    EXPECT_NEAR (at.x + 100.0f, 150.0f + 107.75887f * std::sin (5.2f * 0.0174533f), 1.0f);
}

TEST (PointerLayer, CachedPerValueAndDrawnDirectlyWithoutFrames)
{
    KronvaldLookAndFeel laf;
    laf.pointerFrames = markerFrames (juce::Colours::white);
    // Room for a 16-pixel frame at any rotation, since its diagonal of 22.6 rounds to 23, plus 8:
    // 31 pixels.
    laf.indexScratchSize = juce::roundToInt (std::sqrt (2.0f) * 16.0f) + 8;
    {
        Canvas canvas (300, 300, 1.0f);
        laf.drawPointerLayer (canvas.g, { 150.0f, 150.0f }, 1.0f, 0.3f, 1.0f);
    }
    const auto cached = laf.indexImage;
    const auto key = laf.indexKey;
    ASSERT_TRUE (cached.isValid());
    // The layer key starts with the value to five decimals.
    EXPECT_TRUE (key.startsWith ("0.30000|"));

    Canvas again (300, 300, 1.0f);
    laf.drawPointerLayer (again.g, { 150.0f, 150.0f }, 1.0f, 0.3f, 1.0f);
    // Drawing the same value again reuses the cached image and key.
    EXPECT_EQ (laf.indexImage, cached);
    EXPECT_EQ (laf.indexKey, key);
    Canvas direct (300, 300, 1.0f);
    laf.drawIndex (direct.g, { 150.0f, 150.0f }, 1.0f, 0.3f, 1.0f);
    EXPECT_LT ((centroid (again.image) - centroid (direct.image)).getDistanceFromOrigin(), 0.6f)
        << "the blitted picture lands where a direct drawing would";

    // With no frames, the layer draws nothing and leaves the previous key in place.
    laf.pointerFrames.clear();
    Canvas none (300, 300, 1.0f);
    laf.drawPointerLayer (none.g, { 150.0f, 150.0f }, 1.0f, 0.8f, 1.0f);
    EXPECT_EQ (laf.indexKey, key) << "no frames: nothing cached";
    EXPECT_EQ (centroid (none.image), juce::Point<float>());
}
