// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"
#include "dsp/Dynamics.h"
#include "dsp/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using namespace kronvald::testing;
namespace dyn = kronvald::dynamics;

namespace
{
using Signal = std::vector<std::vector<float>>;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

Signal music (int channels, int length, juce::Random& random)
{
    // Chords with a slow swell, plus decaying noise hits: levels sweep across the whole curve.
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    float hit = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const float t = (float) n / 48000.0f;
        const float swell = 0.5f + 0.5f * std::sin (t * 1.3f);
        hit = (n % 11025 == 0) ? 0.9f : hit * 0.9995f;
        for (int c = 0; c < channels; ++c)
        {
            const float tone = 0.2f * std::sin (t * 1380.0f + (float) c) + 0.1f * std::sin (t * 2071.0f) + 0.05f * std::sin (t * 3110.0f);
            s[(size_t) c][(size_t) n] = swell * tone + hit * (random.nextFloat() * 2.0f - 1.0f);
        }
    }
    return s;
}

Signal noise (int channels, int length, juce::Random& random)
{
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& ch : s)
        for (auto& x : ch)
            x = random.nextFloat() * 2.0f - 1.0f;
    return s;
}

// Magnitudes from the smallest denormal to FLT_MAX, so the detector sees every finite level.
Signal extremes (int channels, int length, juce::Random& random)
{
    const float specials[] = { FLT_MAX, -FLT_MAX, 1e30f, -1e30f, FLT_MIN, std::numeric_limits<float>::denorm_min(), 1e-40f, 0.0f, -0.0f };
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& ch : s)
        for (auto& x : ch)
        {
            if (random.nextInt (8) == 0)
                x = specials[random.nextInt ((int) std::size (specials))];
            else
                x = (random.nextBool() ? 1.0f : -1.0f) * std::pow (10.0f, random.nextFloat() * 83.0f - 45.0f);
        }
    return s;
}

int disagreements (const Signal& actual, const Signal& expected, bool (*same) (float, float) = kronvald::testing::agrees)
{
    int count = 0;
    for (size_t c = 0; c < actual.size(); ++c)
        for (size_t i = 0; i < actual[c].size(); ++i)
            count += ! same (actual[c][i], expected[c][i]);
    return count;
}
} // namespace

TEST (BadAudio, ExtremeFiniteInputThroughTheProcessorMatchesThePlainFormulas)
{
    // An infinite peak reads as the level of the largest finite one.
    EXPECT_EQ (dyn::levelDb (infinity), dyn::levelDb (FLT_MAX));
    EXPECT_NEAR (dyn::levelDb (FLT_MAX), 770.6f, 0.1f);
    EXPECT_EQ (dyn::levelDb (notANumber), dyn::floorDb);

    struct Source
    {
        const char* name;
        Signal (*make) (int, int, juce::Random&);
    };
    const Source sources[] = { { "noise", noise }, { "music", music }, { "extremes", extremes } };

    juce::Random random (61);
    for (const auto& source : sources)
        for (const int channels : { 1, 2 })
            for (const float mix : { 0.0f, 37.4f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << source.name << ", " << channels << " ch, mix " << mix);
                const auto input = source.make (channels, 48000, random);

                // Blocks of 333 cut through whatever inner chunking the engine uses.
                KronvaldAudioProcessor p;
                setDryWet (p, mix);
                prepare (p, channels, 48000.0, 512);
                auto output = input;
                processInBlocks (p, output, channels == 1 ? 333 : 512);

                // The processor flushes denormals, so the reference runs flushed too.
                const juce::ScopedNoDenormals noDenormals;
                kronvald::testing::ReferenceEngine reference;
                reference.prepare (48000.0, dryWet (p));
                auto expected = input;
                std::vector<float*> ptrs;
                for (auto& ch : expected)
                    ptrs.push_back (ch.data());
                const int block = channels == 1 ? 333 : 512;
                for (int start = 0; start < 48000; start += block)
                {
                    reference.process (ptrs.data(), channels, std::min (block, 48000 - start), dryWet (p));
                    for (auto& ptr : ptrs)
                        ptr += block;
                }

                EXPECT_EQ (disagreements (output, expected), 0);
            }
}

