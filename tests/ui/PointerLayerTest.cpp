// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/Probe.h"
#include "ui/PointerFrames.h"
#include "ui/PointerLayer.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::PointerLayer;

namespace
{
// Knob positions on the design's travel, as angles: 0 is 130 degrees left of the top, 1 as far right.
float angleAt (float pos) { return pos * 260.0f - 130.0f; }
} // namespace

TEST (PointerPlan, FramesResidualsAndOpacities)
{
    struct Row
    {
        float pos;
        int first;
        float firstResidual;
        int second;
        float secondResidual;
        float secondOpacity;
    };
    // The design's travel gives 13 frames 10 degrees apart plus frame 0: frame i sits at i * 10 -
    // 130 degrees, so 0.52 is 5.2 degrees, 5.2 past frame 13 (0 degrees) and 4.8 short of frame
    // 14, and the second frame's opacity is that 5.2 out of 10. Outside the travel the nearest end
    // frame is kept with the whole overshoot as its residual.
    const Row rows[] = {
        { 0.0f, 0, 0.0f, 1, -10.0f, 0.0f },
        { 0.5f, 13, 0.0f, 14, -10.0f, 0.0f },
        { 0.52f, 13, 5.2f, 14, -4.8f, 0.52f },
        { 1.0f, 26, 0.0f, 26, 0.0f, 0.0f },
        { -0.1f, 0, -26.0f, 1, -36.0f, 0.0f },
        { 1.1f, 26, 26.0f, 26, 26.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        const auto plan = PointerLayer::plan (angleAt (r.pos));
        EXPECT_EQ (plan.frames[0].index, r.first) << r.pos;
        EXPECT_NEAR (plan.frames[0].residual, r.firstResidual, 1e-4f) << r.pos;
        // The first frame is always drawn at full opacity; only the second one fades.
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
    // 27 frames, one per index 0 to 26 that the plan can return; the 4 by 4 square spans 6 to 10,
    // so its centroid is the frame's own centre, (8, 8).
    for (int i = 0; i < 27; ++i)
    {
        juce::Image frame (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
        frame.clear ({ 6, 6, 4, 4 }, colour);
        frames.add (frame);
    }
    return frames;
}

// Alpha-weighted mean of pixel centres, so a marker's position is found to a fraction of a pixel;
// a fully transparent image gives (0, 0), which the empty-frames check below relies on.
juce::Point<float> centroid (const juce::Image& image)
{
    double sx = 0, sy = 0, total = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const double a = image.getPixelAt (x, y).getAlpha();
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            total += a;
        }
    return total > 0 ? juce::Point<float> ((float) (sx / total), (float) (sy / total)) : juce::Point<float>();
}
} // namespace

TEST (PointerDrawing, FrameZeroSitsLowerLeftOnTheBarCircle)
{
    PointerLayer pointer;
    pointer.setFrames (markerFrames (juce::Colours::white), 0);
    Canvas canvas (300, 300, 1.0f);
    pointer.drawDirect (canvas.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.0f), 1.0f);
    const auto at = centroid (canvas.image);
    // kOffset[0] is turned into a unit direction, so the marker must land on the bar circle along
    // that direction, within 0.6 pixels of the canvas centre (150, 150) plus barRadius.
    const float len = std::hypot (kronvald::frames::kOffset[0][0], kronvald::frames::kOffset[0][1]);
    EXPECT_NEAR (at.x, 150.0f + kronvald::frames::kOffset[0][0] / len * kronvald::frames::barRadius, 0.6f);
    EXPECT_NEAR (at.y, 150.0f + kronvald::frames::kOffset[0][1] / len * kronvald::frames::barRadius, 0.6f);
    // On a 300 by 300 canvas these two bounds place it in the lower left, independent of the exact
    // offsets.
    EXPECT_LT (at.x, 100.0f);
    EXPECT_GT (at.y, 200.0f);
}

TEST (PointerDrawing, CrossfadeLeavesFullOpacityBehind)
{
    PointerLayer pointer;
    pointer.setFrames (markerFrames (juce::Colours::white), 0);
    Canvas canvas (300, 300, 1.0f);
    canvas.g.setColour (juce::Colours::red);
    pointer.drawDirect (canvas.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.52f), 1.0f);
    canvas.g.setColour (juce::Colours::red);
    canvas.g.fillRect (0, 0, 2, 2);
    // The second frame is drawn at 0.52 opacity, yet a plain red fill afterwards is fully opaque,
    // so drawDirect must leave no reduced opacity on the Graphics.
    EXPECT_EQ (canvas.image.getPixelAt (0, 0).getAlpha(), 255);

    // Both frames show: frame 13 turned 5.2 degrees and frame 14 turned back 4.8, at the same spot.
    const auto at = centroid (canvas.image.getClippedImage ({ 100, 0, 100, 100 }));
    // Frame 13 turned +5.2 and frame 14 turned -4.8 both point 5.2 degrees right of the top, so
    // the centroid of the top-middle patch sits at barRadius * sin(5.2 degrees) right of the
    // centre.
    EXPECT_NEAR (at.x + 100.0f, 150.0f + kronvald::frames::barRadius * std::sin (juce::degreesToRadians (5.2f)), 1.0f);
}

TEST (PointerLayer, CachedPerValueAndDrawnDirectlyWithoutFrames)
{
    PointerLayer pointer;
    // The frame's diagonal, sqrt(2) * 16 = 22.6, rounds to 23; with 8 added the second argument is
    // 31.
    pointer.setFrames (markerFrames (juce::Colours::white), juce::roundToInt (std::sqrt (2.0f) * 16.0f) + 8);
    Canvas first (300, 300, 1.0f);
    pointer.draw (first.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.3f), 1.0f);
    ASSERT_EQ (Probe::renders (pointer), 1);

    Canvas again (300, 300, 1.0f);
    pointer.draw (again.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.3f), 1.0f);
    EXPECT_EQ (Probe::renders (pointer), 1) << "the same value draws the cached picture";
    EXPECT_TRUE (samePixels (first.image, again.image, first.image.getBounds()));
    Canvas direct (300, 300, 1.0f);
    pointer.drawDirect (direct.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.3f), 1.0f);
    // The centroids must agree within 0.6 pixels, so the cached picture is placed where drawDirect
    // would draw.
    EXPECT_LT ((centroid (again.image) - centroid (direct.image)).getDistanceFromOrigin(), 0.6f)
        << "the blitted picture lands where a direct drawing would";

    Canvas moved (300, 300, 1.0f);
    // 0.31 is angle -49.4 against -52 for 0.3, a different value, so the cache is rendered a
    // second time.
    pointer.draw (moved.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.31f), 1.0f);
    EXPECT_EQ (Probe::renders (pointer), 2) << "a new value renders again";

    // With no frames the draw below neither renders nor paints: the image stays transparent, which
    // centroid reports as (0, 0).
    pointer.setFrames ({}, 0);
    Canvas none (300, 300, 1.0f);
    pointer.draw (none.g, { 150.0f, 150.0f }, 1.0f, angleAt (0.8f), 1.0f);
    EXPECT_EQ (Probe::renders (pointer), 2) << "no frames: nothing cached";
    EXPECT_EQ (centroid (none.image), juce::Point<float>());
}
