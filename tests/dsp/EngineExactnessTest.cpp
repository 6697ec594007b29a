// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine computes several samples at a time with a vector maths library, or one at a time in
// a build without a vector unit; this holds every kernel to the plain per-sample formulas with the
// C library's log10f and exp10f.
#include "ReferenceEngine.h"
#include "TestSignals.h"
#include "dsp/Engine.h"
#include "support/TestDepth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kronvald::testing;

namespace
{
using Set = kronvald::Engine::InstructionSet;

/** Every kernel this build and processor can run. */
std::vector<Set> kernels()
{
    std::vector<Set> sets { Set::scalar };
#if KRONVALD_ENGINE_VECTORS
    sets.push_back (Set::baseline);
#endif
    if (kronvald::Engine::canRun (Set::avx2))
        sets.push_back (Set::avx2);
    return sets;
}

const char* nameOf (Set set) { return set == Set::scalar ? "scalar" : set == Set::avx2 ? "AVX2" : "baseline"; }

struct Run
{
    int mismatches = 0;
    float worst = 0.0f; // largest |actual - expected| over the scale allowed for it
};

/** Feeds @p signal to the engine and to the reference in the same blocks and with the same mix
    values; @p nextBlock gives each block's size and mix. */
template <typename NextBlock>
Run runBoth (Set set, const TestSignal& signal, double rate, float startMix, NextBlock&& nextBlock, bool& meterAgrees)
{
    kronvald::Engine engine (set);
    ReferenceEngine reference;
    engine.prepare (rate, startMix);
    reference.prepare (rate, startMix);

    auto actual = signal.channels, expected = signal.channels;
    const int channels = (int) actual.size(), length = (int) actual[0].size();
    meterAgrees = true;
    float ownMeter = 0.0f;
    for (int start = 0; start < length;)
    {
        auto [n, mix] = nextBlock();
        n = std::min (n, length - start);
        std::vector<float*> a, e;
        for (int c = 0; c < channels; ++c)
        {
            a.push_back (actual[(size_t) c].data() + start);
            e.push_back (expected[(size_t) c].data() + start);
        }
        engine.process (a.data(), channels, n, mix);
        reference.process (e.data(), channels, n, mix);
        // The meter is held to its rule on the engine's own output: a block peak within 1e-6 of
        // the reference's may fall on the other side of the held value and pick the other branch
        // of the peak hold, which a comparison with the reference's meter would call a fault.
        if (n > 0)
        {
            float peak = 0.0f;
            for (auto* channel : a)
                for (int i = 0; i < n; ++i)
                    peak = std::abs (channel[i]) > peak ? std::abs (channel[i]) : peak;
            const float held = peak > 1.0f ? 1.0f : peak;
            ownMeter = ownMeter < held ? held : ownMeter * ReferenceEngine::fallFactor (n, rate);
        }
        meterAgrees = meterAgrees && agrees (engine.outputLevel(), ownMeter);
        start += n;
    }

    Run run;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float x = actual[(size_t) c][(size_t) i], y = expected[(size_t) c][(size_t) i];
            // The curve works in decibels: for an input near the largest float its level is
            // hundreds of dB, where one rounding of the level alone moves the gain by about a
            // millionth of itself, so there the two may differ by a few millionths.
            const float input = signal.channels[(size_t) c][(size_t) i];
            if (! agreesWithin (x, y, std::abs (input) > 1e30f ? 4e-6f : 1e-6f))
                ++run.mismatches;
            else if (std::isfinite (y) && std::abs (input) <= 1e30f)
                run.worst = std::max (run.worst, std::abs (x - y) / std::max (1.0f, std::abs (y)));
        }
    return run;
}

struct Case
{
    int channels;
    double rate;
    int block;
};
const Case cases[] = {
    { 2, 48000.0, 512 },
    { 2, 48000.0, 64 },
    { 2, 44100.0, 1 },
    { 1, 96000.0, 129 },
    { 2, 192000.0, 1000 },
    { 1, 22050.0, 7 },
    { 3, 48000.0, 4096 },
    { 1, 30.0, 33 },
};

