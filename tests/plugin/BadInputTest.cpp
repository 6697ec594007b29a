// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"
#include "dsp/Dynamics.h"
#include "dsp/ReferenceEngine.h"
#include "state/StateBlocks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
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
                const float meter = p.outputLevel.load();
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
        p.apvts.getRawParameterValue (kronvald::ids::drywet)->store (bad);
        processInBlocks (p, actual, 256);
        EXPECT_EQ (disagreements (actual, expected, kronvald::testing::bitEqual), 0);
        EXPECT_TRUE (std::isfinite (p.outputLevel.load()));

        // Never a finite value before prepare: fully dry, the input untouched.
        KronvaldAudioProcessor fresh;
        fresh.apvts.getRawParameterValue (kronvald::ids::drywet)->store (bad);
        prepare (fresh, 2, 48000.0, 256);
        auto dry = input;
        processInBlocks (fresh, dry, 256);
        EXPECT_EQ (disagreements (dry, input, kronvald::testing::bitEqual), 0);
    }
}

namespace
{
juce::MemoryBlock blockWithValue (const std::string& value)
{
    return blockWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="drywet" value=")" + value + R"("/></Parameters>)");
}
} // namespace

TEST (BadProjectFiles, OddValuesRestoreAFiniteValueInRange)
{
    // Out-of-range numbers, infinities included, clamp like any other value; what is not a
    // number at all reads as the default, fully dry. An exponent too long for the framework's
    // reader (it overflows an int on ten digits or more) counts as out of range: 4294967297
    // wraps round to 1 there.
    struct Case
    {
        const char* value;
        float expected;
    };
    const Case cases[] = {
        { "nan", 0.0f },
        { "-nan", 0.0f },
        { "NaN", 0.0f },
        { "inf", 100.0f },
        { "-inf", 0.0f },
        { "1e999", 100.0f },
        { "-1e999", 0.0f },
        { "", 0.0f },
        { "text", 0.0f },
        { "1e4294967297", 100.0f },
        { "-1e99999999999", 0.0f },
        { "5e-4294967297", 0.0f },
        { "5e0000000000001", 50.0f },
    };

    juce::Random random (5);
    const auto input = music (2, 4096, random);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        KronvaldAudioProcessor p;
        setDryWet (p, 30.0f);
        const auto block = blockWithValue (c.value);
        p.setStateInformation (block.getData(), (int) block.getSize());

        auto* param = p.apvts.getParameter (kronvald::ids::drywet);
        EXPECT_EQ (dryWet (p), c.expected);
        EXPECT_EQ (param->getValue(), c.expected / 100.0f);
        EXPECT_EQ (param->getCurrentValueAsText(), juce::String (c.expected, 1));

        // The sound follows, and what is saved next restores the same value.
        prepare (p, 2, 48000.0, 4096);
        auto output = input;
        processInBlocks (p, output, 4096);
        for (const auto& ch : output)
            for (const float s : ch)
                ASSERT_TRUE (std::isfinite (s));
        if (! (c.expected > 0.0f))
        {
            EXPECT_EQ (disagreements (output, input, kronvald::testing::bitEqual), 0) << "fully dry";
        }

        const auto saved = saveState (p);
        KronvaldAudioProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (dryWet (again), c.expected);
    }
}

TEST (BadProjectFiles, TextTheFrameworksReaderCannotTakeChangesNothing)
{
    // Bytes that are not UTF-8 and a hexadecimal reference cut off by the end make the framework's
    // XML reader run past its buffer (the overruns show under AddressSanitizer); an instruction
    // inside an element followed by text makes it loop for ever. The first three blocks are the
    // fuzzer's finds, as it found them.
    const auto fromBase64 = [] (const char* text) {
        juce::MemoryBlock b;
        b.fromBase64Encoding (text);
        return b;
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "overrun found by fuzzing", fromBase64 ("VkMyITIAAAA8UGF3YW1zPjxQQVJBTSAMDAwMDAwMDCBpZD0iZHJ5d2V0IgwMDAwMDAwM+fPz8/Pz8/MMDAz/////"
                                                  "DAwMDAwMaWQ9ImRyeXdldCIgdmFsdWU9IjgwLjAiLz48L1BhcmFtcz4A") },
        { "hang found by fuzzing", fromBase64 ("VkMyITIAdgA8UG1zYXI+PD94bWwgdmVyc2lvbj0iMS4wIiBlbmNvZGluZz0iVVRGLTgiPz5hbXM+AA==") },
        { "cut-off reference found by fuzzing", fromBase64 ("VkMyIVUAAAA8UGFyYW1yZXRlcz48UCBBUkFNIGlkPU9PT09PT09PT09PT09PT09PImdhaW4iIHZhbHVlPSozIi8+"
                                                            "PFBBIi8ePFBBUkFNIGlkPSJkcnl3ZXQiJiN4MzA7PC9QYXJhbWVycz5k") },
        { "stray byte in an attribute", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\" note=\"\xff\"/></Parameters>") },
        { "sequence cut off at the end", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/></Parameters>\xe2\x82") },
        { "lead byte before the end", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/>\xf3</Parameters>") },
        { "lead byte swallowing a tag", blockWithText ("<Parameters>\xc3<PARAM id=\"drywet\" value=\"80.0\"/></Parameters>") },
        { "instruction before text", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/><?note?>text</Parameters>") },
        { "reference without its end", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/>&#x") },
        { "reference with no name", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/>&;</Parameters>") },
    };

    KronvaldAudioProcessor reference;
    setDryWet (reference, 30.0f);
    const auto before = saveState (reference);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KronvaldAudioProcessor p;
        setDryWet (p, 30.0f);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (dryWet (p), 30.0f);
        EXPECT_EQ (saveState (p), before);
    }

    // What the framework's writer can produce is still taken up, and so are UTF-8 beyond ASCII,
    // comments, text and complete references.
    for (const auto* text : { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"drywet\" value=\"80.0\" note=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9b\"/></Parameters>",
                              R"(<Parameters><!-- note -->text<PARAM id="drywet" value="80.0"/></Parameters>)",
                              R"(<Parameters>&lt;&#38;&#x26;<PARAM id="drywet" value="&#56;0.0"/></Parameters>)" })
    {
        SCOPED_TRACE (text);
        const auto block = blockWithText (text);
        KronvaldAudioProcessor p;
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (dryWet (p), 80.0f);
    }
}

TEST (BadProjectFiles, RepeatedAttributesAreSavedAsTheyWereRead)
{
    // The framework reads the first of two attributes of one name and writes back the last, so a
    // project with a repeated attribute would come back with another value once saved again (the
    // fuzzer's find is in tests/fuzz/corpus/bad-repeated-attribute).
    struct Case
    {
        const char* name;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        { "value twice", R"(<Parameters><PARAM id="drywet" value="16.4" value="33.33"/></Parameters>)", 16.4f },
        { "id twice", R"(<Parameters><PARAM id="drywet" id="gain" value="50"/></Parameters>)", 50.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = blockWithText (c.text);
        KronvaldAudioProcessor p;
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (dryWet (p), c.expected, 1e-5f);

        const auto saved = saveState (p);
        KronvaldAudioProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (dryWet (again), dryWet (p));
    }
}
