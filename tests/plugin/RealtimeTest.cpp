// SPDX-License-Identifier: AGPL-3.0-or-later
// What the audio thread does inside processBlock, watched from below (support/RealtimeWatch.h):
// every allocation, free and lock taken on a thread that has switched the watch on is counted.

#include "plugin/ParameterIds.h"
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"
#include "support/RealtimeWatch.h"
#include "support/TestDepth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using kronvald::rt::Watch;

struct Counts
{
    long allocated = 0, locked = 0; // allocations and frees; locks taken
};

Counts countsOf (const Watch& watch)
{
    const auto counts = watch.counts();
    return { counts.allocations + counts.frees, counts.locks };
}

/** What one processBlock allocates and locks on this thread. */
Counts watchedBlock (KronvaldAudioProcessor& p, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const Watch watch;
    p.processBlock (block, midi);
    return countsOf (watch);
}

const bool countsLocks = kronvald::rt::countsLocks();
} // namespace

using namespace kronvald::testing;

TEST (RealtimeSafety, TheWatchSeesAllocationsAndLocks)
{
    // Without this the checks below could pass because nothing is counted at all.
    kronvald::rt::Counts counts;
    {
        // Kept where the optimiser must assume they are seen, so no pair of them can be elided.
        static int* volatile keptInt = nullptr;
        static std::vector<float>* volatile keptVector = nullptr;
        static void* volatile keptRaw = nullptr;
        Watch watch;
        keptInt = new int (3);
        delete keptInt;
        keptVector = new std::vector<float> (100);
        delete keptVector;
        keptRaw = std::malloc (16);
        std::free (keptRaw);
        std::mutex m;
        m.lock();
        m.unlock();
        juce::CriticalSection section;
        const juce::ScopedLock sl (section);
        counts = watch.counts();
    }
    // new int, the vector and its storage, malloc: four blocks taken and given back; where only
    // operator new is replaced, malloc itself goes unseen.
    const long blocks = kronvald::rt::seesMalloc() ? 4 : 3;
    EXPECT_EQ (counts.allocations, blocks);
    EXPECT_EQ (counts.frees, blocks);
    if (countsLocks)
    {
        EXPECT_EQ (counts.locks, 2);
    }

    // What other threads do meanwhile (the framework's timer thread, a host's UI) is not counted.
    std::atomic<int> phase { 0 };
    std::thread other ([&] {
        while (phase.load() != 1)
            std::this_thread::yield();
        std::vector<int> elsewhere (10);
        std::mutex m;
        const std::lock_guard<std::mutex> guard (m);
        phase = 2;
    });
    {
        Watch watch;
        phase = 1;
        while (phase.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ (countsOf (watch).allocated, 0);
        EXPECT_EQ (countsOf (watch).locked, 0);
    }
    other.join();
}

TEST (RealtimeSafety, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    // Block sizes a host uses, with the parameter moved between blocks (ramps start, run across
    // blocks and are cut short), mono and stereo, and an empty block with a change pending.
    const int sizes[] = { 0, 1, 64, 512, 4096, 1, 0, 4096, 64, 512 };
    for (const int channels : { 1, 2 })
    {
        KronvaldAudioProcessor p;
        prepare (p, channels, 48000.0, 4096);
        juce::AudioBuffer<float> buffer (channels, 4096);
        juce::MidiBuffer midi;
        juce::Random random (3);

        int round = 0;
        for (const int size : sizes)
        {
            SCOPED_TRACE (testing::Message() << channels << " ch, block " << size << ", round " << round);
            setDryWet (p, (float) (round++ * 37 % 101));
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < 4096; ++n)
                    buffer.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, size);
            const auto counts = watchedBlock (p, block, midi);
            EXPECT_EQ (counts.allocated, 0);
            if (countsLocks)
            {
                EXPECT_EQ (counts.locked, 0);
            }
        }
    }
}

TEST (RealtimeSafety, AutomationTakesNoLockWithTheEditorOpenOrClosed)
{
    // Hosts set parameters from their audio thread (VST3 and LV2 automation): whatever listens to
    // the parameter runs there. Telling the listeners takes no lock that another thread changing
    // the value could hold, and an open window adds nothing: no message posted, no allocation, no
    // lock.
    const auto automate = [] (KronvaldAudioProcessor& p) {
        auto* parameter = p.getValueTreeState().getParameter (kronvald::ids::drywet);
        Counts total;
        std::thread audio ([&] {
            for (int i = 0; i < 200; ++i)
            {
                const Watch watch;
                parameter->setValueNotifyingHost (static_cast<float> (i % 50) / 49.0f);
                total.allocated += countsOf (watch).allocated;
                total.locked += countsOf (watch).locked;
            }
        });
        audio.join();
        return total;
    };

    KronvaldAudioProcessor processor;
    const auto closed = automate (processor);
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto open = automate (processor);
    EXPECT_EQ (closed.allocated, 0);
    EXPECT_EQ (open.allocated, 0);
    if (countsLocks)
    {
        EXPECT_EQ (closed.locked, 0);
        EXPECT_EQ (open.locked, 0);
    }
}

