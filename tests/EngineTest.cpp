/*
 * Tests the dynamics helpers and the processor against worked numbers: coefficients and ramp
 * lengths, the static curve, steady-state gains, dry and silent passthrough, the full wet path,
 * linked stereo gain, the dry/wet ramp and the output meter. Signals are plain vectors run through
 * the harness's prepare and processInBlocks. The mix proportion is read back from outputs at -60
 * dB, where the wet gain is exactly 10. Each test builds its own processor, so no state carries
 * over between tests.
 */
#include "Dynamics.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kronvald::testing;
namespace dyn = kronvald::dynamics;

namespace
{
// Gives channels by length samples, all equal to value; used both as input and as the expected
// output for silence.
std::vector<std::vector<float>> constant (int channels, int length, float value)
{
    return std::vector<std::vector<float>> (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length), value));
}

// With the envelope well below the knee the wet gain is exactly 10, so the mix proportion can be
// read back from any output sample: out = s (1 - m) + 10 m s.
float mixFromOutput (float in, float out) { return (out / in - 1.0f) / 9.0f; }
} // namespace

// The expected values put attack at a 1 ms time constant and release at 30 ms: at 48 kHz,
// exp(-1000/48000) ≈ 0.979382 and exp(-1000/1440000) ≈ 0.999306.
TEST (EngineCoefficients, MatchTimeConstantsAtCommonRates)
{
    struct Row { double rate; int rampLength; };
    // The ramp length is the rate times 0.03 s, so 48000 gives 1440. At 30 Hz this is 0.9, and the
    // row expects no ramp at all.
    for (const auto row : { Row { 44100.0, 1323 }, Row { 48000.0, 1440 }, Row { 96000.0, 2880 }, Row { 192000.0, 5760 }, Row { 30.0, 0 } })
    {
        SCOPED_TRACE (row.rate);
        EXPECT_NEAR (dyn::attackCoefficient (row.rate), std::exp (-1000.0 / row.rate), 2e-7);
        EXPECT_NEAR (dyn::releaseCoefficient (row.rate), std::exp (-1000.0 / (30.0 * row.rate)), 2e-7);

        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
        ramp.reset (row.rate, dyn::mixRampSeconds);
        ramp.setTargetValue (1.0f);
        int steps = 0;
        while (ramp.isSmoothing())
        {
            ramp.getNextValue();
            ++steps;
        }
        EXPECT_EQ (steps, row.rampLength);
    }
    EXPECT_NEAR (dyn::attackCoefficient (48000.0), 0.979382, 1e-6);
    EXPECT_NEAR (dyn::releaseCoefficient (48000.0), 0.999306, 1e-6);
}

TEST (EngineCurve, StaticCurveMatchesWorkedValues)
{
    struct Row { float envelope, reductionDb, gain; };
    // The rows trace a curve with no reduction up to -33 dB and a quadratic knee to -27 (-30 gives
    // 0.0625 × 3² = 0.5625), then 0.75 dB per dB, so -20 gives 2.25 + 7 × 0.75 = 7.5. The gain is
    // 10 × 10^(-reduction/20), so 7.5 dB gives 4.2170.
    const Row rows[] = {
        { -40.0f, 0.0f, 10.0f },     { -33.0f, 0.0f, 10.0f },    { -30.0f, 0.5625f, 9.3729f },
        { -27.0f, 2.25f, 7.7179f },  { -20.0f, 7.5f, 4.2170f },  { -10.0f, 15.0f, 1.7783f },
        { 0.0f, 22.5f, 0.7499f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.envelope);
        EXPECT_NEAR (dyn::gainReductionDb (r.envelope), r.reductionDb, 1e-5);
        EXPECT_NEAR (dyn::wetGain (dyn::gainReductionDb (r.envelope)), r.gain, 1e-4);
    }
    // Below the knee the make-up gain is exactly 10, and the knee joins both straight parts.
    EXPECT_EQ (dyn::wetGain (dyn::gainReductionDb (-60.0f)), 10.0f);
    // Just inside each end of the knee, the reduction meets the straight part beside it.
    EXPECT_NEAR (dyn::gainReductionDb (-27.0001f), 2.25f, 1e-3);
    EXPECT_NEAR (dyn::gainReductionDb (-32.9999f), 0.0f, 1e-6);
    // 100 dB of reduction or more mutes the wet path rather than leaving 1e-4 of it.
    EXPECT_GT (dyn::wetGain (99.99f), 0.0f);
    EXPECT_EQ (dyn::wetGain (100.0f), 0.0f);
    EXPECT_EQ (dyn::levelDb (0.0f), -100.0f);
    // 20 log10(1e-6) = -120 dB, which is held at the -100 floor.
    EXPECT_EQ (dyn::levelDb (1e-6f), -100.0f);
    EXPECT_NEAR (dyn::levelDb (0.5f), -6.0206f, 1e-4);
}

