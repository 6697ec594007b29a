/*
 * Tests the rotary knob drawing of KronvaldLookAndFeel against a manual clock, so every timing
 * decision, whether to render now or defer, depends only on how far each test moves clock.now.
 * Each paint goes through drawRotarySlider, and the tests then read the look-and-feel's cached
 * layers and their keys: faceKey with faceLayer, topKey with topLayer, valueLine and captionLine.
 * The face and top layers are cached separately, so comparing image handles before and after a
 * paint shows which layer was rebuilt.
 */
#include "KronvaldLookAndFeel.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::KronvaldLookAndFeel;

namespace
{
class Knob : public ::testing::Test
{
protected:
    ManualClock clock;
    KronvaldLookAndFeel laf;
    juce::Slider slider;

    // Installed before any paint, so the throttle and render timing read the test's clock rather
    // than real time.
    void SetUp() override { laf.setClock (clock.function()); }

    void paint (float value, float pixelScale = 1.0f, int size = 228)
    {
        Canvas canvas (size, size, pixelScale);
        laf.drawRotarySlider (canvas.g, 0, 0, size, size, value, 0.0f, 0.0f, slider);
    }
};
} // namespace

TEST_F (Knob, HalosAndValueTextFollowThePosition)
{
    struct Row { float pos; const char* halos; const char* text; };
    for (const auto r : { Row { 0.0f, "0", "0" }, Row { 0.002f, "0", "0" }, Row { 0.0025f, "2", "0" },
                          Row { 0.5f, "24", "50" }, Row { 1.0f, "48", "100" } })
    {
        // Moving the clock a whole second each row keeps the throttle from deferring any render,
        // which renderPending being false confirms.
        clock.now += 1000.0;
        paint (r.pos);
        // The part of each key before the first '|' is the halo count and the printed value: 0.002
        // still shows no halo, 0.0025 shows 2, and halfway gives 24 of the 48 at full.
        EXPECT_EQ (laf.faceKey.upToFirstOccurrenceOf ("|", false, false), r.halos) << r.pos;
        EXPECT_EQ (laf.valueLine.key.upToFirstOccurrenceOf ("|", false, false), r.text) << r.pos;
        EXPECT_FALSE (laf.renderPending);
    }
}

TEST_F (Knob, ValueChangeWithinAHaloStepRendersOnlyTheTopLayer)
{
    paint (0.5f);
    // Images are kept as handles, so comparing later handles against these shows whether a layer
    // was rebuilt or reused.
    const auto face = laf.faceLayer, top = laf.topLayer;
    clock.now += 100.0;
    paint (0.505f);
    EXPECT_EQ (laf.faceLayer, face) << "same pixel data: the face was not rendered again";
    EXPECT_NE (laf.topLayer, top);
    // The top key records the value with four decimals before its first '|'.
    EXPECT_TRUE (laf.topKey.startsWith ("0.5050|"));

    const auto renderedTop = laf.topLayer;
    clock.now += 100.0;
    paint (0.505f); // nothing changed at all
    EXPECT_EQ (laf.topLayer, renderedTop);
    EXPECT_EQ (laf.faceLayer, face);
}

TEST_F (Knob, RendersAreThrottledWhileTheValueMovesFast)
{
    paint (0.3f); // the very first paint always renders
    const auto top = laf.topLayer;
    clock.now += 5.0;
    paint (0.6f);
    // Only 5 ms after a render, the new value is held back: it stays pending, and the old top
    // layer and key remain.
    EXPECT_TRUE (laf.renderPending);
    EXPECT_EQ (laf.topLayer, top);
    EXPECT_TRUE (laf.topKey.startsWith ("0.3000|"));

    // The wait is the longer of 16 ms and twice the measured renderCostMs, after which the pending
    // value is drawn.
    clock.now += std::max (16.0, 2.0 * laf.renderCostMs);
    paint (0.6f);
    EXPECT_FALSE (laf.renderPending);
    EXPECT_TRUE (laf.topKey.startsWith ("0.6000|"));
}

TEST_F (Knob, EmptyAreaDrawsNothing)
{
    Canvas canvas (10, 10, 1.0f);
    // A zero width, then a zero height: neither call may build a cache, start a value key or spawn
    // sparks.
    laf.drawRotarySlider (canvas.g, 0, 0, 0, 228, 0.5f, 0.0f, 0.0f, slider);
    laf.drawRotarySlider (canvas.g, 0, 0, 228, 0, 0.5f, 0.0f, 0.0f, slider);
    EXPECT_EQ (laf.cachedRingSize, 0);
    EXPECT_TRUE (laf.faceLayer.isNull());
    EXPECT_TRUE (laf.topKey.isEmpty());
    EXPECT_TRUE (laf.sparks.isEmpty());
}

TEST_F (Knob, AnotherPixelScaleRebuildsEverything)
{
    paint (0.5f, 1.0f);
    const int ringAt1 = laf.cachedRingSize;
    // At scale 1 on a 228-pixel area this is roundToInt (243.8683 × 228 / 253.8683) = roundToInt
    // (219.02) = 219.
    EXPECT_EQ (ringAt1, juce::roundToInt (243.8683f * (228.0f / 253.8683f)));
    EXPECT_EQ (laf.faceLayer.getWidth(), 228);
    const auto captionAt1 = laf.captionLine;

    clock.now += 1000.0;
    paint (0.5f, 2.0f);
    // At scale 2 the same product doubles before rounding, giving 438, and the face image becomes
    // 456 pixels wide.
    EXPECT_EQ (laf.cachedRingSize, juce::roundToInt (243.8683f * (228.0f / 253.8683f) * 2.0f));
    EXPECT_EQ (laf.faceLayer.getWidth(), 456);
    EXPECT_EQ (laf.ringBgScaled.getWidth(), laf.cachedRingSize);
    EXPECT_EQ (laf.pointerFrames.size(), 27);
    EXPECT_NE (laf.captionLine.key, captionAt1.key);
    // The caption is supersampled 3x at scale 1 and 2x at scale 2; either way it ends at the
    // display's density, about twice as wide at scale 2.
    EXPECT_NEAR (laf.captionLine.image.getWidth(), 2 * captionAt1.image.getWidth(), 2);
}

TEST_F (Knob, TheKnobIsDrawnInsideItsArea)
{
    Canvas canvas (228, 228, 1.0f);
    laf.drawRotarySlider (canvas.g, 0, 0, 228, 228, 0.5f, 0.0f, 0.0f, slider);
    // Opaque face at the centre, transparent corners, something drawn on the ring.
    EXPECT_EQ (canvas.image.getPixelAt (114, 114).getAlpha(), 255);
    EXPECT_EQ (canvas.image.getPixelAt (1, 1).getAlpha(), 0);
    // 104 pixels below the centre lies on the ring, which must be mostly opaque.
    EXPECT_GT (canvas.image.getPixelAt (114, 114 + 104).getAlpha(), 200);
}
