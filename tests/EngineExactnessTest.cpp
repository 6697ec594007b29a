// The engine is optimised; this plain version, written straight from the formulas one sample at a
// time, is what it must match bit for bit.
#include "DemoLoop.h"
#include "Dynamics.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kronvald::testing;
namespace dyn = kronvald::dynamics;

namespace
{
// Restates one block of processing in its simplest form. For each sample it takes a linked peak,
// follows an envelope in dB, looks up a gain on the static curve and steps a linear dry/wet ramp;
// after the block it updates the meter. Every operation and its grouping is written out because
// the comparison is on bits, and regrouping even one product changes results.
struct ReferenceEngine
{
    // The envelope starts at the -100 dB floor, so the first sample's level is never below it and
    // takes attack unless it sits exactly on the floor.
    float envelope = -100.0f, attack = 0.0f, release = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix;
    float meter = 0.0f;
    double rate = 0.0;

    void prepare (double sampleRate, float dryWet)
    {
        rate = sampleRate;
        envelope = -100.0f;
        attack = dyn::attackCoefficient (sampleRate);
        release = dyn::releaseCoefficient (sampleRate);
        // A 0.03 s ramp: at 48 kHz that is 1440 steps, and at 30 Hz it is none.
        mix.reset (sampleRate, 0.03);
        // The mix is held as a 0..1 proportion, so a dry/wet of 62.4 becomes 0.624, taken up at
        // once with no ramp.
        mix.setCurrentAndTargetValue (0.01f * dryWet);
    }

    void process (std::vector<float*>& channels, int numSamples, float dryWet)
    {
        const juce::ScopedNoDenormals noDenormals;
        // The target is taken up before the empty-block return, so a zero-length block changes
        // where the ramp heads but advances no step and leaves the meter alone.
        mix.setTargetValue (0.01f * dryWet);
        if (numSamples < 1)
            return;
        for (int n = 0; n < numSamples; ++n)
        {
            // Linked detection: the largest magnitude over all channels drives one gain for every
            // channel. A NaN sample fails the comparison and never becomes the peak, while an
            // infinity does.
            float p = 0.0f;
            for (auto* ch : channels)
                if (std::abs (ch[n]) > p)
                    p = std::abs (ch[n]);
            const float level = dyn::levelDb (p);
            // Attack applies only while the level is above the envelope; an equal level takes
            // release.
            const float k = level > envelope ? attack : release;
            envelope = (k * envelope) + ((1.0f - k) * level);
            const float g = dyn::gainReductionDb (envelope);
            // The wet gain is 10 times 10^(-g/20), so g = 22.5 gives 0.7499. At 100 dB of
            // reduction or more the wet path is muted to 0 instead.
            const float w = g < 100.0f ? dyn::exp10 (g * -0.05f) * 10.0f : 0.0f;
            const float m = mix.getNextValue();
            for (auto* ch : channels)
                ch[n] = (ch[n] * (1.0f - m)) + ((w * m) * ch[n]);
        }
        // The wrapper reads the channel memory just processed, so the meter sees the output peak
        // of this block.
        const float peak = juce::AudioBuffer<float> (channels.data(), (int) channels.size(), numSamples).getMagnitude (0, numSamples);
        const float held = peak < 0.0f ? 0.0f : (peak > 1.0f ? 1.0f : peak);
        // A louder block replaces the meter at once; otherwise the meter decays by a factor set by
        // block length and rate.
        meter = meter < held ? held : meter * dyn::meterFallFactor (numSamples, rate);
    }
};

struct Signal
{
    const char* name;
    std::vector<std::vector<float>> channels;
};

// Builds noise whose envelope sweeps from 10^-5 (-100 dB) to 10^0.5 (about +10 dB) along a sine
// with a period of about 8976 samples. The sine is shifted one radian per channel, and a zero is
// planted every 3001 samples.
Signal randomSignal (int channels, int length, juce::int64 seed, bool withSpecials)
{
    juce::Random random (seed);
    Signal s { withSpecials ? "random with specials" : "random", {} };
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> ch ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            // Loudness wanders over the whole curve: silence, below the knee, in it, far above.
            const float envelope = std::pow (10.0f, -5.0f + 5.5f * (0.5f + 0.5f * std::sin ((float) i * 0.0007f + (float) c)));
            ch[(size_t) i] = envelope * (random.nextFloat() * 2.0f - 1.0f);
            if (i % 3001 == 17)
                ch[(size_t) i] = 0.0f;
        }
        if (withSpecials)
        {
            // Eight hostile values are planted at 1000 + 4111 k, shifted 7 per channel so the
            // channels differ; for 60000 samples the last lands at 29777 + 7c.
            const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 1e-40f, -0.0f, 1e30f, FLT_MAX, -FLT_MAX };
            for (size_t k = 0; k < std::size (specials); ++k)
                ch[(size_t) (1000 + (int) k * 4111 + c * 7) % ch.size()] = specials[k];
        }
        s.channels.push_back (std::move (ch));
    }
    return s;
}

