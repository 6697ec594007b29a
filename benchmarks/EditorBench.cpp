// SPDX-License-Identifier: AGPL-3.0-or-later
// What the editor costs the message thread: opening, re-rendering the knob after a value change,
// idle and animated repaints, the pointer, and the CPU share of an animating window. Software
// renderer, offscreen, median of repeated runs, milliseconds.
#include "gfx/Art.h"
#include "gfx/Resampler.h"
#include "plugin/PluginEditor.h"
#include "support/Probe.h"
#include "support/Process.h"
#include "ui/KronvaldLookAndFeel.h"
#include "ui/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace
{
// Measures what the editor costs on the message thread and prints medians in milliseconds at
// scales 1 and 2, drawing with JUCE's software renderer into offscreen images. main picks a mode
// from its arguments: --memory prints heap and resident-set figures per stage, --cold-parts times
// each first use in turn, and --cold S times one open and prints only the number. The default mode
// relaunches this program with --cold to get cold opens, then times warm opens, knob repaints,
// pointer draws and a simulated animation. Those timings run through OpenEditor, whose
// hand-advanced clock replaces real time, so throttles and animation see fixed steps.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Calls fn once per run with the run's index, sorts the durations and returns the element at
// size/2. For 41 runs that is index 20, the true middle; for an even count it is the upper of the
// two middle values. runs must be at least one.
template <typename Fn>
double medianMs (int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const double start = nowMs();
        fn (i);
        times.push_back (nowMs() - start);
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

// Sized in pixels as the logical size times scale, rounded: 405 wide at scale 2 gives 810. The
// transform lets callers draw in logical coordinates. image is declared before g, so g is built on
// an image that already exists.
struct Canvas
{
    Canvas (int w, int h, float scale) :
        image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true, juce::SoftwareImageType()),
        g (image)
    {
        g.addTransform (juce::AffineTransform::scale (scale));
    }
    juce::Image image;
    juce::Graphics g;
};

// The editor's destructor runs after the return value is computed, so closing the editor is not
// part of the time.
double openEditor (KronvaldAudioProcessor& processor, float scale)
{
    const double start = nowMs();
    KronvaldAudioProcessorEditor editor (processor);
    Canvas canvas (editor.getWidth(), editor.getHeight(), scale);
    editor.paintEntireComponent (canvas.g, true);
    return nowMs() - start;
}

// Keeps one editor open across many measurements. processor is declared before editor, so the
// editor is built on a processor that is already constructed.
struct OpenEditor
{
    explicit OpenEditor (float s) :
        scale (s)
    {
        // Both lambdas capture this, so the look and feel and the editor read this object's clock
        // field. Benchmarks move time only by adding to it.
        editor.getKnobLookAndFeel().setClock ([this] { return clock; });
        editor.setClock ([this] { return clock; });
        editor.setVisible (true);
        // Painting once here keeps the first paint's one-off work out of every later median.
        paintAll();
    }

    void paintAll()
    {
        Canvas canvas (editor.getWidth(), editor.getHeight(), scale);
        editor.paintEntireComponent (canvas.g, true);
    }

    void paintKnob (juce::Rectangle<int> clip)
    {
        auto& knob = editor.getKnob();
        Canvas canvas (knob.getWidth(), knob.getHeight(), scale);
        canvas.g.reduceClipRegion (clip);
        knob.paintEntireComponent (canvas.g, false);
    }

    float scale;
    double clock = 1000.0;
    KronvaldAudioProcessor processor;
    KronvaldAudioProcessorEditor editor { processor };
};

// The fixed seed gives the same sparks on every call. The list is emptied and then filled to
// maxSparks, with x and y drawn from the range -30 to 30.
void fillSparks (kronvald::Sparks& sparks)
{
    juce::Random random (5);
    auto& alive = kronvald::testing::Probe::sparks (sparks);
    alive.clearQuick();
    for (int i = 0; i < kronvald::Sparks::maxSparks; ++i)
        alive.add ({ random.nextFloat() * 60.0f - 30.0f, random.nextFloat() * 60.0f - 30.0f, 0.0f, -25.0f,
                     0.6f + random.nextFloat(), 4.0f, 0.85f + 1.6f * random.nextFloat(), 1.0f });
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.contains ("--memory"))
    {
        // Memory at each stage: glibc's heap (arena and its own mappings) and the process's
        // resident set, which also holds the large pictures' own mappings; peak resident set while
        // the first editor opens (the kernel's high-water mark, so run this in a fresh process).
        auto heap = [] { const auto m = mallinfo2(); return (double) (m.uordblks + m.hblkhd) / (1024.0 * 1024.0); };
        // Returns the named /proc/self/status field in MiB, taking the value as KiB: "VmRSS: 20480
        // kB" gives 20.0. A missing field gives 0.
        auto status = [] (const char* field) {
            const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
            for (const auto& line : lines)
                if (line.startsWith (field))
                    return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;
            return 0.0;
        };
        // Baselines taken before the processor exists, so every printed figure is a difference
        // from them.
        const double heapBase = heap(), rssBase = status ("VmRSS");
        auto processor = std::make_unique<KronvaldAudioProcessor>();
        processor->prepareToPlay (48000.0, 512);
        const double heapProcessor = heap() - heapBase, rssProcessor = status ("VmRSS") - rssBase;
        double heapEditor = 0.0, rssEditor = 0.0;
        {
            // The editor lives in this inner scope, so the "after closing" line measures memory
            // once it has been destroyed.
            KronvaldAudioProcessorEditor editor (*processor);
            Canvas canvas (editor.getWidth(), editor.getHeight(), 1.0f);
            editor.paintEntireComponent (canvas.g, true);
            heapEditor = heap() - heapBase;
            rssEditor = status ("VmRSS") - rssBase;
        }
        // Read after the editor closed, because the high-water mark keeps the peak reached while
        // it was open.
        const double peak = status ("VmHWM") - rssBase;
        std::printf ("MiB above the process before    heap   resident\n");
        std::printf ("one instance                  %6.2f   %8.2f\n", heapProcessor, rssProcessor);
        std::printf ("with its editor open, scale 1 %6.2f   %8.2f\n", heapEditor, rssEditor);
        std::printf ("after closing the editor      %6.2f   %8.2f   (pictures and font stay for the process)\n",
                     heap() - heapBase, status ("VmRSS") - rssBase);
        std::printf ("peak while the editor opened             %8.2f\n", peak);
        return 0;
    }

    if (args.contains ("--cold-parts"))
    {
        // Where a cold open's time goes, one first use after another on this thread (the editor
        // itself overlaps some of them on other threads).
        auto timed = [] (const char* name, auto&& fn) {
            const double start = nowMs();
            fn();
            std::printf ("%-40s %8.2f\n", name, nowMs() - start);
        };
        KronvaldAudioProcessor processor;
        std::printf ("%-40s %8s\n", "cold open, one part at a time", "ms");
        // What a window at scale 1 takes instead of the decodes and scaling below.
        timed ("unpack background scaled ahead", [] { kronvald::Art::scaledAhead ("background", 405, 490); });
        timed ("unpack knob pictures scaled ahead", [] {
            kronvald::Art::scaledAhead ("ring_bg", 219, 219);
            kronvald::Art::scaledAhead ("ring_active", 219, 219);
            kronvald::Art::scaledAhead ("lens", 180, 180);
            kronvald::Art::scaledAhead ("ring_ptr", 14, 378);
        });
        // Each of these calls is timed on its own, so the printed rows add up the cold open stage
        // by stage.
        timed ("decode background", [] { kronvald::Art::background(); });
        timed ("decode fixed ring", [] { kronvald::Art::ringBg(); });
        timed ("decode turning ring", [] { kronvald::Art::ringActive(); });
        timed ("decode lens", [] { kronvald::Art::lens(); });
        timed ("decode pointer frames", [] { kronvald::Art::ringPtr(); });
        timed ("decode dot hole", [] { kronvald::Art::drop(); });
        timed ("load typeface", [] { kronvald::Art::typeface(); });
        timed ("scale background to 405 x 490", [] { kronvald::Resampler::resample (kronvald::Art::background(), 405, 490); });
        // The first paint below still takes the pictures scaled ahead, so it shows only the rest.
        std::unique_ptr<KronvaldAudioProcessorEditor> editor;
        // Built after the pictures and typeface above were loaded, so its time shows only the
        // constructor's own work.
        timed ("editor constructor", [&] { editor = std::make_unique<KronvaldAudioProcessorEditor> (processor); });
        timed ("first paint", [&] {
            Canvas canvas (editor->getWidth(), editor->getHeight(), 1.0f);
            editor->paintEntireComponent (canvas.g, true);
        });
        return 0;
    }

    // The mode the cold lambda launches: one open in a fresh process, printing only the
    // milliseconds so the parent can parse them.
    if (args.size() == 2 && args[0] == "--cold")
    {
        KronvaldAudioProcessor processor;
        std::printf ("%.2f\n", openEditor (processor, args[1].getFloatValue()));
        return 0;
    }

    // Cold opens happen once per process (the pictures are decoded on first use): measured in
    // fresh copies of this program, the median of seven.
    auto cold = [&] (float scale) {
        // This program's own path, so each cold run starts a new copy with empty caches.
        const juce::String self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        std::vector<double> times;
        for (int run = 0; run < 7; ++run)
        {
            kronvald::testing::Launch launch;
            launch.args = { self.toStdString(), "--cold", juce::String (scale).toStdString() };
            const auto exit = kronvald::testing::run (launch);
            // One failed launch makes the whole figure -1, which the row prints as is.
            if (! exit.started)
                return -1.0;
            // The child's output is parsed as a number; text that is not a number gives 0.
            times.push_back (juce::String (exit.output).trim().getDoubleValue());
        }
        std::sort (times.begin(), times.end());
        // Index 3 of the seven sorted runs: the true median.
        return times[times.size() / 2];
    };

    std::printf ("%-52s %10s %10s\n", "editor, software renderer (median ms)", "scale 1", "scale 2");
    auto row = [] (const char* name, double a, double b) { std::printf ("%-52s %10.3f %10.3f\n", name, a, b); };

    row ("cold open (constructor + first paint)", cold (1.0f), cold (2.0f));

    // Index 0 holds scale 1 and index 1 holds scale 2.
    double warm[2], change[2], idle[2], animated[2], pointer[2], share[2];
    for (int k = 0; k < 2; ++k)
    {
        const float scale = k == 0 ? 1.0f : 2.0f;
        {
            KronvaldAudioProcessor processor;
            // This first open pays the per-process decodes, so the 15 timed opens below measure
            // only warm opens.
            openEditor (processor, scale); // warms the caches of this process
            warm[k] = medianMs (15, [&] (int) { openEditor (processor, scale); });
        }

        // Opened after the warm-open processor above is destroyed.
        OpenEditor open (scale);
        auto& knob = open.editor.getKnob();
        auto& laf = open.editor.getKnobLookAndFeel();
        const auto all = knob.getLocalBounds();
        // Runs 0 to 40 set 20.0, 20.4 and so on up to 36.0, so every run sets a new value.
        change[k] = medianMs (41, [&] (int i) {
            open.clock += 100.0; // past the render throttle
            knob.setValue (20.0 + 0.4 * i, juce::sendNotificationSync);
            open.paintKnob (all);
        });
        // The value stays the same, so this times a repaint with nothing changed.
        idle[k] = medianMs (41, [&] (int) { open.clock += 50.0; open.paintKnob (all); });

        auto& sparks = laf.getSparks();
        fillSparks (sparks);
        // With the level at 0, the sparks come only from fillSparks.
        laf.setLevel (0.0f);
        animated[k] = medianMs (101, [&] (int) {
            open.clock += 50.0;
            // Refilled whenever any spark has died, so every timed paint draws the full maxSparks.
            if (kronvald::testing::Probe::sparks (sparks).size() < kronvald::Sparks::maxSparks)
                fillSparks (sparks);
            laf.advance (open.clock);
            open.paintKnob (open.editor.getKnobArea());
        });

        Canvas canvas (knob.getWidth(), knob.getHeight(), scale);
        const juce::Point<float> centre (114.0f, 114.0f);
        // The ratio of the knob's pixel width to the layout's area width.
        const float s = (float) knob.getWidth() / kronvald::layout::knob::areaWidth;
        // 0.3 of the travel plus 0.0001 per run (run 40 gives 0.304), so each draw gets a slightly
        // different angle.
        const auto angle = [] (int i) { return (0.3f + 0.0001f * (float) i) * kronvald::layout::travel::spanDegrees + kronvald::layout::travel::startDegrees; };
        pointer[k] = medianMs (41, [&] (int i) { laf.getPointer().draw (canvas.g, centre, s, angle (i), scale); });

        // Ten seconds of an open window at output level 0.5: every timer tick and every paint it asks for.
        kronvald::testing::Probe::sparks (sparks).clearQuick();
        sparks.setSeed (1);
        double busy = 0.0;
        // 200 ticks of 50 ms each advance the clock by 10 000 ms, the ten seconds divided out
        // below.
        for (int tick = 0; tick < 200; ++tick)
        {
            open.clock += 50.0;
            // Alternating between 0.5 and 0.499 makes the shown output differ on every tick.
            open.processor.showOutput (tick % 2 == 0 ? 0.5f : 0.499f, false);
            const double start = nowMs();
            open.editor.tick();
            open.paintKnob (open.editor.getKnobArea());
            busy += nowMs() - start;
        }
        // Busy milliseconds as a percentage of the 10 000 ms simulated: 150 ms busy gives 1.5%.
        share[k] = 100.0 * busy / 10000.0;
    }
    row ("warm open (second editor in the process)", warm[0], warm[1]);
    row ("value change: knob layers re-rendered + painted", change[0], change[1]);
    row ("idle knob repaint (nothing changed)", idle[0], idle[1]);
    row ("animated knob repaint, 16 sparks, pointer cached", animated[0], animated[1]);
    row ("pointer re-render on a value change", pointer[0], pointer[1]);
    std::printf ("%-52s %9.2f%% %9.2f%%\n", "CPU share, 10 s of animation at level 0.5", share[0], share[1]);
    return 0;
}