TEST (EngineProcessing, SteadyLevelsSettleOnTheCurveAtFullWet)
{
    struct Row { float inputDb, expectedGain; };
    // After one second at a constant level, output over input lands on the curve within 0.2 %.
    for (const auto row : { Row { -40.0f, 10.0f }, Row { -20.0f, 4.2170f }, Row { -10.0f, 1.7783f }, Row { 0.0f, 0.7499f } })
    {
        SCOPED_TRACE (row.inputDb);
        KronvaldAudioProcessor p;
        // Set before prepare, the parameter is taken up without a ramp, so the whole second is
        // fully wet.
        setDryWet (p, 100.0f);
        prepare (p, 2, 48000.0, 512);
        const float amplitude = std::pow (10.0f, row.inputDb / 20.0f);
        auto signal = constant (2, 48000, amplitude);
        processInBlocks (p, signal, 512);
        for (const auto& ch : signal)
            EXPECT_NEAR (ch.back() / amplitude, row.expectedGain, 2e-3 * row.expectedGain);
    }
}

TEST (EngineProcessing, DryIsBitExactAndSilenceStaysSilent)
{
    juce::Random random (7);
    std::vector<std::vector<float>> input (2, std::vector<float> (5000));
    for (auto& ch : input)
        for (auto& s : ch)
            s = random.nextFloat() * 2.0f - 1.0f;

    // With the parameter left untouched, the processed output must equal the input exactly.
    KronvaldAudioProcessor dry;
    prepare (dry, 2, 44100.0, 256);
    auto out = input;
    processInBlocks (dry, out, 256);
    EXPECT_EQ (out, input);

    for (const float mix : { 0.0f, 37.4f, 100.0f })
    {
        KronvaldAudioProcessor p;
        setDryWet (p, mix);
        prepare (p, 2, 48000.0, 128);
        // Zero input gives the -100 floor and a gain of 10, but the output is still zero, and the
        // meter stays at 0 for every mix.
        auto silence = constant (2, 4096, 0.0f);
        processInBlocks (p, silence, 128);
        EXPECT_EQ (silence, constant (2, 4096, 0.0f)) << mix;
        EXPECT_EQ (p.outputLevel.load(), 0.0f);
    }
}

TEST (EngineProcessing, FullWetRemovesTheDrySignal)
{
    // At 100 % the output is the wet path alone: w * s, with w from the same sample's envelope.
    KronvaldAudioProcessor p;
    setDryWet (p, 100.0f);
    prepare (p, 1, 48000.0, 64);
    std::vector<std::vector<float>> signal (1, std::vector<float> (2000));
    for (size_t i = 0; i < signal[0].size(); ++i)
        signal[0][i] = 0.5f * std::sin (static_cast<float> (i) * 0.05f);
    const auto input = signal;
    processInBlocks (p, signal, 64);

    // Replays the envelope with the library helpers from the same -100 start; ASSERT_EQ demands
    // identical floats at every sample.
    float envelope = -100.0f;
    const float attack = dyn::attackCoefficient (48000.0), release = dyn::releaseCoefficient (48000.0);
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        envelope = dyn::followEnvelope (envelope, dyn::levelDb (std::abs (input[0][i])), attack, release);
        ASSERT_EQ (signal[0][i], dyn::wetGain (dyn::gainReductionDb (envelope)) * input[0][i]) << i;
    }
}

TEST (EngineProcessing, LinkedChannelsShareOneGain)
{
    KronvaldAudioProcessor p;
    setDryWet (p, 100.0f);
    prepare (p, 2, 48000.0, 512);
    // The left channel at 0.8 drives the linked envelope; the right channel alone, at -60 dB,
    // would get a gain of 10.
    std::vector<std::vector<float>> signal (2, std::vector<float> (9600));
    for (size_t i = 0; i < signal[0].size(); ++i)
    {
        signal[0][i] = 0.8f * std::sin (static_cast<float> (i) * 0.01f); // loud
        signal[1][i] = 0.001f;                                             // quiet, constant
    }
    const auto input = signal;
    processInBlocks (p, signal, 512);

    // Starting at sample 1000 skips the envelope's onset; every 97th sample is checked.
    for (size_t i = 1000; i < signal[0].size(); i += 97)
    {
        // Near zero crossings the left ratio divides tiny numbers, so those samples are skipped.
        if (std::abs (input[0][i]) < 0.05f)
            continue;
        const float gainLeft = signal[0][i] / input[0][i];
        const float gainRight = signal[1][i] / input[1][i];
        EXPECT_NEAR (gainRight, gainLeft, 1e-4f * gainLeft) << i;
        // A gain below 5 shows the right channel follows the left's reduction rather than its own
        // gain of 10.
        EXPECT_LT (gainRight, 5.0f) << "the quiet channel is compressed by the loud one";
    }
}

