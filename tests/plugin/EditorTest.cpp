// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"
#include "support/Probe.h"
#include "support/TestDepth.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;
namespace layout = kronvald::layout;

// The knob area is in the knob's own coordinates: 22 + 184 + 22 = 228, the knob's width, so it is
// the knob's middle with a 22-pixel margin all round.
TEST (EditorLayout, FixedSizeAndDesignPositions)
{
    KronvaldAudioProcessor processor;
    KronvaldAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), layout::window::width);
    EXPECT_EQ (editor.getHeight(), layout::window::height);
    EXPECT_EQ (Probe::dotScale (editor).getBounds(), juce::Rectangle<int> (62, 129, 281, 281));
    EXPECT_EQ (editor.getKnob().getBounds(), juce::Rectangle<int> (88, 155, 228, 228));
    EXPECT_EQ (editor.getKnobArea(), juce::Rectangle<int> (22, 22, 184, 184));
    // Opaque tells JUCE the editor fills every pixel of its bounds, so nothing behind it has to be
    // painted first.
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_FALSE (editor.isResizable());

    // On the 450-unit design itself.
    EXPECT_EQ (KronvaldAudioProcessorEditor::snappedSquare (layout::dots::centreX, layout::dots::centreY, layout::dots::width), juce::Rectangle<int> (69, 143, 312, 312));
    EXPECT_EQ (KronvaldAudioProcessorEditor::snappedSquare (layout::knob::centreX, layout::knob::centreY, layout::knob::areaWidth), juce::Rectangle<int> (98, 172, 254, 254));
    // A square 0.4 wide still comes out one pixel wide rather than zero.
    EXPECT_EQ (KronvaldAudioProcessorEditor::snappedSquare (10.0f, 10.0f, 0.4f).getWidth(), 1);
}

// The lit counts fit one dot at 0 plus one more per 2.5 %: 50 gives 1 + 20 = 21, 75 gives 1 + 30 =
// 31, and 30.2 gives 1 + 12.08, cut to 13.
TEST (EditorKnob, DotsAndKnobFollowTheParameter)
{
    struct Row
    {
        float value;
        int lit;
    };
    // A new processor and editor per row, so each editor reads the value when it is built and
    // needs no tick.
    for (const auto r : { Row { 0.0f, 1 }, Row { 50.0f, 21 }, Row { 100.0f, 41 } })
    {
        KronvaldAudioProcessor processor;
        setDryWet (processor, r.value);
        KronvaldAudioProcessorEditor editor (processor);
        EXPECT_EQ (Probe::litCount (Probe::dotScale (editor)), r.lit) << r.value;
        EXPECT_DOUBLE_EQ (editor.getKnob().getValue(), r.value);
    }

    KronvaldAudioProcessor processor;
    KronvaldAudioProcessorEditor editor (processor);
    // sendNotificationSync makes the knob's change reach the parameter before the next line reads
    // it.
    editor.getKnob().setValue (75.0, juce::sendNotificationSync);
    EXPECT_EQ (dryWet (processor), 75.0f) << "the knob reaches the parameter";
    EXPECT_EQ (Probe::litCount (Probe::dotScale (editor)), 31);

    // The host's changes reach the knob on the timer's next step, not from the host's thread.
    setDryWet (processor, 30.2f);
    // Still 75: the editor reads the parameter only when it ticks.
    EXPECT_DOUBLE_EQ (editor.getKnob().getValue(), 75.0);
    editor.tick();
    // Near, not equal: the value passes through the parameter's 0 to 1 form on its way to the
    // knob.
    EXPECT_NEAR (editor.getKnob().getValue(), 30.2, 1e-4);
    EXPECT_EQ (Probe::litCount (Probe::dotScale (editor)), 13);
    EXPECT_EQ (dryWet (processor), 30.2f) << "following the host does not echo back to it";
}

// Each test gets a visible editor on a manual clock, with a spy on the knob's repaints; the spy is
// taken in SetUp, once the knob exists.
class EditorTimer : public ::testing::Test
{
protected:
    KronvaldAudioProcessor processor;
    KronvaldAudioProcessorEditor editor { processor };
    RepaintSpy* knobSpy = nullptr;
    ManualClock timerClock;

    void SetUp() override
    {
        // Visible, because JUCE drops repaint requests from a component that is not visible, and
        // the spy would see none.
        editor.setVisible (true);
        editor.setClock (timerClock.function());
        knobSpy = &spyOn (editor.getKnob());
    }
    // The level the knob's look-and-feel will draw, as the editor last set it.
    float level() { return editor.getKnobLookAndFeel().getLevel(); }
};