int signalLength() { return kronvald::testing::byDepth (12000, 200000); }
} // namespace

TEST (EngineExactness, WithinAMillionthOfThePlainFormulasAtFixedMixes)
{
    for (const auto set : kernels())
    {
        float worst = 0.0f;
        for (const auto& c : cases)
            for (const auto& signal : allSignals (c.channels, signalLength(), c.rate, (std::uint64_t) c.block))
                for (const float mix : { 0.0f, 0.2f, 33.4f, 50.0f, 99.8f, 100.0f })
                {
                    SCOPED_TRACE (::testing::Message() << nameOf (set) << ", " << signal.name << ", " << c.channels << " ch, " << c.rate
                                                       << " Hz, block " << c.block << ", mix " << mix);
                    bool meterAgrees = false;
                    const auto run = runBoth (
                        set, signal, c.rate, mix, [&] { return std::pair { c.block, mix }; }, meterAgrees);
                    EXPECT_EQ (run.mismatches, 0);
                    EXPECT_TRUE (meterAgrees);
                    worst = std::max (worst, run.worst);
                }
        std::printf ("[          ] %s kernel: largest difference from the plain formulas %.3g (of full scale or of the value above it)\n",
                     nameOf (set), worst);
    }
}

TEST (EngineExactness, WithinAMillionthUnderAutomationAndOddBlocks)
{
    for (const auto set : kernels())
    for (const auto& c : cases)
        for (const auto& signal : allSignals (c.channels, signalLength(), c.rate, (std::uint64_t) c.block + 100))
        {
            SCOPED_TRACE (::testing::Message() << nameOf (set) << ", " << signal.name << ", " << c.channels << " ch, " << c.rate << " Hz, block " << c.block);
            // Hosts send odd and empty blocks now and then, and move the mix between any two.
            Noise automation ((std::uint64_t) c.block * 31 + (std::uint64_t) c.channels);
            float mix = 0.0f;
            bool meterAgrees = false;
            const auto run = runBoth (
                set, signal, c.rate, mix, [&] {
                    const int n = automation.nextInt (5) == 0 ? automation.nextInt (c.block + 1) : c.block;
                    if (automation.nextInt (3) == 0)
                    {
                        const int kind = automation.nextInt (4);
                        mix = kind == 0 ? 0.0f : kind == 1 ? 100.0f
                                                           : 50.0f + 50.0f * automation.next();
                    }
                    return std::pair { n, mix };
                },
                meterAgrees);
            EXPECT_EQ (run.mismatches, 0);
            EXPECT_TRUE (meterAgrees);
        }
}

namespace
{
/** The engine's output for @p signal in blocks of @p block, the mix ramping from 0 to @p mix at
    the start and standing there after. */
Channels render (kronvald::Engine engine, const TestSignal& signal, int block, float mix, double rate)
{
    engine.prepare (rate, 0.0f);
    auto out = signal.channels;
    const int length = (int) out[0].size();
    for (int start = 0; start < length; start += block)
    {
        std::vector<float*> ptrs;
        for (auto& ch : out)
            ptrs.push_back (ch.data() + start);
        engine.process (ptrs.data(), (int) out.size(), std::min (block, length - start), mix);
    }
    return out;
}

int differingSamples (const Channels& a, const Channels& b)
{
    int differing = 0;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            differing += ! bitEqual (a[ch][i], b[ch][i]);
    return differing;
}
} // namespace

// Fully dry is a copy: not arithmetic that happens to give the input back for finite samples, but
// the input's own bits for infinities, NaN and subnormals too, on every kernel and block size.
TEST (EngineBits, MixZeroIsTheInputBitForBit)
{
    for (const auto set : kernels())
        for (const auto& c : cases)
            for (const auto& signal : allSignals (c.channels, signalLength(), c.rate, 5))
            {
                SCOPED_TRACE (::testing::Message() << nameOf (set) << ", " << signal.name << ", " << c.channels << " ch, block " << c.block);
                EXPECT_EQ (differingSamples (render (kronvald::Engine (set), signal, c.block, 0.0f, c.rate), signal.channels), 0);
            }
}