class MixRamp : public ::testing::Test
{
protected:
    static constexpr float level = 0.001f; // -60 dB: far below the knee, wet gain exactly 10
    KronvaldAudioProcessor p;

    // Prepared with the default parameter, so setting dry/wet afterwards starts a ramp.
    void SetUp() override { prepare (p, 2, 48000.0, 512); }

    // Processes constant -60 dB input and turns each left output sample back into the mix
    // proportion.
    std::vector<float> run (int length, int blockSize)
    {
        auto signal = constant (2, length, level);
        processInBlocks (p, signal, blockSize);
        std::vector<float> mix;
        for (const float s : signal[0])
            mix.push_back (mixFromOutput (level, s));
        return mix;
    }
};

TEST_F (MixRamp, RampsLinearlyOver30msAcrossBlocks)
{
    setDryWet (p, 100.0f);
    const auto m = run (3000, 100);
    // Each sample steps the ramp before it is used, so sample n carries (n + 1)/1440; the blocks
    // of 100 cross the ramp many times.
    for (int n = 0; n < 1439; n += 37)
        EXPECT_NEAR (m[(size_t) n], (n + 1) / 1440.0f, 2e-4f) << n;
    EXPECT_LT (m[1438], 1.0f - 1e-4f);
    for (size_t n = 1439; n < m.size(); ++n)
        ASSERT_NEAR (m[n], 1.0f, 2e-5f) << n;
}

TEST_F (MixRamp, ChangeMidRampStartsFullLengthRampFromWhereItIs)
{
    setDryWet (p, 100.0f);
    // 720 of the 1440 steps bring the mix to 0.5.
    const auto first = run (720, 240);
    EXPECT_NEAR (first.back(), 0.5f, 2e-4f);
    setDryWet (p, 0.0f);
    const auto second = run (1600, 240);
    for (int k = 0; k < 1440; k += 59)
        EXPECT_NEAR (second[(size_t) k], 0.5f - 0.5f * (k + 1) / 1440.0f, 3e-4f) << k;
    EXPECT_NEAR (second[1439], 0.0f, 2e-5f);
    EXPECT_NEAR (second[1500], 0.0f, 2e-5f);
}

TEST_F (MixRamp, EmptyBlockTakesUpTheTargetButAdvancesNothing)
{
    run (64, 64);
    const float meter = p.outputLevel.load();
    // The meter equals the input level, so up to here the output is the dry input.
    EXPECT_EQ (meter, level);

    setDryWet (p, 100.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    EXPECT_EQ (p.outputLevel.load(), meter) << "an empty block must not move the meter";

    const auto m = run (10, 10);
    // The first sample after the empty block is one step along, so the ramp was aimed there but no
    // step was taken.
    EXPECT_NEAR (m[0], 1.0f / 1440.0f, 2e-5f) << "the ramp starts at the first sample of the next block";
    EXPECT_NEAR (m[9], 10.0f / 1440.0f, 2e-5f);
}

TEST_F (MixRamp, PrepareSnapsToTheParameterWithoutRamp)
{
    setDryWet (p, 60.0f);
    // prepareToPlay snaps the mix to 0.6 at once rather than ramping.
    p.prepareToPlay (48000.0, 512);
    const auto m = run (10, 10);
    EXPECT_NEAR (m[0], 0.6f, 2e-5f);
}

TEST (EngineMeter, HoldsPeakThenFallsWithA300msTimeConstant)
{
    KronvaldAudioProcessor p;
    prepare (p, 2, 48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);

    block.clear();
    block.setSample (1, 100, -0.5f);
    p.processBlock (block, midi);
    // The meter holds the largest magnitude in any channel, with the sign dropped.
    EXPECT_EQ (p.outputLevel.load(), 0.5f);

    double expected = 0.5;
    for (int i = 0; i < 20; ++i)
    {
        block.clear();
        p.processBlock (block, midi);
        // Each silent 512-sample block scales the meter by exp(-(512/48000)/0.3) ≈ 0.96507, so
        // after 20 blocks 0.5 falls to about 0.246.
        expected *= std::exp (-(512.0 / 48000.0) / 0.3);
    }
    EXPECT_NEAR (p.outputLevel.load(), expected, 1e-6);
    EXPECT_NEAR (std::exp (-(512.0 / 48000.0) / 0.3), 0.96507, 1e-5);

    block.clear();
    // Peaks above full scale are held at 1.
    block.setSample (0, 3, 3.0f); // over full scale: shown as 1
    p.processBlock (block, midi);
    EXPECT_EQ (p.outputLevel.load(), 1.0f);
}