// After a new reading the level holds for ten unchanged ticks, then falls by a factor of 0.85 a
// tick; a new reading replaces it outright.
TEST_F (EditorTimer, HoldsTheLevelTenTicksThenLetsItFall)
{
    editor.getKnobLookAndFeel().setLevel (0.7f);
    editor.tick(); // the first tick always counts as a change, even at 0
    EXPECT_EQ (level(), 0.0f);

    processor.showOutput (0.5f, false);
    editor.tick();
    EXPECT_EQ (level(), 0.5f);
    // Ten more ticks with the same reading: the hold keeps 0.5.
    for (int tick = 0; tick < 10; ++tick)
        editor.tick();
    EXPECT_EQ (level(), 0.5f);
    editor.tick();
    // The eleventh unchanged tick starts the fall: 0.5 × 0.85 = 0.425.
    EXPECT_FLOAT_EQ (level(), 0.425f);
    editor.tick();
    EXPECT_FLOAT_EQ (level(), 0.425f * 0.85f);

    processor.showOutput (0.2f, false);
    editor.tick();
    // 0.2 replaces the falling 0.36125 at once, even though it is lower.
    EXPECT_EQ (level(), 0.2f);
}

TEST_F (EditorTimer, RepaintsTheKnobCentreOnlyWhileItAnimates)
{
    editor.tick();
    // The first tick always asks for a repaint, so counting starts after it.
    knobSpy->reset();
    for (int tick = 0; tick < 5; ++tick)
        editor.tick();
    EXPECT_EQ (knobSpy->count(), 0) << "idle: no repaint at all";

    processor.showOutput (0.3f, false);
    editor.tick();
    ASSERT_EQ (knobSpy->areas.size(), 1);
    // Only the knob's centre, the same rectangle the layout test pins for the knob area.
    EXPECT_EQ (knobSpy->areas[0], juce::Rectangle<int> (22, 22, 184, 184));
    EXPECT_EQ (knobSpy->wholeRepaints, 0);

    processor.showOutput (0.004f, false);
    knobSpy->reset();
    // Though 0.004 differs from 0.3, this tick asks for no repaint at all.
    editor.tick();
    EXPECT_EQ (knobSpy->count(), 0);

    // A value change that the knob's render throttle held back asks for the whole knob.
    ManualClock clock;
    auto& knob = editor.getKnob();
    editor.getKnobLookAndFeel().setClock (clock.function());
    const auto paintKnob = [&] {
        Canvas canvas (knob.getWidth(), knob.getHeight(), 1.0f);
        knob.paintEntireComponent (canvas.g, false);
    };
    paintKnob();
    knob.setValue (80.0, juce::sendNotificationSync);
    // Only 5 ms after the first paint, so this paint still shows the old value; the tick
    // afterwards has to repaint the whole knob.
    clock.now += 5.0;
    paintKnob();
    knobSpy->reset();
    editor.tick();
    EXPECT_EQ (knobSpy->wholeRepaints, 1);
}

// Sparks move only when the editor ticks, on the editor's clock, and not when the knob paints.
TEST_F (EditorTimer, MovesTheSparksOnItsOwnClockNotInPaint)
{
    processor.showOutput (1.0f, false);
    editor.tick(); // starts the sparks' clock
    const auto& sparks = Probe::sparks (editor.getKnobLookAndFeel().getSparks());
    for (int tick = 0; tick < 20; ++tick)
    {
        // Twenty steps of 50 ms make one second, so about fifteen sparks at full level.
        timerClock.now += 50.0;
        // Alternating readings count as a change on every tick, so the level never enters its hold
        // and fall and stays near full.
        processor.showOutput (tick % 2 == 0 ? 1.0f : 0.999f, false);
        editor.tick();
    }
    EXPECT_NEAR (sparks.size(), 15, 1) << "full level: fifteen a second";

    const float y = sparks[0].y;
    auto& knob = editor.getKnob();
    Canvas canvas (knob.getWidth(), knob.getHeight(), 1.0f);
    timerClock.now += 50.0;
    // The clock moved before these two paints, yet the first spark must stay where it was.
    knob.paintEntireComponent (canvas.g, false);
    knob.paintEntireComponent (canvas.g, false);
    EXPECT_EQ (sparks[0].y, y) << "painting moves nothing";
    // A drawn centre pixel shows the paints really ran, so the unmoved spark is not from skipped
    // painting.
    EXPECT_GT (canvas.image.getPixelAt (knob.getWidth() / 2, knob.getHeight() / 2).getAlpha(), 0) << "the knob was painted";
}

