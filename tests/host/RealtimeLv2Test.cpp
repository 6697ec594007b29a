// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle driven the way hosts drive it, with every run() after warm-up watched for
// what a real-time thread must not do (RealtimeWatch.h), and with the inputs a careless host
// sends: odd block-length options and sample rates, ports left unconnected, bypass switched.

#include "Lv2Host.h"
#include "plugin/ParameterIds.h"
#include "support/AudioThread.h"
#include "support/RealtimeWatch.h"
#include "support/SwitchSmoothness.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kronvald::lv2::Announced;
using kronvald::lv2::Plugin;
using kronvald::lv2::World;
using kronvald::rt::AudioThread;
using kronvald::rt::Counts;
using kronvald::rt::Tally;
using kronvald::rt::Watch;

constexpr double sampleRate = 48000.0;
constexpr std::uint32_t maxBlock = 1024;

const World& world()
{
    static const World w;
    return w;
}

std::unique_ptr<Plugin> load (std::string& error, double rate = sampleRate, std::uint32_t bound = maxBlock, Announced announced = {})
{
    return Plugin::create (world(), KRONVALD_LV2_URI, rate, bound, error, announced);
}

/** Stereo buffers for the longest block, filled with a sine that never repeats a block. */
struct Audio
{
    explicit Audio (std::size_t frames) :
        in (2, std::vector<float> (frames)), out (2, std::vector<float> (frames))
    {
    }

    void fill (std::uint64_t firstFrame, float amplitude = 0.5f)
    {
        for (std::size_t c = 0; c < in.size(); ++c)
            for (std::size_t n = 0; n < in[c].size(); ++n)
                in[c][n] = amplitude * std::sin (0.02f * static_cast<float> (firstFrame + n) + static_cast<float> (c));
    }

    const float* inputs[2] = {};
    float* outputs[2] = {};
    std::vector<std::vector<float>> in, out;