// An offline bounce must null against the real-time render, and two hosts with different buffer
// sizes must write the same file: no sample may take other arithmetic for where it falls.
TEST (EngineBits, TheSameAtEveryBlockSize)
{
    const double rate = 48000.0;
    for (const auto set : kernels())
        for (const auto& signal : allSignals (2, kronvald::testing::byDepth (20000, 100000), rate, 3))
            for (const float mix : { 50.0f, 100.0f })
            {
                const auto whole = render (kronvald::Engine (set), signal, 4096, mix, rate);
                for (const int block : { 1, 7, 64, 513 })
                {
                    SCOPED_TRACE (::testing::Message() << nameOf (set) << ", " << signal.name << ", mix " << mix << ", block " << block);
                    EXPECT_EQ (differingSamples (render (kronvald::Engine (set), signal, block, mix, rate), whole), 0);
                }
            }
}

namespace
{
const double setsRate = 44100.0;

std::vector<TestSignal> setsSignals() { return allSignals (3, kronvald::testing::byDepth (20000, 100000), setsRate, 9); }

Channels renderOn (Set set, const TestSignal& signal, int block) { return render (kronvald::Engine (set), signal, block, 70.0f, setsRate); }
} // namespace

TEST (EngineBits, TheSameOnEveryInstructionSet)
{
    if (! kronvald::Engine::canRun (Set::avx2))
        GTEST_SKIP() << "this build or processor runs the baseline instruction set only";
    for (const auto& signal : setsSignals())
        for (const int block : { 7, 512 })
        {
            SCOPED_TRACE (::testing::Message() << signal.name << ", block " << block);
            EXPECT_EQ (differingSamples (renderOn (Set::avx2, signal, block), renderOn (Set::baseline, signal, block)), 0);
        }
}

// The scalar kernel takes the same steps with the C library's log10f and exp10f in place of the
// vector library's: within a millionth of the vector kernels, never bit for bit. The count of
// samples whose bits differ is printed beside the digest of its output, which a build with no
// vector unit (scripts/scalar-test.sh) must reproduce exactly when handed it.
TEST (EngineBits, ScalarKernelAgreesWithTheVectorOnes)
{
    std::uint64_t digest = 1469598103934665603ull; // FNV-1a over the scalar kernel's output bits
    int differing = 0, samples = 0;
    for (const auto& signal : setsSignals())
        for (const int block : { 7, 512 })
        {
            SCOPED_TRACE (::testing::Message() << signal.name << ", block " << block);
            const auto scalar = renderOn (Set::scalar, signal, block), vector = renderOn (Set::automatic, signal, block);
            for (size_t ch = 0; ch < scalar.size(); ++ch)
                for (size_t i = 0; i < scalar[ch].size(); ++i)
                {
                    std::uint32_t bits;
                    std::memcpy (&bits, &scalar[ch][i], sizeof bits);
                    digest = (digest ^ bits) * 1099511628211ull;
                    ASSERT_TRUE (agrees (scalar[ch][i], vector[ch][i])) << "channel " << ch << ", sample " << i << ": " << scalar[ch][i] << " against " << vector[ch][i];
                    differing += ! bitEqual (scalar[ch][i], vector[ch][i]);
                    ++samples;
                }
        }
    std::printf ("[          ] scalar kernel: %d of %d samples differ in their bits from the vector kernel's\n", differing, samples);
    std::printf ("[          ] scalar kernel output digest: %016llx\n", (unsigned long long) digest);
    if (const char* expected = std::getenv ("KRONVALD_SCALAR_DIGEST"))
    {
        EXPECT_EQ (std::strtoull (expected, nullptr, 16), digest) << "a build with no vector unit must give the scalar kernel's bits";
    }
}
