// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/Probe.h"
#include "ui/DotScale.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
using kronvald::DotScale;

TEST (DotScale, LitCountFollowsTheProportion)
{
    struct Row
    {
        float p;
        int lit;
    };
    DotScale dots;
    // Before any proportion is set the count reads -1, which is distinct from the 0 that a
    // negative proportion gives.
    EXPECT_EQ (Probe::litCount (dots), -1);
    // The expected counts follow floor(p × 40) + 1, capped at 41, with a negative proportion
    // giving none. For example, 0.5 × 40 = 20 gives 21, 0.025 × 40 = 1 gives 2, and 0.0249 × 40 =
    // 0.996 stays at 1. A proportion of 1.7 is held at the full 41.
    for (const auto r : { Row { 0.0f, 1 }, Row { 0.5f, 21 }, Row { 1.0f, 41 }, Row { 1.7f, 41 }, Row { 0.025f, 2 },
                          Row { 0.0249f, 1 }, Row { 0.51f, 21 }, Row { 0.52f, 21 }, Row { -0.5f, 0 } })
    {
        dots.setProportion (r.p);
        EXPECT_EQ (Probe::litCount (dots), r.lit) << r.p;
    }
}

TEST (DotScale, DotPositionsOnTheArc)
{
    const juce::Point<float> c (140.5f, 140.5f);
    // The widget is 281 px wide here, so unit turns design units into these pixels; the DotLayer
    // fixture uses the same factor.
    const float unit = 281.0f / DotScale::designWidth;
    struct Row
    {
        int index;
        float x, y;
    };
    // Dot 0 sits lower left and dot 20 sits at the top, straight above the centre and 132.4 px
    // from it (140.5 − 8.1). Dot 40 mirrors dot 0 across x = 140.5.
    for (const auto r : { Row { 0, 39.1f, 225.6f }, Row { 20, 140.5f, 8.1f }, Row { 40, 241.9f, 225.6f } })
    {
        const auto p = DotScale::dotCentre (c, unit, r.index);
        EXPECT_NEAR (p.x, r.x, 0.1f) << r.index;
        EXPECT_NEAR (p.y, r.y, 0.1f) << r.index;
    }
}

class DotLayer : public ::testing::Test
{
protected:
    // The widget reads its time through this clock, so tests move clock.now instead of waiting for
    // settle times.
    ManualClock clock;
    juce::Component parent;
    DotScale dots;
    RepaintSpy* spy = nullptr;

    void SetUp() override
    {
        dots.setClock (clock.function());
        dots.setBounds (0, 0, 281, 281);
        parent.setBounds (0, 0, 281, 281);
        // Before the repaint spy is attached, dots is added to this parent and made visible at the
        // same 281 × 281 size.
        parent.addAndMakeVisible (dots);
        spy = &spyOn (dots);
    }

    // Draws through dots.paint at the given pixel scale and returns a copy of the widget's cached
    // layer, so later paints cannot alter the image a test keeps.
    juce::Image paint (float pixelScale = 1.0f)
    {
        Canvas canvas (281, 281, pixelScale);
        dots.paint (canvas.g);
        return Probe::layer (dots).createCopy();
    }

    juce::Rectangle<int> box (int i) const
    {
        const float unit = 281.0f / DotScale::designWidth;
        const auto p = DotScale::dotCentre ({ 140.5f, 140.5f }, unit, i);
        // This is a 12 × 12 design-unit square around dot i, grown to whole pixels, and it serves
        // as that dot's area in the pixel comparisons.
        return juce::Rectangle<float> (12.0f * unit, 12.0f * unit).withCentre (p).getSmallestIntegerContainer();
    }
};

TEST_F (DotLayer, StepsRepaintOnlyWhenTheLitCountChanges)
{
    dots.setProportion (0.51f);
    // Clears the repaint caused by the first call, so only the later steps are counted.
    spy->reset();
    dots.setProportion (0.52f);
    EXPECT_EQ (spy->count(), 0);
    // 0.5249 × 40 = 20.996 still gives 21 lit, while 0.525 × 40 = 21 gives 22, which is the first
    // change in this run.
    dots.setProportion (0.5249f);
    EXPECT_EQ (spy->count(), 0);
    dots.setProportion (0.525f); // dot 21 comes on
    EXPECT_EQ (spy->count(), 1);
    EXPECT_EQ (Probe::litCount (dots), 22);
}

