// SPDX-License-Identifier: AGPL-3.0-or-later
// The over sign: lit while the output goes over full scale and for a second after the last over,
// on the editor's own clock; reached from the audio through the real processor; and drawn so that
// the panel is its snapshot exactly, with the sign where there was an over and without it where
// there was none.
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"
#include "support/Probe.h"
#include "support/RendererSnapshot.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kronvald::testing;

namespace
{
constexpr double tickMs = 50.0;

/** The editor on a hand-driven clock, ticked every 50 ms. */
struct TickedEditor
{
    explicit TickedEditor (KronvaldAudioProcessor& processor) :
        editor (processor)
    {
        editor.setClock (clock.function());
    }

    bool tick()
    {
        clock.now += tickMs;
        editor.tick();
        return editor.getOverSign().isLit();
    }

    ManualClock clock;
    KronvaldAudioProcessorEditor editor;
};
} // namespace

TEST (EditorOverSign, ShowsForASecondAfterTheLastOverOnTheEditorsClock)
{
    // One character a tick: '*' the audio went over since the tick before, '.' it did not; below
    // it, what the sign must be after that tick ('#' lit, ' ' dark). Ticks are 50 ms apart, so a
    // sign lit by an over stays for the 20 ticks (1000 ms) that follow, the tick of the over
    // included, and goes out on the twentieth.
    struct Case
    {
        const char* what;
        std::string overs, lit;
    };
    const Case cases[] = {
        { "never over", "..........", "          " },
        { "one over, held a second", "..*.....................", "  ####################  " },
        { "overs in a row: held from the last", "*****......................", "########################   " },
        { "an over during the hold starts it again", "*.........*..........................", "##############################       " },
        { "an over on the last tick of the hold", "*..................*....................", "####################################### " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (c.overs.size(), c.lit.size());
        KronvaldAudioProcessor processor;
        TickedEditor ticked (processor);
        std::string seen;
        for (const char over : c.overs)
        {
            if (over == '*')
                ++Probe::outputOvers (processor);
            seen += ticked.tick() ? '#' : ' ';
        }
        EXPECT_EQ (seen, c.lit);
    }
}

TEST (EditorOverSign, OversFromBeforeTheWindowOpenedAndAClockThatGoesBackLightNothing)
{
    KronvaldAudioProcessor processor;
    Probe::outputOvers (processor) = 41; // the audio went over while no window was open
    TickedEditor ticked (processor);
    EXPECT_FALSE (ticked.tick());

    // The count wraps round: a move is a move.
    Probe::outputOvers (processor) = 0xffffffffu;
    EXPECT_TRUE (ticked.tick());
    Probe::outputOvers (processor) = 0u;
    EXPECT_TRUE (ticked.tick());

    // A clock that jumps back is no reason to keep the sign lit for longer than its second.
    ticked.clock.now -= 10000.0;
    EXPECT_FALSE (ticked.tick());
}

TEST (EditorOverSign, AnOverInTheAudioReachesTheSignThroughTheProcessor)
{
    // A block through the real processor, then one tick of the window. At 0 the output is the
    // input bit for bit, so its peak is exactly what went in: full scale itself is not over, the
    // next float up is. Fully wet, a block at +6 dBFS goes over at its start, before the detector
    // has caught up; a quiet one comes out at about -20 dBFS.
    struct Case
    {
        const char* what;
        float mix, peak;
        bool lit;
    };
    const Case cases[] = {
        { "dry at full scale", 0.0f, 1.0f, false },
        { "dry just over full scale", 0.0f, std::nextafter (1.0f, 2.0f), true },
        { "dry at full scale, negative", 0.0f, -1.0f, false },
        { "dry just over, negative", 0.0f, -std::nextafter (1.0f, 2.0f), true },
        { "fully wet at +6 dBFS", 100.0f, 2.0f, true },
        { "fully wet at -40 dBFS", 100.0f, 0.01f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KronvaldAudioProcessor processor;
        setDryWet (processor, c.mix);
        prepare (processor, 2, 48000.0, 512);
        TickedEditor ticked (processor);
        ASSERT_FALSE (ticked.tick());

        // A 1 kHz sine whose crest is exactly the peak wanted.
        std::vector<std::vector<float>> signal (2, std::vector<float> (512));
        for (auto& channel : signal)
            for (size_t n = 0; n < channel.size(); ++n)
                channel[n] = c.peak * std::abs (std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (n) / 48000.0f));
        signal[0][12] = c.peak; // the crest itself, a float's rounding aside
        processInBlocks (processor, signal, 512);

        EXPECT_EQ (ticked.tick(), c.lit);
        EXPECT_LE (processor.getOutputLevel(), 1.0f) << "the meter stops at full scale: it alone could not tell";
    }
}

namespace
{
juce::Image golden (const char* name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (KRONVALD_SOURCE_DIR).getChildFile ("docs").getChildFile (name));
}

/** The smallest rectangle holding every pixel in which @p a and @p b differ (empty if none). */
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}
} // namespace

TEST (EditorOverSign, SnapshotsOverAndUnderFullScaleAreTheGoldenPictures)
{
    // The renderer's --level is the output's peak as a gain: 2 is +6 dBFS, 1 full scale itself.
    struct Case
    {
        const char* golden;
        juce::StringArray options;
    };
    const Case cases[] = {
        { "editor-over-x1.png", { "--mix", "100", "--scale", "1", "--level", "2", "--seconds", "1" } },
        { "editor-over-x2.png", { "--mix", "100", "--scale", "2", "--level", "2", "--seconds", "1" } },
        // Under full scale the panel is the one it has always been.
        { "editor-mix50-x1.png", { "--mix", "50", "--scale", "1" } },
        { "editor-sparks-x2.png", { "--mix", "70", "--scale", "2", "--level", "0.8", "--seconds", "3" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        const auto expected = golden (c.golden);
        ASSERT_TRUE (expected.isValid()) << "no golden picture docs/" << c.golden;
        const auto shot = rendererSnapshot (c.options);
        ASSERT_TRUE (shot.isValid()) << "the renderer made no snapshot";
        ASSERT_EQ (shot.getBounds(), expected.getBounds());
        EXPECT_EQ (differingArea (shot, expected), juce::Rectangle<int>());
    }

    // At full scale itself there is no sign: the same animation then differs from the over's
    // snapshot only inside the sign's own box, under the knob.
    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        const juce::String s (scale);
        const auto over = rendererSnapshot ({ "--mix", "100", "--scale", s, "--level", "2", "--seconds", "1" });
        const auto full = rendererSnapshot ({ "--mix", "100", "--scale", s, "--level", "1", "--seconds", "1" });
        ASSERT_TRUE (over.isValid() && full.isValid());

        KronvaldAudioProcessor processor;
        KronvaldAudioProcessorEditor editor (processor);
        const auto box = editor.getOverSign().getBounds() * scale;
        const auto differs = differingArea (over, full);
        EXPECT_FALSE (differs.isEmpty()) << "no sign over full scale";
        EXPECT_TRUE (box.contains (differs)) << differs.toString() << " is not inside the sign's " << box.toString();
        EXPECT_FALSE (differs.intersects (editor.getKnob().getBounds() * scale)) << "the sign reaches into the knob";
    }
}