TEST (RealtimeSafety, OversReachTheOpenEditorWithoutTheAudioThreadAllocatingOrLocking)
{
    // Fully dry at +6 dBFS every block goes over. The audio thread only counts them; the editor's
    // timer, here this thread ticking all the while, finds the count moved and lights its sign.
    KronvaldAudioProcessor p;
    prepare (p, 2, 48000.0, 512);
    const std::unique_ptr<juce::AudioProcessorEditor> opened (p.createEditorIfNeeded());
    auto& editor = dynamic_cast<KronvaldAudioProcessorEditor&> (*opened);

    constexpr int blocks = 400;
    std::atomic<bool> done { false };
    Counts total;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    buffer.setSample (c, n, 2.0f * std::sin (0.05f * static_cast<float> (i * 512 + n)));
            const auto counts = watchedBlock (p, buffer, midi);
            total.allocated += counts.allocated;
            total.locked += counts.locked;
        }
        done = true;
    });
    do
    {
        editor.tick();
        std::this_thread::yield();
    } while (! done.load());
    audio.join();
    editor.tick();

    EXPECT_EQ (total.allocated, 0);
    if (countsLocks)
    {
        EXPECT_EQ (total.locked, 0);
    }
    EXPECT_EQ (p.getOutputOvers(), static_cast<std::uint32_t> (blocks));
    EXPECT_TRUE (editor.getOverSign().isLit());
}

namespace
{
double cpuSeconds() { return (double) std::clock() / CLOCKS_PER_SEC; }

double soakBudgetSeconds()
{
    if (const char* s = std::getenv ("KRONVALD_SOAK_SECONDS"))
        return std::atof (s);
    return kronvald::testing::byDepth (5.0, 30.0);
}

/** Fills the block with one of the shapes real input takes, at a level anywhere from silence to
    far beyond full scale (but far enough below FLT_MAX that +20 dB of make-up stays finite). */
void fillInput (juce::AudioBuffer<float>& buffer, int channels, int size, juce::Random& random)
{
    const int shape = random.nextInt (6);
    const float level = shape == 5 ? 1e30f : std::pow (10.0f, random.nextFloat() * 7.0f - 6.0f);
    const float frequency = 0.001f + random.nextFloat() * 0.5f;
    for (int c = 0; c < channels; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int n = 0; n < size; ++n)
        {
            switch (shape)
            {
                case 0:
                    x[n] = 0.0f;
                    break;
                case 1:
                    x[n] = level;
                    break; // DC
                case 2:
                    x[n] = level * std::sin ((float) n * frequency + (float) c);
                    break;
                case 3:
                    x[n] = random.nextInt (500) == 0 ? level : 0.0f;
                    break; // clicks
                case 4:
                    x[n] = 1e-39f * (random.nextFloat() - 0.5f);
                    break; // denormals
                default:
                    x[n] = level * (random.nextFloat() * 2.0f - 1.0f);
                    break;
            }
        }
    }
}
} // namespace

TEST (Soak, RandomBlocksRatesLayoutsAndAutomation)
{
    // Bounded by CPU time, not by a count, so it takes the same time on any machine; the seed
    // makes any failure reproducible (KRONVALD_SOAK_SEED).
    const char* seedText = std::getenv ("KRONVALD_SOAK_SEED");
    const juce::int64 seed = seedText != nullptr ? std::atoll (seedText) : 20240607;
    const double budget = soakBudgetSeconds();
    juce::Random random (seed);

    KronvaldAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

    long blocks = 0, prepares = 0;
    double frames = 0;
    const double start = cpuSeconds();
    while (cpuSeconds() - start < budget)
    {
        const int channels = 1 + random.nextInt (2);
        const double rate = rates[random.nextInt ((int) std::size (rates))];
        prepare (p, channels, rate, 4096);
        ++prepares;

        for (int i = random.nextInt (400); --i >= 0;)
        {
            if (random.nextInt (3) == 0)
                setDryWet (p, random.nextFloat() * 100.0f);
            const int size = random.nextInt (4097);
            fillInput (buffer, channels, size, random);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, size);

            const auto [allocated, locked] = watchedBlock (p, block, midi);
            ++blocks;
            frames += size;

            const auto where = [&] { return testing::Message() << "seed " << seed << ", block " << blocks << ", " << channels << " ch at " << rate << " Hz, size " << size; };
            ASSERT_EQ (allocated, 0) << where();
            if (countsLocks)
            {
                ASSERT_EQ (locked, 0) << where();
            }
            const float meter = p.getOutputLevel();
            ASSERT_TRUE (meter >= 0.0f && meter <= 1.0f) << meter << ", " << where();
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < size; ++n)
                    ASSERT_TRUE (std::isfinite (block.getSample (c, n))) << "channel " << c << ", sample " << n << ", " << where();
        }
    }
    std::printf ("[          ] %ld blocks (%.0f frames) after %ld prepares in %.1f s of CPU\n", blocks, frames, prepares, cpuSeconds() - start);
    EXPECT_GT (blocks, 0);
}