Signal musicSignal (int channels, double rate, double seconds)
{
    const auto loop = kronvald::demo::makeLoop (rate, seconds);
    Signal s { "demo loop", {} };
    for (int c = 0; c < channels; ++c)
        s.channels.emplace_back (loop.getReadPointer (c), loop.getReadPointer (c) + loop.getNumSamples());
    return s;
}

// Compares representations rather than values, so identical NaNs match and -0.0 differs from +0.0.
bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (EngineExactness, MatchesThePlainFormulasBitForBit)
{
    struct Case { int channels; double rate; int block; bool automate; };
    // The cases mix mono and stereo, rates down to 30 Hz where the mix ramp has no steps, and
    // blocks from 1 to 4096, including odd sizes.
    const Case cases[] = {
        { 2, 48000.0, 512, true },  { 2, 44100.0, 1, true },   { 2, 48000.0, 129, false }, { 1, 96000.0, 64, true },
        { 1, 48000.0, 4096, true }, { 2, 192000.0, 1000, true }, { 2, 22050.0, 7, false }, { 1, 30.0, 33, true },
    };
    // Both ways of computing levels and gains: four at a time, and the plain library calls.
    for (const bool vectorMath : { true, false })
    for (const auto& c : cases)
    {
        for (auto signal : { randomSignal (c.channels, 60000, c.block, false), randomSignal (c.channels, 60000, c.block + 1, true),
                             musicSignal (c.channels, c.rate, 1.5) })
        {
            SCOPED_TRACE (juce::String (signal.name) + ", " + juce::String (c.channels) + " ch, " + juce::String (c.rate)
                          + " Hz, block " + juce::String (c.block) + (vectorMath ? ", vector math" : ", library calls"));
            // Automation is seeded from the case, so a failure repeats.
            juce::Random automation ((juce::int64) c.block * 31 + c.channels);
            KronvaldAudioProcessor processor;
            processor.setVectorMath (vectorMath);
            ReferenceEngine reference;
            // Automated cases start fully dry; the others hold 62.4 throughout.
            const float startValue = c.automate ? 0.0f : 62.4f;
            setDryWet (processor, startValue);
            prepare (processor, c.channels, c.rate, c.block);
            // The reference reads the dry/wet back from the processor, so both sides see the same
            // stored value.
            reference.prepare (c.rate, dryWet (processor));

            auto expected = signal.channels;
            auto actual = signal.channels;
            const int length = (int) actual[0].size();
            juce::MidiBuffer midi;
            for (int start = 0; start < length;)
            {
                // Hosts send odd block sizes now and then, empty ones included.
                const int n = std::min (length - start, automation.nextInt (5) == 0 ? automation.nextInt (c.block + 1) : c.block);
                if (c.automate && automation.nextInt (3) == 0)
                {
                    const int kind = automation.nextInt (4);
                    // Jumps to either end or anywhere between, often while a ramp is still
                    // running.
                    setDryWet (processor, kind == 0 ? 0.0f : kind == 1 ? 100.0f : automation.nextFloat() * 100.0f);
                }
                std::vector<float*> a, e;
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    a.push_back (actual[(size_t) ch].data() + start);
                    e.push_back (expected[(size_t) ch].data() + start);
                }
                // Wraps the current slice of actual, so processBlock writes its result into
                // actual.
                juce::AudioBuffer<float> block (a.data(), c.channels, n);
                processor.processBlock (block, midi);
                reference.process (e, n, dryWet (processor));
                // ASSERT stops at the first block whose meter differs and reports where that block
                // started.
                ASSERT_TRUE (bitEqual (processor.outputLevel.load(), reference.meter)) << "meter after sample " << start;
                start += n;
            }
            int mismatches = 0;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    mismatches += ! bitEqual (actual[(size_t) ch][(size_t) i], expected[(size_t) ch][(size_t) i]);
            EXPECT_EQ (mismatches, 0);
        }
    }
}
