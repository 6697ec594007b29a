// SPDX-License-Identifier: AGPL-3.0-or-later
// The built VST3 driven through the format's own interfaces (Vst3Host.h), as a demanding but legal
// host drives it: every process() runs on one audio thread and, after warm-up, is watched for what
// a real-time thread must not do (support/RealtimeWatch.h); bypass is switched under a steady tone;
// and the calls a careless host makes must be survived, and refused where the format has a way to
// say no.

#include "Vst3Host.h"
#include "support/AudioThread.h"
#include "support/RealtimeWatch.h"
#include "support/SwitchSmoothness.h"

#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace kronvald::vst3;
using kronvald::rt::AudioThread;
using kronvald::rt::Watch;

constexpr double sampleRate = 48000.0;

/** The bundle's library, entered once for the whole program and left at its end, as a host does. */
Module& module()
{
    static Module loaded (KRONVALD_VST3_SO);
    return loaded;
}

/** One instance, created, initialised and connected as a host does, its buses stereo; each test
    sets it up and starts it. */
class Vst3 : public testing::Test, protected Instance
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE (open()); }
    void TearDown() override { close(); }

    void open()
    {
        const auto error = Instance::open (module());
        ASSERT_TRUE (error.empty()) << error << " (" << KRONVALD_VST3_SO << ")";
    }

    void start() { ASSERT_EQ (Instance::start(), kResultOk); }

    /** The normalised value the plug-in itself gives its Dry/Wet's text @p text. */
    Vst::ParamValue mixFor (std::u16string text)
    {
        Vst::ParamValue value = -1.0;
        EXPECT_EQ (Instance::mixFor (std::move (text), value), kResultOk);
        return value;
    }

    /** Dry/Wet as the processor holds it: what it saves, read back through the controller. */
    Vst::ParamValue savedMix()
    {
        MemoryStream state;
        EXPECT_EQ (component->getState (&state), kResultOk);
        rewind (state);
        EXPECT_EQ (controller->setComponentState (&state), kResultOk);
        return controller->getParamNormalized (mix);
    }

    /** Instance::play at the tests' rate, on the audio thread. */
    Played play (int blocks, int32 n, const std::function<void (int, ParameterChanges&)>& queue, double phase = 0.0)
    {
        Played played;
        AudioThread::get().run ([&] { played = Instance::play (blocks, n, sampleRate, queue, phase); });
        return played;
    }

    /** A few blocks at full wet must come out as sound: accepted, finite, not silence. */
    void expectSound()
    {
        const auto full = mixFor (u"100");
        const auto played = play (8, 512, [&] (int i, ParameterChanges& changes) {
            if (i == 0)
                changes.add (mix, 0, full);
        });
        EXPECT_EQ (played.refused, 0);
        for (const auto& channel : played.out)
        {
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float x) { return std::isfinite (x); }));
            EXPECT_GT (*std::max_element (channel.begin(), channel.end()), 0.1f);
        }
    }
};

struct BlockPlan
{
    Shape shape = Shape::stereo;
    int32 samples = 512;
    bool automateMix = false; // several points a block, sweeping the whole range now and then
    int bypass = -1;          // -1 leaves it; 0 or 1 switches it at the block's start
};