    void connect()
    {
        for (std::size_t c = 0; c < 2; ++c)
        {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
};

/** Watches each run() of the plug-in past warm-up, through the host's hooks around it, on the
    program's audio thread. */
class WatchedRuns
{
public:
    explicit WatchedRuns (Plugin& p) :
        plugin (p)
    {
        plugin.setRunWatch ({ [] (void* self) { static_cast<WatchedRuns*> (self)->begin(); },
                              [] (void* self) { static_cast<WatchedRuns*> (self)->end(); },
                              this });
    }

    ~WatchedRuns() { plugin.setRunWatch ({}); }

    /** Calls @p block for each of @p blocks blocks on the audio thread; block (i) sets up and runs
        block i. Returns what the watched runs did. */
    Tally run (int blocks, const std::function<void (int)>& block)
    {
        Tally tally;
        AudioThread::get().run ([&] {
            for (int i = 0; i < blocks; ++i)
            {
                watching = i >= warmUp;
                block (i);
                if (watching)
                    tally.add (i, last);
                last = {};
            }
        });
        return tally;
    }

    static constexpr int warmUp = 16;

private:
    void begin()
    {
        if (watching)
            watch.emplace();
    }

    void end()
    {
        if (watch)
        {
            last = watch->counts();
            watch.reset();
        }
    }

    Plugin& plugin;
    bool watching = false;
    std::optional<Watch> watch;
    Counts last;
};

TEST (RealtimeWatch, SeesAllocationsFreesAndSystemCalls)
{
    // Without this every check below could pass by counting nothing.
    Counts idle, busy;
    bool armed = false;
    std::thread t ([&] {
        armed = kronvald::rt::armThisThread();
        {
            Watch watch;
            volatile float x = 1.0f;
            x = x * 2.0f;
            idle = watch.counts();
        }
        static std::vector<int>* volatile kept = nullptr;
        kept = new std::vector<int> (10); // the thread's first allocation maps its heap: not counted
        delete kept;
        Watch watch;
        kept = new std::vector<int> (10);
        delete kept;
        [[maybe_unused]] const auto written = ::write (-1, "", 0);
        busy = watch.counts();
    });
    t.join();
    EXPECT_FALSE (idle.any()) << idle.describe();
    EXPECT_EQ (busy.allocations, 2);
    EXPECT_EQ (busy.frees, 2);
#if defined(__x86_64__)
    ASSERT_TRUE (armed);
    EXPECT_EQ (busy.syscalls, 1);
#endif
}

struct Pattern
{
    const char* name;
    std::function<std::uint32_t (int)> frames; // block i's length
    bool automation = false, bypassToggles = false, stateThread = false;
    float amplitude = 0.5f; // of the input's sine
};

std::ostream& operator<< (std::ostream& s, const Pattern& p) { return s << p.name; }

class Realtime : public testing::TestWithParam<Pattern>
{
};

TEST_P (Realtime, RunDoesNothingAnAudioThreadMustNot)
{
    const auto& pattern = GetParam();
    std::string error;
    auto plugin = load (error);
    ASSERT_TRUE (plugin) << error;

    Audio audio (maxBlock);
    audio.connect();
    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread state;
    if (pattern.stateThread)
        state = std::thread ([&] {
            while (! done.load())
            {
                ASSERT_TRUE (plugin->saveAndRestoreState());
                ++restores;
            }
        });

    WatchedRuns runs (*plugin);
    std::uint64_t frame = 0;
    const Tally tally = runs.run (3000, [&] (int i) {
        const auto frames = pattern.frames (i);
        audio.fill (frame, pattern.amplitude);
        frame += frames;
        if (pattern.automation)
        {
            ASSERT_EQ (plugin->setParameter (kronvald::ids::drywet, static_cast<double> ((i * 37) % 501) * 0.2), "");
        }
        if (pattern.bypassToggles)
        {
            ASSERT_TRUE (plugin->setControl ("enabled", (i / 8) % 2 == 0 ? 1.0f : 0.0f));
        }
        plugin->run (audio.inputs, audio.outputs, frames);
    });
    done = true;
    if (state.joinable())
        state.join();

    // A restore beside run() breaks LV2's threading rule, but a host may do it: the restore tells
    // the parameter's listeners on its thread while the audio thread tells them the host's
    // automation, and neither waits for the other.
    EXPECT_FALSE (tally.total.any()) << tally.total.describe() << ", first at block " << tally.first;
    if (pattern.stateThread)
    {
        EXPECT_GT (restores.load(), 0);
        std::printf ("[          ] %d runs beside %d restores\n", 3000 - WatchedRuns::warmUp, restores.load());
    }
    if (! AudioThread::get().systemCallsCounted)
        std::printf ("[          ] system calls not counted on this platform\n");
}

const Pattern patterns[] = {
    { "SplitThenWhole", [] (int i) { return i % 3 == 2 ? 1024u : i % 3 == 0 ? 300u : 724u; } },
    { "EmptyThenShort", [] (int i) { return i % 2 == 0 ? 0u : 256u; } },
    { "Varying", [] (int i) { return static_cast<std::uint32_t> (i * 7919) % (maxBlock + 1); } },
    { "AutomationEveryBlock", [] (int i) { return 64u + static_cast<std::uint32_t> (i % 5) * 100u; }, true },
    { "BypassToggles", [] (int) { return 256u; }, true, true },
    { "StateRestoredMeanwhile", [] (int i) { return 128u + static_cast<std::uint32_t> (i % 3) * 300u; }, true, false, true },
    // At +6 dBFS most blocks go over full scale, which the audio thread counts for the editor.
    { "OverFullScale", [] (int i) { return 64u + static_cast<std::uint32_t> (i % 5) * 100u; }, true, false, false, 2.0f },
};
INSTANTIATE_TEST_SUITE_P (Lv2, Realtime, testing::ValuesIn (patterns), [] (const auto& test) { return std::string (test.param.name); });

long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/** The output of @p plugin for a stereo sine of @p frames frames at Dry/Wet 70, in one run. */
std::vector<float> renderOnce (Plugin& plugin, std::uint32_t frames)
{
    Audio audio (frames);
    audio.fill (0, 0.9f);
    audio.connect();
    EXPECT_EQ (plugin.setParameter (kronvald::ids::drywet, 70.0), "");
    plugin.run (audio.inputs, audio.outputs, frames);
    return audio.out[0];
}

TEST (Lv2Hostile, BlockLengthOptionsNeverCrashOrHoardMemory)
{
    struct Row
    {
        const char* what;
        Announced announced;
    };
    const Row rows[] = {
        { "-1", { -1, false } },
        { "0", { 0, false } },
        { "2^31 as a Long", { std::int64_t { 1 } << 31, true } },
        { "INT32_MAX", { std::numeric_limits<std::int32_t>::max(), false } },
        { "1e8", { 100000000, false } },
        { "-5 as a Long", { -5, true } },
    };

    // The reference: the same signal through an instance told the truth.
    std::string error;
    constexpr std::uint32_t frames = 20000;
    auto honest = load (error, sampleRate, frames);
    ASSERT_TRUE (honest) << error;
    const auto expected = renderOnce (*honest, frames);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const long before = peakResidentKilobytes();
        auto plugin = load (error, sampleRate, frames, row.announced);
        const long grown = peakResidentKilobytes() - before;
        EXPECT_LT (grown, 64 * 1024) << "kB more resident memory for one instance";
        if (plugin == nullptr)
            continue; // refusing is fine; crashing is not
        // A host that lies about its bound still gets every sample, processed as if it had not.
        EXPECT_EQ (renderOnce (*plugin, frames), expected);
    }
}

TEST (Lv2Hostile, SampleRatesItCannotRunAtAreRefused)
{
    for (const double rate : { -48000.0, 0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        std::string error;
        EXPECT_EQ (load (error, rate), nullptr);
    }
    std::string error;
    EXPECT_NE (load (error, 8000.0), nullptr) << error;
}

TEST (Lv2Hostile, UnconnectedAudioPortsAreSilence)
{
    std::string error;
    auto plugin = load (error);
    ASSERT_TRUE (plugin) << error;
    Audio audio (256);
    audio.fill (0);
    audio.connect();
    const float* noInputs[2] = { nullptr, nullptr };
    float* noOutputs[2] = { nullptr, nullptr };
    ASSERT_EQ (plugin->setParameter (kronvald::ids::drywet, 100.0), "");
    plugin->run (noInputs, audio.outputs, 256);
    for (const auto& channel : audio.out)
        for (const float x : channel)
            ASSERT_EQ (x, 0.0f);
    plugin->run (audio.inputs, noOutputs, 256);
    plugin->run (audio.inputs, audio.outputs, 256);
    for (const auto& channel : audio.out)
        for (const float x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

TEST (Lv2Bypass, SwitchesAsSmoothlyAsTheKnob)
{
    std::string error;
    auto plugin = load (error);
    ASSERT_TRUE (plugin) << error;
    ASSERT_EQ (plugin->setParameter (kronvald::ids::drywet, 70.0), "");

    // A 1 kHz sine at 0.9; bypass on from block 20 to block 40.
    constexpr std::uint32_t block = 256;
    constexpr int on = 20, off = 40, blocks = 60;
    const float omega = 2.0f * 3.14159265f * 1000.0f / static_cast<float> (sampleRate);
    Audio audio (block);
    audio.connect();
    std::vector<float> in, out;
    std::uint64_t frame = 0;
    bool settledDry = true;
    for (int i = 0; i < blocks; ++i)
    {
        const bool bypassed = i >= on && i < off;
        ASSERT_TRUE (plugin->setControl ("enabled", bypassed ? 0.0f : 1.0f));
        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint32_t n = 0; n < block; ++n)
                audio.in[c][n] = 0.9f * std::sin (omega * static_cast<float> (frame + n));
        plugin->run (audio.inputs, audio.outputs, block);
        in.insert (in.end(), audio.in[0].begin(), audio.in[0].end());
        out.insert (out.end(), audio.out[0].begin(), audio.out[0].end());
        // 30 ms is 1440 samples, under six blocks.
        if (bypassed && i >= on + 6)
            settledDry = settledDry && audio.out[0] == audio.in[0] && audio.out[1] == audio.in[1];
        frame += block;
    }
    using kronvald::testing::largestUnexplainedStep;
    const auto at = [] (int i) { return static_cast<std::size_t> (i) * block; };
    const float allowed = kronvald::testing::switchStepAllowed (largestUnexplainedStep (out, in, at (5), at (on)));
    EXPECT_LE (largestUnexplainedStep (out, in, at (on) - 1, at (off)), allowed) << "switching bypass on";
    EXPECT_LE (largestUnexplainedStep (out, in, at (off) - 1, at (blocks)), allowed) << "switching bypass off";
    EXPECT_TRUE (settledDry);
}
} // namespace
