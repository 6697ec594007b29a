// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReferenceEngine.h"
#include "TestSignals.h"
#include "support/EngineProbe.h"

#include "dsp/Dynamics.h"
#include "dsp/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kronvald::testing;
namespace dyn = kronvald::dynamics;

namespace
{
Channels constant (int channels, int length, float value)
{
    return Channels (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length), value));
}

/** Processes @p signal (one vector per channel) in place, in blocks of @p blockSize, all at @p mix. */
void processInBlocks (kronvald::Engine& engine, Channels& signal, int blockSize, float mix)
{
    const int length = static_cast<int> (signal[0].size());
    for (int start = 0; start < length; start += blockSize)
    {
        std::vector<float*> ptrs;
        for (auto& ch : signal)
            ptrs.push_back (ch.data() + start);
        engine.process (ptrs.data(), static_cast<int> (signal.size()), std::min (blockSize, length - start), mix);
    }
}

// With the envelope well below the knee the wet gain is exactly the make-up gain g, so the mix
// proportion can be read back from any output sample: out = s (1 - m) + g m s.
float mixFromOutput (float in, float out) { return (out / in - 1.0f) / (dyn::makeUpGain - 1.0f); }
} // namespace

TEST (EngineCoefficients, MixRampLengthAndCoefficientsAtCommonRates)
{
    struct Row
    {
        double rate;
        int rampLength;
    };
    for (const auto row : { Row { 44100.0, 1323 }, Row { 48000.0, 1440 }, Row { 96000.0, 2880 }, Row { 192000.0, 5760 }, Row { 30.0, 0 } })
    {
        SCOPED_TRACE (row.rate);
        kronvald::LinearRamp ramp;
        ramp.reset (row.rate, dyn::mixRampSeconds);
        ramp.setTargetValue (1.0f);
        int steps = 0;
        while (ramp.isSmoothing())
        {
            ramp.getNextValue();
            ++steps;
        }
        EXPECT_EQ (steps, row.rampLength);
        EXPECT_EQ (ramp.getCurrentValue(), 1.0f);
    }
    EXPECT_NEAR (dyn::attackCoefficient (48000.0), 0.979382, 1e-6);  // e^(-1/48)
    EXPECT_NEAR (dyn::releaseCoefficient (48000.0), 0.999306, 1e-6); // e^(-1/1440)
}

namespace
{
enum class Response
{
    attack,  // the envelope rising from silence towards a 0 dB step: ms until it reaches the level
    release, // the envelope falling from a settled 0 dB towards silence: ms until it reaches the level
    meter,   // the meter falling from a full-scale peak: ms until it reaches the level (linear)
};

/** Milliseconds until the engine's envelope (or its meter) first reaches @p level. */
double responseMs (Response kind, double rate, float level)
{
    kronvald::Engine engine;
    engine.prepare (rate, 0.0f);
    float sample = 1.0f;
    float* one[] = { &sample };
    if (kind == Response::release)
        for (int n = 0; n < static_cast<int> (rate * 0.05); ++n, sample = 1.0f) // 50 attack times: settled
            engine.process (one, 1, 1, 0.0f);
    if (kind == Response::meter)
    {
        // The peak at the end of a block, then silent blocks: time runs from the peak.
        constexpr int block = 64;
        auto signal = constant (1, block, 0.0f);
        signal[0].back() = 1.0f;
        processInBlocks (engine, signal, block, 0.0f);
        int samples = 0;
        while (engine.outputLevel() > level && samples < rate * 10.0)
        {
            signal = constant (1, block, 0.0f);
            processInBlocks (engine, signal, block, 0.0f);
            samples += block;
        }
        return 1000.0 * samples / rate;
    }
    int samples = 0;
    const auto reached = [&] { return kind == Response::attack ? EngineProbe::envelopeDb (engine) >= level : EngineProbe::envelopeDb (engine) <= level; };
    while (! reached() && samples < rate * 10.0)
    {
        sample = kind == Response::attack ? 1.0f : 0.0f;
        engine.process (one, 1, 1, 0.0f);
        ++samples;
    }
    return 1000.0 * samples / rate;
}
} // namespace