TEST_F (DotLayer, PartialUpdatesRedrawOnlyTheChangedDots)
{
    dots.setProportion (9.0f / 40.0f); // 10 lit
    const auto ten = paint();
    dots.setProportion (14.0f / 40.0f); // 15 lit
    const auto fifteen = paint();
    dots.setProportion (9.0f / 40.0f);
    const auto back = paint();

    for (int i = 0; i < DotScale::dotCount; ++i)
    {
        // Going from 10 to 15 lit changes exactly the dots with index 10 to 14, and returning to
        // 10 must restore every box.
        const bool changed = i >= 10 && i <= 14;
        EXPECT_NE (samePixels (ten, fifteen, box (i)), changed) << i;
        EXPECT_TRUE (samePixels (ten, back, box (i))) << i;
    }

    // What the partial updates left equals a complete drawing at the same count.
    DotScale fresh;
    fresh.setBounds (0, 0, 281, 281);
    fresh.setProportion (9.0f / 40.0f);
    Canvas canvas (281, 281, 1.0f);
    fresh.paint (canvas.g);
    EXPECT_TRUE (samePixels (Probe::layer (fresh), back, back.getBounds()));
}

TEST_F (DotLayer, SettleRedrawComesAfterTheLastChange)
{
    // The clock starts at 1000, which is the time of the partial update below.
    dots.setProportion (0.0f);
    paint();
    EXPECT_FALSE (dots.isSettleDue (clock.now + 10000.0)) << "a first full drawing needs no settle";

    dots.setProportion (0.5f);
    paint(); // partial update at t = 1000
    // The settle falls due 250 after the last partial update: 1000 + 250 = 1250.
    EXPECT_FALSE (dots.isSettleDue (1249.0));
    EXPECT_TRUE (dots.isSettleDue (1250.0));

    clock.now = 1100.0;
    // An update at 1100 pushes the due time to 1100 + 250 = 1350, so 1300 is now too early.
    dots.setProportion (0.8f);
    paint(); // moves the settle on
    EXPECT_FALSE (dots.isSettleDue (1300.0));
    EXPECT_TRUE (dots.isSettleDue (1350.0));

    clock.now = 1360.0;
    // The paint at 1360 clears the pending settle, and 0.8 × 40 = 32 leaves 33 lit.
    const auto settled = paint();
    EXPECT_FALSE (dots.isSettleDue (1e9));
    EXPECT_EQ (Probe::litCount (dots), 33);
    EXPECT_EQ (settled.getWidth(), 281);
}

TEST_F (DotLayer, NewScaleMakesANewLayer)
{
    dots.setProportion (0.5f);
    EXPECT_EQ (paint (1.0f).getWidth(), 281);
    // Doubling the pixel scale rebuilds the layer at 562 × 562, and like a first full drawing this
    // leaves no settle due.
    const auto doubled = paint (2.0f);
    EXPECT_EQ (doubled.getWidth(), 562);
    EXPECT_EQ (doubled.getHeight(), 562);
    EXPECT_FALSE (dots.isSettleDue (1e9));
    // Dot 20 is lit (glowing core), dot 30 is not.
    const auto lit = DotScale::dotCentre ({ 281.0f, 281.0f }, 562.0f / DotScale::designWidth, 20);
    const auto unlit = DotScale::dotCentre ({ 281.0f, 281.0f }, 562.0f / DotScale::designWidth, 30);
    // Centre and unit are both doubled to match the 562 px layer. The brightness thresholds leave
    // room for the int-truncated sample point being off the exact centre.
    EXPECT_GT (doubled.getPixelAt ((int) lit.x, (int) lit.y).getBrightness(), 0.7f);
    EXPECT_LT (doubled.getPixelAt ((int) unlit.x, (int) unlit.y).getBrightness(), 0.3f);
}