TEST_F (Vst3, ProcessDoesNothingAnAudioThreadMustNot)
{
    struct Pattern
    {
        const char* name;
        BlockPlan (*plan) (int block);
        int watched = 5000;
        enum Meanwhile
        {
            nothing,
            state,     // the host's main thread saves and restores the state throughout
            controller // the host's main thread sets Dry/Wet through the edit controller throughout
        } meanwhile = nothing;
        float amplitude = 0.5f; // of the input's sine
    };
    const Pattern patterns[] = {
        { "block sizes varying within the announced 1024",
          [] (int i) {
              constexpr int32 sizes[] = { 300, 724, 1024, 1, 0, 512, 17, 1000 };
              return BlockPlan { Shape::stereo, sizes[i % 8] };
          } },
        { "empty blocks: with buses, with buses but no channel buffers, parameters only",
          [] (int i) {
              constexpr BlockPlan plans[] = { { Shape::stereo, 0 }, { Shape::noChannelBuffers, 0 }, { Shape::flush, 0, true }, { Shape::stereo, 256 } };
              return plans[i % 4];
          } },
        { "Dry/Wet automated in every block", [] (int i) { return BlockPlan { Shape::stereo, 64 + (i % 8) * 120, true }; } },
        { "bypass toggled every six blocks", [] (int i) { return BlockPlan { Shape::stereo, 256, true, i % 6 == 0 ? (i / 6) % 2 : -1 }; } },
        // Long enough for the host's other thread to meet the audio thread inside the plug-in many
        // times over, even on a machine busy with other work.
        { "state saved and restored meanwhile", [] (int i) { return BlockPlan { Shape::stereo, 128 + (i % 3) * 300, true }; }, 100000, Pattern::state },
        // A stopped host passes what it sets on the controller to the processor at once, on its
        // own thread, while the audio thread passes automation on: two writers of one parameter.
        { "Dry/Wet set through the edit controller meanwhile", [] (int i) { return BlockPlan { Shape::stereo, 128 + (i % 3) * 300, true }; }, 100000, Pattern::controller },
        // At +6 dBFS most blocks go over full scale, which the audio thread counts for the editor.
        { "over full scale, Dry/Wet automated", [] (int i) { return BlockPlan { Shape::stereo, 64 + (i % 8) * 120, true }; }, 5000, Pattern::nothing, 2.0f },
    };
    constexpr int warmUp = 16; // covers each kind of block a pattern has

    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.name);
        if (&pattern != patterns)
        {
            close();
            ASSERT_NO_FATAL_FAILURE (open());
        }
        ASSERT_EQ (setup (sampleRate), kResultOk);
        start();

        struct
        {
            kronvald::rt::Tally watched;
            int refused = -1, notFinite = -1;
        } seen;
        auto& audio = AudioThread::get();
        audio.start ([&] {
            int64 frame = 0;
            for (int i = 0; i < warmUp + pattern.watched; ++i)
            {
                const auto plan = pattern.plan (i);
                auto& data = block.prepare (plan.shape, plan.samples);
                block.fill (frame, plan.samples, pattern.amplitude, 220.0, sampleRate);
                frame += plan.samples;
                for (int32 k = 0; plan.automateMix && k < 4; ++k)
                    block.changes.add (mix, k * plan.samples / 4, static_cast<double> ((i * 4 + k) % 41) / 40.0);
                if (plan.bypass >= 0)
                    block.changes.add (bypass, 0, plan.bypass);

                tresult answer = kResultOk;
                if (i < warmUp)
                    answer = processor->process (data);
                else
                {
                    const Watch watch;
                    answer = processor->process (data);
                    seen.watched.add (i, watch.counts());
                }
                if (plan.samples > 0 && answer != kResultOk && seen.refused < 0)
                    seen.refused = i;
                if (plan.shape == Shape::stereo && ! block.out.finite (plan.samples) && seen.notFinite < 0)
                    seen.notFinite = i;
            }
        });

        // The host's main thread, which made the instance, keeps the edit controller in step with
        // the states it saves and restores while the audio thread plays, or sets values on it.
        int rounds = 0;
        for (; pattern.meanwhile == Pattern::state && audio.busy(); ++rounds)
        {
            MemoryStream state;
            EXPECT_EQ (component->getState (&state), kResultOk);
            rewind (state);
            EXPECT_EQ (component->setState (&state), kResultOk);
            rewind (state);
            EXPECT_EQ (controller->setComponentState (&state), kResultOk);
        }
        for (; pattern.meanwhile == Pattern::controller && audio.busy(); ++rounds)
            EXPECT_EQ (controller->setParamNormalized (mix, static_cast<double> (rounds % 500) / 499.0), kResultOk);
        audio.wait();

        const auto& watched = seen.watched;
        EXPECT_EQ (watched.offending, 0) << "blocks of " << pattern.watched << " that did what an audio thread must not; the first, block "
                                         << watched.first << " (" << pattern.plan (watched.first).samples << " samples): "
                                         << watched.firstCounts.describe();
        EXPECT_LT (seen.refused, 0) << "process() refused block " << seen.refused;
        EXPECT_LT (seen.notFinite, 0) << "output not finite in block " << seen.notFinite;
        EXPECT_TRUE (pattern.meanwhile == Pattern::nothing || rounds > 0) << "the main thread did nothing while the audio thread played";
        if (pattern.meanwhile == Pattern::state)
            std::printf ("[          ] %d blocks beside %d restores\n", pattern.watched, rounds);
        if (pattern.meanwhile == Pattern::controller)
            std::printf ("[          ] %d blocks beside %d values set through the controller\n", pattern.watched, rounds);
        stop();

        // The controller still passes a stopped host's value on: it is what is saved next.
        if (pattern.meanwhile == Pattern::controller)
        {
            const auto value = mixFor (u"37.4");
            ASSERT_EQ (controller->setParamNormalized (mix, value), kResultOk);
            EXPECT_NEAR (savedMix(), value, 1.0e-6);
        }
    }
    if (! AudioThread::get().systemCallsCounted)
        std::printf ("[          ] system calls are not counted on this platform\n");
}