// Known answers of one-pole smoothing, worked by hand from the time constants alone (1 ms attack,
// 30 ms release, 300 ms meter fall): a step covers the fraction 1 - 1/r of its way in tau ln r.
// From -100 dB to 0 dB, -10 dB is 9/10 of the way (1 ms ln 10), -1 dB 99/100 (1 ms ln 100); from
// 0 dB down, -50 dB is half (30 ms ln 2), -90 dB 9/10 (30 ms ln 10); the meter reaches 1/e in
// 300 ms and 1/10 in 300 ms ln 10. Measured to the sample (the meter to its 64-sample block).
TEST (EngineTimeConstants, StepResponseAndMeterFallTakeTheKnownTimes)
{
    struct Row
    {
        Response kind;
        double rate;
        float level;
        double ms;
    };
    const Row rows[] = {
        { Response::attack, 44100.0, -10.0f, 2.3026 },  { Response::attack, 48000.0, -10.0f, 2.3026 },  { Response::attack, 96000.0, -10.0f, 2.3026 },
        { Response::attack, 44100.0, -1.0f, 4.6052 },   { Response::attack, 48000.0, -1.0f, 4.6052 },   { Response::attack, 96000.0, -1.0f, 4.6052 },
        { Response::release, 44100.0, -50.0f, 20.794 }, { Response::release, 48000.0, -50.0f, 20.794 }, { Response::release, 96000.0, -50.0f, 20.794 },
        { Response::release, 44100.0, -90.0f, 69.078 }, { Response::release, 48000.0, -90.0f, 69.078 }, { Response::release, 96000.0, -90.0f, 69.078 },
        { Response::meter, 44100.0, 0.36788f, 300.0 },  { Response::meter, 48000.0, 0.36788f, 300.0 },  { Response::meter, 96000.0, 0.36788f, 300.0 },
        { Response::meter, 44100.0, 0.1f, 690.78 },     { Response::meter, 48000.0, 0.1f, 690.78 },     { Response::meter, 96000.0, 0.1f, 690.78 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (::testing::Message() << (r.kind == Response::attack ? "attack" : r.kind == Response::release ? "release" : "meter") << " to "
                                           << r.level << " at " << r.rate << " Hz");
        // Late by at most one step of the measure (a sample, or the meter's block), and 1% either way.
        const double step = 1000.0 * (r.kind == Response::meter ? 64.0 : 1.0) / r.rate;
        const double measured = responseMs (r.kind, r.rate, r.level);
        EXPECT_GE (measured, r.ms * 0.99);
        EXPECT_LE (measured, r.ms * 1.01 + step);
    }
}

TEST (EngineCurve, StaticCurveMatchesWorkedValues)
{
    struct Row
    {
        float envelope, reductionDb, gain;
    };
    const Row rows[] = {
        { -40.0f, 0.0f, 10.0f },
        { -33.0f, 0.0f, 10.0f },
        { -30.0f, 0.5625f, 9.3729f },
        { -27.0f, 2.25f, 7.7179f },
        { -20.0f, 7.5f, 4.2170f },
        { -10.0f, 15.0f, 1.7783f },
        { 0.0f, 22.5f, 0.7499f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.envelope);
        EXPECT_NEAR (dyn::gainReductionDb (r.envelope), r.reductionDb, 1e-5);
        EXPECT_NEAR (dyn::wetGain (dyn::gainReductionDb (r.envelope)), r.gain, 1e-4);
    }
    // Below the knee the make-up gain is exact, and the knee joins both straight parts.
    EXPECT_EQ (dyn::wetGain (dyn::gainReductionDb (-60.0f)), dyn::makeUpGain);
    EXPECT_NEAR (dyn::gainReductionDb (-27.0001f), 2.25f, 1e-3);
    EXPECT_NEAR (dyn::gainReductionDb (-32.9999f), 0.0f, 1e-6);
    // 100 dB of reduction or more mutes the wet path rather than leaving 1e-4 of it.
    EXPECT_GT (dyn::wetGain (99.99f), 0.0f);
    EXPECT_EQ (dyn::wetGain (dyn::muteReductionDb), 0.0f);
    EXPECT_EQ (dyn::levelDb (0.0f), dyn::floorDb);
    EXPECT_EQ (dyn::levelDb (1e-6f), dyn::floorDb);
    EXPECT_NEAR (dyn::levelDb (0.5f), -6.0206f, 1e-4);
}

TEST (EngineProcessing, SteadyLevelsSettleOnTheCurveAtFullWet)
{
    struct Row
    {
        float inputDb, expectedGain;
    };
    for (const auto row : { Row { -40.0f, 10.0f }, Row { -20.0f, 4.2170f }, Row { -10.0f, 1.7783f }, Row { 0.0f, 0.7499f } })
    {
        SCOPED_TRACE (row.inputDb);
        kronvald::Engine engine;
        engine.prepare (48000.0, 100.0f);
        const float amplitude = std::pow (10.0f, row.inputDb / 20.0f);
        auto signal = constant (2, 48000, amplitude);
        processInBlocks (engine, signal, 512, 100.0f);
        for (const auto& ch : signal)
            EXPECT_NEAR (ch.back() / amplitude, row.expectedGain, 2e-3 * row.expectedGain);
    }
}

TEST (EngineProcessing, SilenceStaysSilentAtAnyMix)
{
    for (const float mix : { 0.0f, 37.4f, 100.0f })
    {
        kronvald::Engine engine;
        engine.prepare (48000.0, mix);
        auto silence = constant (2, 4096, 0.0f);
        processInBlocks (engine, silence, 128, mix);
        EXPECT_EQ (silence, constant (2, 4096, 0.0f)) << mix;
        EXPECT_EQ (engine.outputLevel(), 0.0f);
        EXPECT_LT (EngineProbe::envelopeDb (engine), -99.0f);
    }
}

TEST (EngineProcessing, RatesNoEngineCanRunAtPassTheInput)
{
    // From such a rate the coefficients would give the wet copy its full +20 dB uncompressed, or
    // NaN for good; the input passes instead, and a usable rate afterwards works as ever.
    for (const double rate : { -48000.0, 0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        kronvald::Engine engine;
        engine.prepare (rate, 70.0f);
        auto signal = constant (2, 2048, 0.9f);
        processInBlocks (engine, signal, 256, 70.0f);
        EXPECT_EQ (signal, constant (2, 2048, 0.9f)) << rate;

        engine.prepare (48000.0, 70.0f);
        processInBlocks (engine, signal, 256, 70.0f);
        EXPECT_NE (signal, constant (2, 2048, 0.9f)) << rate;
        EXPECT_TRUE (std::isfinite (signal[0].back()));
    }
}

TEST (EngineProcessing, LinkedChannelsShareOneGainAndUnreadChannelsStayUntouched)
{
    Channels signal (3, std::vector<float> (9600));
    for (size_t i = 0; i < signal[0].size(); ++i)
    {
        signal[0][i] = 0.8f * std::sin (static_cast<float> (i) * 0.01f); // loud
        signal[1][i] = 0.001f;                                           // quiet, constant
        signal[2][i] = 0.5f;                                             // not handed to the engine
    }
    const auto input = signal;
    kronvald::Engine twoChannels;
    twoChannels.prepare (48000.0, 100.0f);
    for (int start = 0; start < 9600; start += 512)
    {
        float* ptrs[] = { signal[0].data() + start, signal[1].data() + start, signal[2].data() + start };
        twoChannels.process (ptrs, 2, std::min (512, 9600 - start), 100.0f);
    }

    EXPECT_EQ (signal[2], input[2]);
    for (size_t i = 1000; i < signal[0].size(); i += 97)
    {
        if (std::abs (input[0][i]) < 0.05f)
            continue;
        const float gainLeft = signal[0][i] / input[0][i];
        const float gainRight = signal[1][i] / input[1][i];
        EXPECT_NEAR (gainRight, gainLeft, 1e-4f * gainLeft) << i;
        EXPECT_LT (gainRight, 5.0f) << "the quiet channel is compressed by the loud one";
    }
}

TEST (EngineProcessing, NoInputChannelsStillAdvanceTheDetectorAndTheRamp)
{
    kronvald::Engine engine;
    engine.prepare (48000.0, 0.0f);
    float loud = 1.0f;
    float* one[] = { &loud };
    engine.process (one, 1, 1, 0.0f);
    const float afterHit = EngineProbe::envelopeDb (engine);
    engine.process (nullptr, 0, 720, 100.0f);
    EXPECT_LT (EngineProbe::envelopeDb (engine), afterHit);
    EXPECT_NEAR (engine.outputLevel(), 0.9512, 1e-4) << "720 samples at 48 kHz are 15 ms of the meter's fall: e^(-15/300)";
    // Half way along the ramp: the next sample (quiet, far below the knee) takes 721/1440 of it.
    float quiet = 0.001f;
    float* next[] = { &quiet };
    engine.process (next, 1, 1, 100.0f);
    EXPECT_NEAR (mixFromOutput (0.001f, quiet), 721.0f / 1440.0f, 2e-4f);
}

class MixRamp : public ::testing::Test
{
protected:
    static constexpr float level = 0.001f; // -60 dB: far below the knee, wet gain exactly 10
    kronvald::Engine engine;
    float dryWet = 0.0f;

    void SetUp() override { engine.prepare (48000.0, 0.0f); }

    std::vector<float> run (int length, int blockSize)
    {
        auto signal = constant (2, length, level);
        processInBlocks (engine, signal, blockSize, dryWet);
        std::vector<float> mix;
        for (const float s : signal[0])
            mix.push_back (mixFromOutput (level, s));
        return mix;
    }
};

TEST_F (MixRamp, RampsLinearlyOver30msAcrossBlocks)
{
    dryWet = 100.0f;
    const auto m = run (3000, 100);
    for (int n = 0; n < 1439; n += 37)
        EXPECT_NEAR (m[(size_t) n], static_cast<float> (n + 1) / 1440.0f, 2e-4f) << n;
    EXPECT_LT (m[1438], 1.0f - 1e-4f);
    for (size_t n = 1439; n < m.size(); ++n)
        ASSERT_NEAR (m[n], 1.0f, 2e-5f) << n;
}

TEST_F (MixRamp, ChangeMidRampStartsFullLengthRampFromWhereItIs)
{
    dryWet = 100.0f;
    const auto first = run (720, 240);
    EXPECT_NEAR (first.back(), 0.5f, 2e-4f);
    dryWet = 0.0f;
    const auto second = run (1600, 240);
    for (int k = 0; k < 1440; k += 59)
        EXPECT_NEAR (second[(size_t) k], 0.5f - 0.5f * static_cast<float> (k + 1) / 1440.0f, 3e-4f) << k;
    EXPECT_NEAR (second[1439], 0.0f, 2e-5f);
    EXPECT_NEAR (second[1500], 0.0f, 2e-5f);
}

TEST_F (MixRamp, EmptyBlockTakesUpTheTargetButAdvancesNothing)
{
    run (64, 64);
    const float meter = engine.outputLevel();
    EXPECT_EQ (meter, level);

    engine.process (nullptr, 2, 0, 100.0f);
    EXPECT_EQ (engine.outputLevel(), meter) << "an empty block must not move the meter";

    dryWet = 100.0f;
    const auto m = run (10, 10);
    EXPECT_NEAR (m[0], 1.0f / 1440.0f, 2e-5f) << "the ramp starts at the first sample of the next block";
    EXPECT_NEAR (m[9], 10.0f / 1440.0f, 2e-5f);
}

TEST_F (MixRamp, PrepareSnapsToTheMixWithoutRamp)
{
    dryWet = 60.0f;
    engine.prepare (48000.0, 60.0f);
    const auto m = run (10, 10);
    EXPECT_NEAR (m[0], 0.6f, 2e-5f);
}

TEST_F (MixRamp, NonFiniteMixHoldsTheLastFiniteOne)
{
    // A host may hand over NaN or an infinity; the mix must stay where it was, never take it up.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        engine.prepare (48000.0, 40.0f);
        dryWet = bad;
        auto m = run (2000, 256);
        for (const float x : m)
            ASSERT_NEAR (x, 0.4f, 2e-5f);

        engine.prepare (48000.0, bad); // and on prepare: still 40 from before
        m = run (10, 10);
        EXPECT_NEAR (m[0], 0.4f, 2e-5f);
    }

    // Never a finite mix at all: the default, fully dry, bit for bit.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        kronvald::Engine fresh;
        fresh.prepare (48000.0, bad);
        auto signal = drums (2, 4800, 48000.0).channels;
        const auto input = signal;
        processInBlocks (fresh, signal, 512, bad);
        EXPECT_EQ (signal, input);
    }
}

TEST (EngineMeter, HoldsPeakThenFallsWithA300msTimeConstant)
{
    kronvald::Engine engine;
    engine.prepare (48000.0, 0.0f);
    auto block = constant (2, 512, 0.0f);
    block[1][100] = -0.5f;
    processInBlocks (engine, block, 512, 0.0f);
    EXPECT_EQ (engine.outputLevel(), 0.5f);

    // A worked value: each 512-sample block at 48 kHz multiplies a falling meter by 0.96507.
    for (int i = 0; i < 20; ++i)
    {
        block = constant (2, 512, 0.0f);
        processInBlocks (engine, block, 512, 0.0f);
    }
    EXPECT_NEAR (engine.outputLevel(), 0.5 * std::pow (0.96507, 20), 1e-5);

    block = constant (2, 512, 0.0f);
    block[0][3] = 3.0f; // over full scale: shown as 1
    processInBlocks (engine, block, 512, 0.0f);
    EXPECT_EQ (engine.outputLevel(), 1.0f);
}
