// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/Probe.h"
#include "ui/KronvaldLookAndFeel.h"
#include "ui/Layout.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::KronvaldLookAndFeel;
namespace layout = kronvald::layout;
namespace travel = kronvald::layout::travel;

namespace
{
// The knob's side in the editor, in points: its drawing area on the window's design.
const int side = juce::roundToInt (layout::knob::areaWidth * static_cast<float> (layout::window::width) / layout::window::designWidth);
const int centre = side / 2;

class Knob : public ::testing::Test
{
protected:
    ManualClock clock;
    KronvaldLookAndFeel laf;
    juce::Slider slider;

    void SetUp() override { laf.setClock (clock.function()); }

    juce::Image paint (float value, float pixelScale = 1.0f, int size = side)
    {
        Canvas canvas (size, size, pixelScale);
        laf.drawRotarySlider (canvas.g, 0, 0, size, size, value, travel::startRadians, travel::endRadians, slider);
        return canvas.image;
    }

    // The knob's halos glow in a ring between the lens's rim and the text: the summed alpha of
    // the face there shows how many are lit.
    static int litHaloPixels (const juce::Image& knob, float pixelScale)
    {
        int lit = 0;
        const float c = static_cast<float> (centre) * pixelScale, r = layout::knob::haloRingRadius * (static_cast<float> (side) / layout::knob::areaWidth) * pixelScale;
        for (int i = 0; i < 360; ++i)
        {
            const float a = juce::degreesToRadians ((float) i);
            lit += knob.getPixelAt (juce::roundToInt (c + r * std::cos (a)), juce::roundToInt (c - r * std::sin (a))).getRed();
        }
        return lit;
    }
};
} // namespace

TEST_F (Knob, HalosAndValueTextFollowThePosition)
{
    // The top layer (text and rings) renders on every value change; the face (lens and halos)
    // only when the number of lit halos changes.
    struct Row
    {
        float pos;
        int faceRenders;
    };
    for (const auto r : { Row { 0.0f, 1 }, Row { 0.002f, 1 }, Row { 0.0025f, 2 }, Row { 0.5f, 3 }, Row { 0.505f, 3 }, Row { 1.0f, 4 } })
    {
        clock.now += 1000.0;
        paint (r.pos);
        EXPECT_EQ (Probe::faceRenders (laf), r.faceRenders) << r.pos;
        EXPECT_FALSE (laf.needsRepaint());
    }
    EXPECT_EQ (Probe::topRenders (laf), 6);
}

TEST_F (Knob, ValueTextShowsTheRoundedPercentage)
{
    // The same number draws the same pixels; another number draws others.
    struct Row
    {
        float a, b;
        bool same;
    };
    for (const auto r : { Row { 0.5f, 0.502f, true }, Row { 0.5f, 0.51f, false }, Row { 0.0f, 0.004f, true }, Row { 0.996f, 1.0f, true } })
    {
        KronvaldLookAndFeel fresh;
        const auto textArea = juce::Rectangle<int> (84, 70, 60, 50);
        Canvas first (side, side, 1.0f), second (side, side, 1.0f);
        fresh.drawRotarySlider (first.g, 0, 0, side, side, r.a, travel::startRadians, travel::endRadians, slider);
        KronvaldLookAndFeel other;
        other.drawRotarySlider (second.g, 0, 0, side, side, r.b, travel::startRadians, travel::endRadians, slider);
        EXPECT_EQ (samePixels (first.image, second.image, textArea), r.same) << r.a << " vs " << r.b;
    }
}

TEST_F (Knob, MoreHalosGlowFurtherAlong)
{
    const int none = litHaloPixels (paint (0.0f), 1.0f);
    clock.now += 1000.0;
    const int half = litHaloPixels (paint (0.5f), 1.0f);
    clock.now += 1000.0;
    const int full = litHaloPixels (paint (1.0f), 1.0f);
    EXPECT_LT (none, half);
    EXPECT_LT (half, full);
}

TEST_F (Knob, ValueChangeWithinAHaloStepRendersOnlyTheTopLayer)
{
    paint (0.5f);
    clock.now += 100.0;
    paint (0.505f);
    EXPECT_EQ (Probe::faceRenders (laf), 1) << "the face was not rendered again";
    EXPECT_EQ (Probe::topRenders (laf), 2);

    clock.now += 100.0;
    paint (0.505f); // nothing changed at all
    EXPECT_EQ (Probe::faceRenders (laf), 1);
    EXPECT_EQ (Probe::topRenders (laf), 2);
}