TEST_F (Vst3, BypassSwitchesWithoutAJump)
{
    ASSERT_EQ (setup (sampleRate), kResultOk);
    start();
    const auto wet70 = mixFor (u"70");

    // Blocks of 256: Dry/Wet goes to 70 at once and has long settled by block 12; bypass is on from
    // block 21 to block 42. Three blocks are 16 periods of the tone, so both switches fall on its
    // crest, where the processed sound is furthest from the dry one and the tone itself barely
    // moves: a jump there is as large as it gets. A 30 ms ramp, 1440 samples, is over in six blocks.
    constexpr int32 n = 256;
    constexpr int on = 21, off = 42, blocks = 63, settled = 6;
    const auto played = play (
        blocks, n,
        [&] (int i, ParameterChanges& changes) {
            if (i == 0)
                changes.add (mix, 0, wet70);
            if (i == on || i == off)
                changes.add (bypass, 0, i == on ? 1.0 : 0.0);
        },
        std::numbers::pi / 2.0);
    ASSERT_EQ (played.refused, 0);

    const auto at = [] (int i) { return static_cast<size_t> (i * n); };
    const auto& in = played.in;
    for (size_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        const auto& out = played.out[c];
        // The processed sound's own shape differs a little from the tone's; that much is its own.
        using kronvald::testing::largestUnexplainedStep;
        const float allowed = kronvald::testing::switchStepAllowed (largestUnexplainedStep (out, in, at (12), at (on)));
        EXPECT_LE (largestUnexplainedStep (out, in, at (on) - 1, at (off)), allowed) << "switching bypass on";
        EXPECT_LE (largestUnexplainedStep (out, in, at (off) - 1, at (blocks)), allowed) << "switching bypass off";

        // Settled, bypass is the input itself; switched off, the processed sound is back.
        EXPECT_TRUE (std::equal (out.begin() + at (on + settled), out.begin() + at (off), in.begin() + at (on + settled)));
        using kronvald::testing::largestDifference;
        EXPECT_GT (largestDifference (out, in, at (off + settled), at (blocks)), 0.5f * largestDifference (out, in, at (12), at (on)));
    }
}

// A careless host. Each call must be survived; where the format lets the plug-in refuse it, it must.

TEST_F (Vst3, RefusesSampleRatesItCannotRunAt)
{
    ASSERT_EQ (setup (sampleRate), kResultOk);
    for (const double rate : { -48000.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 0.0 })
    {
        SCOPED_TRACE ("sample rate " + std::to_string (rate));
        const auto answer = setup (rate);
        EXPECT_EQ (answer, kResultFalse);
        // Refused, the setup before it stays in force. Taken is already the fault: the host puts a
        // good one back rather than play at a rate that cannot be.
        if (answer != kResultFalse)
        {
            ASSERT_EQ (setup (sampleRate), kResultOk);
        }
        start();
        expectSound();
        stop();
    }
    ASSERT_EQ (setup (44100.0), kResultOk);
    start();
    expectSound();
}

TEST_F (Vst3, RefusesSixtyFourBitSamplesItDidNotAgreeTo)
{
    ASSERT_EQ (processor->canProcessSampleSize (Vst::kSample64), kResultFalse) << "the plug-in processes 32-bit samples only";
    EXPECT_EQ (setup (sampleRate, Vst::kSample64), kResultFalse);
    ASSERT_EQ (setup (sampleRate), kResultOk);
    start();

    // A block of doubles: refused, its output must come back as the host left it.
    constexpr int32 n = 256;
    std::array<std::array<double, n>, 2> in {}, out {};
    for (auto& channel : in)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.5 * std::sin (0.05 * static_cast<double> (i));
    for (auto& channel : out)
        channel.fill (-3.0);
    const auto untouched = out;
    std::array<Vst::Sample64*, 2> inChannels { in[0].data(), in[1].data() }, outChannels { out[0].data(), out[1].data() };

    tresult answer = kResultOk;
    AudioThread::get().run ([&] {
        auto& data = block.prepare (Shape::stereo, n);
        data.symbolicSampleSize = Vst::kSample64;
        data.inputs->channelBuffers64 = inChannels.data();
        data.outputs->channelBuffers64 = outChannels.data();
        answer = processor->process (data);
    });
    EXPECT_EQ (answer, kResultFalse);
    EXPECT_TRUE (out == untouched) << "the 64-bit output buffers were written";
    expectSound();
}

TEST_F (Vst3, SurvivesBusesCountedButNotPassed)
{
    ASSERT_EQ (setup (sampleRate), kResultOk);
    start();
    for (const bool inputs : { false, true })
    {
        SCOPED_TRACE (inputs ? "numOutputs 1, outputs null" : "numInputs 1, inputs null");
        tresult answer = kResultOk;
        AudioThread::get().run ([&] {
            auto& data = block.prepare (Shape::stereo, 256);
            (inputs ? data.outputs : data.inputs) = nullptr;
            answer = processor->process (data);
        });
        EXPECT_TRUE (answer == kResultOk || answer == kResultFalse) << answer;
        expectSound();
    }
}

TEST_F (Vst3, RefusesBusArrangementsItIsNotPassed)
{
    EXPECT_EQ (processor->setBusArrangements (nullptr, 1, nullptr, 1), kResultFalse);
    Vst::SpeakerArrangement arrangement = 0;
    EXPECT_EQ (processor->getBusArrangement (Vst::kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
    ASSERT_EQ (setup (sampleRate), kResultOk);
    start();
    expectSound();
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Every instance is gone by now; the module is left as a host leaves it.
    module().unload();
    return result;
}