TEST (BadAudio, RecoversOnceTheInputIsFiniteAgain)
{
    // A steady tone at -10 dB peak sits on the compressing part of the curve; a burst of bad
    // samples hits one or both channels. Run at full wet, output / input is the wet gain, so
    // comparing against a run without the burst shows when the detector is back on the curve.
    constexpr double rate = 48000.0;
    constexpr int burstStart = 24000, length = 96000;
    const int releaseTau = (int) (rate * dyn::releaseSeconds); // 1440 samples

    struct Burst
    {
        const char* name;
        float value;
        int samples;
    };
    const Burst bursts[] = {
        { "NaN", notANumber, 480 },
        { "+Inf", infinity, 480 },
        { "-Inf", -infinity, 480 },
        { "one +Inf sample", infinity, 1 },
        { "denormal", 1e-40f, 480 },
        { "1e30", 1e30f, 480 },
        { "DC 1.0", 1.0f, 4800 },
        { "-FLT_MAX", -FLT_MAX, 480 },
    };

    Signal tone (2, std::vector<float> (length));
    for (int n = 0; n < length; ++n)
        tone[0][(size_t) n] = tone[1][(size_t) n] = 0.316f * std::sin ((float) n * 0.0575f);

    KronvaldAudioProcessor clean;
    setDryWet (clean, 100.0f);
    prepare (clean, 2, rate, 512);
    auto reference = tone;
    processInBlocks (clean, reference, 512);

    for (const auto& burst : bursts)
        for (const int burstChannels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << burst.name << " in " << burstChannels << " channel(s)");
            auto signal = tone;
            for (int c = 0; c < burstChannels; ++c)
                std::fill_n (signal[(size_t) c].begin() + burstStart, burst.samples, burst.value);
            const int burstEnd = burstStart + burst.samples;

            KronvaldAudioProcessor p;
            setDryWet (p, 100.0f);
            prepare (p, 2, rate, 512);
            juce::MidiBuffer midi;
            for (int start = 0; start < length; start += 512)
            {
                std::vector<float*> ptrs { signal[0].data() + start, signal[1].data() + start };
                juce::AudioBuffer<float> block (ptrs.data(), 2, std::min (512, length - start));
                p.processBlock (block, midi);
                const float meter = p.getOutputLevel();
                ASSERT_TRUE (meter >= 0.0f && meter <= 1.0f) << meter << " after block at " << start;
            }

            // Finite again, and back on the curve: the last sample whose gain is more than 1 %
            // off the clean run's marks the recovery.
            int lastOff = burstEnd;
            for (int n = burstEnd; n < length; ++n)
                for (size_t c = 0; c < 2; ++c)
                {
                    const float out = signal[c][(size_t) n], ref = reference[c][(size_t) n];
                    ASSERT_TRUE (std::isfinite (out)) << "sample " << n;
                    if (std::abs (tone[c][(size_t) n]) > 0.01f && std::abs (out - ref) > 0.01f * std::abs (ref))
                        lastOff = n;
                }
            const float recoveredAfterTaus = (float) (lastOff - burstEnd) / (float) releaseTau;
            EXPECT_LT (recoveredAfterTaus, 6.0f) << "still off the curve at the end of the run if about " << (length - burstEnd) / releaseTau;
            std::printf ("[          ] %-16s in %d ch: on the curve %.2f release time constants after the burst\n",
                         burst.name, burstChannels, recoveredAfterTaus);
        }
}

TEST (BadAudio, NonFiniteDryWetFromTheHostNeverReachesTheMix)
{
    // What the engine reads is the parameter's atomic value; a host that writes NaN or an
    // infinity there (through a wrapper that does not check) must leave the mix where it was.
    juce::Random random (5);
    for (const float bad : { notANumber, infinity, -infinity })
    {
        SCOPED_TRACE (bad);
        KronvaldAudioProcessor p, q;
        for (auto* proc : { &p, &q })
        {
            setDryWet (*proc, 60.0f);
            prepare (*proc, 2, 48000.0, 256);
        }
        auto input = noise (2, 256, random);
        for (auto& ch : input)
            for (auto& x : ch)
                x *= 0.1f;

        auto expected = input, actual = input;
        processInBlocks (q, expected, 256);
        p.getValueTreeState().getRawParameterValue (kronvald::ids::drywet)->store (bad);
        processInBlocks (p, actual, 256);
        EXPECT_EQ (disagreements (actual, expected, kronvald::testing::bitEqual), 0);
        EXPECT_TRUE (std::isfinite (p.getOutputLevel()));

        // Never a finite value before prepare: fully dry, the input untouched.
        KronvaldAudioProcessor fresh;
        fresh.getValueTreeState().getRawParameterValue (kronvald::ids::drywet)->store (bad);
        prepare (fresh, 2, 48000.0, 256);
        auto dry = input;
        processInBlocks (fresh, dry, 256);
        EXPECT_EQ (disagreements (dry, input, kronvald::testing::bitEqual), 0);
    }
}

TEST (BadAudio, FullyDryPassesEverySampleBitForBit)
{
    // At Dry/Wet 0 the input comes out as it went in, whatever it is: the blend would make NaN of
    // an infinity, and the processor's flush-to-zero would make 0 of a subnormal. Settled at 0
    // and on the ramp's last sample, one channel or both, in every block position.
    const float rows[] = { infinity, -infinity, notANumber, FLT_MAX, -FLT_MAX, std::numeric_limits<float>::denorm_min(), -0.0f, 1e-40f };
    for (const bool fromARamp : { false, true })
    {
        KronvaldAudioProcessor p;
        setDryWet (p, fromARamp ? 60.0f : 0.0f);
        prepare (p, 2, 48000.0, 512);
        setDryWet (p, 0.0f);
        Signal settle (2, std::vector<float> (4096, 0.25f));
        processInBlocks (p, settle, 512); // a ramp of 1440 samples ends inside it

        Signal signal (2, std::vector<float> (std::size (rows) * 37));
        for (size_t n = 0; n < signal[0].size(); ++n)
        {
            signal[0][n] = rows[n % std::size (rows)];
            signal[1][n] = n % 3 == 0 ? rows[(n / 3) % std::size (rows)] : 0.5f;
        }
        auto output = signal;
        processInBlocks (p, output, 13);
        for (size_t c = 0; c < 2; ++c)
            for (size_t n = 0; n < signal[c].size(); ++n)
                ASSERT_EQ (std::memcmp (&output[c][n], &signal[c][n], sizeof (float)), 0)
                    << "channel " << c << ", sample " << n << ": " << signal[c][n] << " came out as " << output[c][n]
                    << (fromARamp ? " after a ramp" : "");
    }
}