TEST_F (Knob, RendersAreThrottledWhileTheValueMovesFast)
{
    const auto at3 = paint (0.3f); // the very first paint always renders
    clock.now += 5.0;
    const auto held = paint (0.6f);
    EXPECT_TRUE (laf.needsRepaint());
    EXPECT_EQ (Probe::topRenders (laf), 1);
    const auto text = juce::Rectangle<int> (84, 70, 60, 50);
    EXPECT_TRUE (samePixels (held, at3, text)) << "the held-back layer still shows the old value";

    clock.now += 16.0 + 2.0 * 50.0; // past any plausible render cost
    const auto at6 = paint (0.6f);
    EXPECT_FALSE (laf.needsRepaint());
    EXPECT_EQ (Probe::topRenders (laf), 2);
    EXPECT_FALSE (samePixels (at6, at3, text));
}

TEST_F (Knob, EmptyAreaDrawsNothing)
{
    Canvas canvas (10, 10, 1.0f);
    laf.drawRotarySlider (canvas.g, 0, 0, 0, side, 0.5f, travel::startRadians, travel::endRadians, slider);
    laf.drawRotarySlider (canvas.g, 0, 0, side, 0, 0.5f, travel::startRadians, travel::endRadians, slider);
    EXPECT_EQ (Probe::pictures (laf).ringSize, 0);
    EXPECT_EQ (Probe::faceRenders (laf) + Probe::topRenders (laf), 0);
    EXPECT_FALSE (laf.isAnimating());
    EXPECT_TRUE (samePixels (canvas.image, juce::Image (juce::Image::ARGB, 10, 10, true), canvas.image.getBounds()));
}

TEST_F (Knob, AnotherPixelScaleRebuildsEverything)
{
    const auto at1 = paint (0.5f, 1.0f);
    const int ringAt1 = Probe::pictures (laf).ringSize;
    EXPECT_EQ (ringAt1, juce::roundToInt (layout::knob::ringDiameter * (static_cast<float> (side) / layout::knob::areaWidth)));

    clock.now += 1000.0;
    const auto at2 = paint (0.5f, 2.0f);
    EXPECT_EQ (Probe::pictures (laf).ringSize, juce::roundToInt (layout::knob::ringDiameter * (static_cast<float> (side) / layout::knob::areaWidth) * 2.0f));
    EXPECT_EQ (Probe::pictures (laf).ringBg.getWidth(), Probe::pictures (laf).ringSize);
    EXPECT_EQ (Probe::pictures (laf).pointerFrames.size(), layout::knob::pointerFrames);
    EXPECT_EQ (Probe::faceRenders (laf), 2);
    EXPECT_EQ (Probe::topRenders (laf), 2);
    // Drawn at the display's density: the opaque face is about twice as wide in pixels.
    const auto opaqueWidth = [] (const juce::Image& image) {
        int n = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, image.getHeight() / 2).getAlpha() == 255 ? 1 : 0;
        return n;
    };
    EXPECT_NEAR (opaqueWidth (at2), 2 * opaqueWidth (at1), 4);
}

TEST_F (Knob, TheKnobIsDrawnInsideItsArea)
{
    const auto image = paint (0.5f);
    // Opaque face at the centre, transparent corners, something drawn on the ring.
    EXPECT_EQ (image.getPixelAt (centre, centre).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (centre, centre + 104).getAlpha(), 200);
}

TEST_F (Knob, PointerFollowsTheAnglesTheSliderPasses)
{
    // The same position on a travel turned a quarter further puts the pointer elsewhere; the
    // design's travel at its middle points straight up.
    const auto up = paint (0.5f);
    KronvaldLookAndFeel turned;
    Canvas canvas (side, side, 1.0f);
    const float quarter = juce::MathConstants<float>::halfPi;
    turned.drawRotarySlider (canvas.g, 0, 0, side, side, 0.5f, travel::startRadians + quarter, travel::endRadians + quarter, slider);
    const auto top = juce::Rectangle<int> (104, 0, 20, 30), right = juce::Rectangle<int> (198, 104, 30, 20);
    EXPECT_FALSE (samePixels (up, canvas.image, top));
    EXPECT_FALSE (samePixels (up, canvas.image, right));
}