// The background is cached at the canvas's physical size: at scale 1.5 the cache is 1.5 times the
// window in each direction.
TEST (EditorBackground, ResampledOncePerPhysicalSize)
{
    KronvaldAudioProcessor processor;
    KronvaldAudioProcessorEditor editor (processor);
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        Canvas first (layout::window::width, layout::window::height, scale);
        editor.paint (first.g);
        const auto cache = Probe::backgroundCache (editor);
        ASSERT_TRUE (cache.isValid());
        EXPECT_EQ (cache.getBounds(), first.image.getBounds()) << "made for the physical size";
        Canvas second (layout::window::width, layout::window::height, scale);
        editor.paint (second.g);
        // juce::Image equality compares the shared pixel data, so this holds only when the same
        // cache object is reused, not a remade copy.
        EXPECT_EQ (Probe::backgroundCache (editor), cache) << "painting again at the same size reuses the cache";
        // The well is black, the leather is not.
        EXPECT_EQ (second.image.getPixelAt ((int) (202 * scale), (int) (269 * scale)).getBrightness(), 0.0f);
        // Both sample points are design coordinates multiplied by the scale, so the same spot is
        // checked at every scale.
        EXPECT_GT (second.image.getPixelAt ((int) (20 * scale), (int) (250 * scale)).getBrightness(), 0.02f);
    }
}

TEST (EditorFirstPaint, LooksTheSameWhetherItsPicturesWereScaledAheadOrNot)
{
    // Each editor has the background and the knob's pictures scaled on other threads for the size
    // of the newest editor in the process; a first paint at another size scales them itself.
    KronvaldAudioProcessor processor;
    setDryWet (processor, 37.4f);
    // Each call builds a new editor from the same processor, paints it once, and checks that its
    // background and ring pictures match the canvas's scale.
    const auto firstPaint = [&] (float scale) {
        KronvaldAudioProcessorEditor editor (processor);
        Canvas canvas (layout::window::width, layout::window::height, scale);
        editor.paintEntireComponent (canvas.g, true);
        EXPECT_EQ (Probe::backgroundCache (editor).getWidth(), canvas.image.getWidth());
        EXPECT_EQ (Probe::pictures (editor.getKnobLookAndFeel()).ringSize,
                   kronvald::KronvaldLookAndFeel::ringSizeFor (editor.getKnob().getWidth(), scale));
        return canvas.image;
    };
    // Run only so that the pictures made ahead are for scale 2; its image is not used.
    firstPaint (2.0f);
    const auto scaledWhilePainting = firstPaint (1.0f); // scaled ahead for scale 2, so not used
    // This editor follows one at scale 1.
    const auto scaledAhead = firstPaint (1.0f);
    // The two first paints at scale 1 must match pixel for pixel however their pictures were made.
    EXPECT_TRUE (samePixels (scaledWhilePainting, scaledAhead, scaledAhead.getBounds()));
}

TEST (EditorLifecycle, OpensAndClosesRepeatedly)
{
    // Under AddressSanitizer (scripts/sanitize.sh asan) this also proves that nothing leaks and no
    // deleted object is touched while the timer, the paints and the host's changes go on.
    KronvaldAudioProcessor processor;
    // Both display scales, both level patterns and values across the range come round in the quick
    // run too; the long run repeats them many more times, for leaks and stale pointers to show.
    const int openings = kronvald::testing::byDepth (30, 200);
    for (int i = 0; i < openings; ++i)
    {
        // The unique_ptr deletes each editor at the end of its opening, which clears the
        // processor's active editor checked after the loop.
        std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<KronvaldAudioProcessorEditor*> (base.get());
        ASSERT_NE (editor, nullptr);
        // i % 101 walks the value over 0 to 100.
        setDryWet (processor, static_cast<float> (i % 101));
        // Every third opening has an output level of 0.6 and the rest none; every tenth paints at
        // scale 2.
        processor.showOutput ((i % 3 == 0) ? 0.6f : 0.0f, false);
        Canvas canvas (layout::window::width, layout::window::height, i % 10 == 0 ? 2.0f : 1.0f);
        editor->paintEntireComponent (canvas.g, false);
        editor->tick();
        // A second value, set after the first tick, must reach the knob on the next tick: i = 3
        // gives 21.
        setDryWet (processor, static_cast<float> ((i * 7) % 101));
        editor->tick();
        editor->paintEntireComponent (canvas.g, false);
        EXPECT_EQ (editor->getKnob().getValue(), static_cast<double> ((i * 7) % 101));
    }
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
