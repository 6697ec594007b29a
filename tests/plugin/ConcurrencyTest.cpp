// SPDX-License-Identifier: AGPL-3.0-or-later
// Everything a host does at once: an audio thread renders blocks of random size, another thread
// saves and restores the state, a third automates the parameter, and this thread, the message
// thread, runs the editor's timers and paints it. In a plain build it runs for a second as a
// smoke test; scripts/sanitize.sh tsan runs it for longer under ThreadSanitizer, which is where
// a data race shows (KRONVALD_STRESS_SECONDS sets the length).

#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace juce::detail
{
// The framework's own Linux message loop step; the plug-in wrappers drive the message thread
// with it in the same way when no application loop exists.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

using namespace kronvald::testing;

namespace
{
double stressSeconds()
{
    if (const char* s = std::getenv ("KRONVALD_STRESS_SECONDS"))
        return std::atof (s);
    return 1.0;
}

bool inRange (float value) { return value >= 0.0f && value <= 100.0f; }
} // namespace

// First in this file, so that under ThreadSanitizer it is the first text work of the process: the
// framework builds its font list once, on first use, and that list is made for the message thread
// only. Opening an editor starts work on other threads (pictures decoded and scaled ahead); if any
// of it touched fonts, it would build the list while this thread does too, and the sanitizer
// would report the race.
TEST (Concurrency, EditorOpensWhileTheMessageThreadDrawsText)
{
    KronvaldAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (juce::GlyphArrangement::getStringWidth (juce::Font (juce::FontOptions (14.0f)), "KRONVALD 0123456789"), 0.0f);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (image.getPixelAt (image.getWidth() / 2, image.getHeight() * 3 / 5).getAlpha(), 0);
    editor.reset();
}

TEST (Concurrency, AudioStateAutomationAndEditorAtOnce)
{
    KronvaldAudioProcessor p;
    prepare (p, 2, 48000.0, 4096);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setSize (400, 300);

    juce::MemoryBlock presets[3];
    {
        KronvaldAudioProcessor source;
        for (int i = 0; i < 3; ++i)
        {
            setDryWet (source, (float) (i * 50));
            source.getStateInformation (presets[i]);
        }
    }

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, restores { 0 }, moves { 0 };
    std::atomic<long> badSamples { 0 }, badMeters { 0 }, badValues { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        juce::Random random (1);
        float phase = 0.0f;
        while (! stop)
        {
            const int size = random.nextInt (4097);
            for (int n = 0; n < size; ++n)
            {
                phase = std::fmod (phase + 0.05f, juce::MathConstants<float>::twoPi);
                // Loud enough on the left to go over full scale at most settings: the editor's
                // timer reads the count of overs while the audio thread adds to it.
                buffer.setSample (0, n, 1.5f * std::sin (phase));
                buffer.setSample (1, n, 0.25f * std::cos (phase));
            }
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
            p.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < size; ++n)
                    if (! std::isfinite (block.getSample (c, n)))
                        ++badSamples;
            const float meter = p.getOutputLevel();
            if (! (meter >= 0.0f && meter <= 1.0f))
                ++badMeters;
            ++blocks;
        }
    });

    std::thread state ([&] {
        juce::Random random (2);
        while (! stop)
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            const auto& block = random.nextBool() ? saved : presets[random.nextInt (3)];
            p.setStateInformation (block.getData(), (int) block.getSize());
            if (! inRange (dryWet (p)))
                ++badValues;
            ++restores;
        }
    });

    std::thread automation ([&] {
        juce::Random random (3);
        auto* param = p.getValueTreeState().getParameter (kronvald::ids::drywet);
        while (! stop)
        {
            param->beginChangeGesture();
            for (int i = 0; i < 8; ++i)
                param->setValueNotifyingHost (random.nextFloat());
            param->endChangeGesture();
            if (! inRange (dryWet (p)))
                ++badValues;
            ++moves;
            std::this_thread::yield();
        }
    });

    long paints = 0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Timer::callPendingTimersSynchronously();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        ASSERT_TRUE (image.isValid());
        ++paints;
        juce::Thread::sleep (2);
    }

    stop = true;
    audio.join();
    state.join();
    automation.join();

    std::printf ("[          ] %ld blocks, %ld restores, %ld automation gestures, %ld paints\n",
                 blocks.load(), restores.load(), moves.load(), paints);
    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_EQ (badMeters.load(), 0);
    EXPECT_EQ (badValues.load(), 0);
    // Each party really ran alongside the others.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (moves.load(), 0);
    EXPECT_GT (paints, 0);
    EXPECT_GT (p.getOutputOvers(), 0u);

    // Left alone afterwards the state is coherent: what is saved restores the value in force.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    KronvaldAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (dryWet (fresh), dryWet (p));

    editor.reset();
}

TEST (Concurrency, TwoWritersAtOnceAgreeOnTheLastValue)
{
    // The knob turned while the host plays automation back: the message thread (a gesture, as the
    // knob sends it) and the audio thread set Dry/Wet in the same moment, round after round. The
    // listeners are told on both threads at once (the framework no longer makes one wait for the
    // other): the host hears every gesture and value, and what the sound reads ends as the
    // parameter's own value, whichever thread told the listeners last.
    KronvaldAudioProcessor p;
    auto* parameter = p.getValueTreeState().getParameter (kronvald::ids::drywet);
    const auto* sound = p.getValueTreeState().getRawParameterValue (kronvald::ids::drywet);
    struct Host final : juce::AudioProcessorListener
    {
        std::atomic<int> begun { 0 }, ended { 0 }, values { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    } host;
    p.addListener (&host);

    constexpr int rounds = 3000;
    std::atomic<int> current { -1 }, done { 0 };
    const auto waitFor = [&] (int r) {
        while (current.load() < r)
            std::this_thread::yield();
    };
    std::thread audio ([&] {
        for (int r = 0; r < rounds; ++r)
        {
            waitFor (r);
            parameter->setValueNotifyingHost (static_cast<float> (r % 41) / 40.0f);
            ++done;
        }
    });
    std::thread knob ([&] {
        for (int r = 0; r < rounds; ++r)
        {
            waitFor (r);
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (static_cast<float> ((r + 20) % 41) / 40.0f);
            parameter->endChangeGesture();
            ++done;
        }
    });
    int stale = 0, firstStale = -1;
    for (int r = 0; r < rounds; ++r)
    {
        done = 0;
        current = r;
        while (done.load() < 2)
            std::this_thread::yield();
        if (! juce::exactlyEqual (sound->load(), parameter->convertFrom0to1 (parameter->getValue())) && stale++ == 0)
            firstStale = r;
    }
    audio.join();
    knob.join();
    p.removeListener (&host);

    EXPECT_EQ (stale, 0) << "rounds of " << rounds << " after which the sound read another value than the parameter's; the first, " << firstStale;
    EXPECT_EQ (host.begun.load(), rounds);
    EXPECT_EQ (host.ended.load(), rounds);
    EXPECT_EQ (host.values.load(), 2 * rounds);
}
