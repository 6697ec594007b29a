// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"
#include "support/SwitchSmoothness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

using namespace kronvald::testing;

// There is exactly one parameter, a float with the ID, name, unit and default a host reads,
// showing 0.0 % at first.
TEST (ProcessorParameter, IsTheOneDryWetControl)
{
    KronvaldAudioProcessor p;
    ASSERT_EQ (p.getParameters().size(), 1);
    auto* param = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[0]);
    ASSERT_NE (param, nullptr);
    // Calls through the base class reach the same virtuals a host's wrapper calls.
    juce::AudioProcessorParameter& host = *param; // what a host sees
    EXPECT_EQ (param->getParameterID(), kronvald::ids::drywet);
    EXPECT_EQ (param->getName (100), "Dry/Wet");
    EXPECT_EQ (param->getLabel(), "%"); // the unit VST3 and AU hosts are told
    EXPECT_TRUE (param->isAutomatable());
    EXPECT_FALSE (param->isMetaParameter());
    EXPECT_EQ (param->get(), 0.0f);
    EXPECT_EQ (host.getDefaultValue(), 0.0f);
    EXPECT_EQ (param->getCurrentValueAsText(), "0.0 %");
    // getText takes the 0 to 1 form, so 50 % is converted first.
    EXPECT_EQ (host.getText (param->convertTo0to1 (50.0f), 100), "50.0 %");
}

TEST (ProcessorParameter, TextHasOneDecimalAndItsUnitAndReadsBack)
{
    KronvaldAudioProcessor p;
    juce::AudioProcessorParameter& host = *p.getParameters()[0];
    auto* param = p.getValueTreeState().getParameter (kronvald::ids::drywet);
    struct Shown
    {
        float value;
        const char* text;
    };
    // Each value is shown with one decimal and the unit.
    for (const auto r : { Shown { 0.0f, "0.0 %" }, Shown { 0.2f, "0.2 %" }, Shown { 30.2f, "30.2 %" }, Shown { 99.8f, "99.8 %" }, Shown { 100.0f, "100.0 %" } })
        EXPECT_EQ (host.getText (param->convertTo0to1 (r.value), 1024), r.text);
    // A host with room for only a few characters gets the number first.
    EXPECT_EQ (host.getText (param->convertTo0to1 (30.2f), 4), "30.2");

    // What hosts and users type back: with or without the unit, spaced or not, a decimal comma.
    struct Typed
    {
        const char* text;
        float expected;
    };
    for (const auto r : { Typed { "30.2", 30.2f }, Typed { "30.2%", 30.2f }, Typed { "30.2 %", 30.2f }, Typed { " 30.2 % ", 30.2f },
                          Typed { "30,2 %", 30.2f }, Typed { "100.0 %", 100.0f }, Typed { "0.0 %", 0.0f }, Typed { "7", 7.0f } })
        EXPECT_NEAR (param->convertFrom0to1 (host.getValueForText (r.text)), r.expected, 1e-4f) << r.text;

    // Every value the host can hold survives its own text.
    for (int step = 0; step <= 500; ++step)
    {
        // Steps of 0.2 cover 0 to 100 in 501 values; each is first passed through the 0 to 1 form
        // so it is exactly a value the parameter can hold.
        const float value = param->convertFrom0to1 (param->convertTo0to1 (0.2f * static_cast<float> (step)));
        const auto text = host.getText (param->convertTo0to1 (value), 1024);
        // Equality, not nearness: the text must read back to the same float.
        EXPECT_EQ (param->convertFrom0to1 (host.getValueForText (text)), value) << text;
    }
}

// Values snap to a 0.1 grid and are clamped to 0 to 100: 0.09 becomes 0.0, 99.95 becomes 100.0,
// 120 becomes 100 and -3 becomes 0.
TEST (ProcessorParameter, SnapsToTheGrid)
{
    struct Row
    {
        const char* text;
        float set, expected;
    };
    const Row rows[] = { { "50.15", 50.15f, 50.2f }, { "50.05", 50.05f, 50.0f }, { "0.09", 0.09f, 0.0f }, { "99.95", 99.95f, 100.0f }, { "120", 120.0f, 100.0f }, { "-3", -3.0f, 0.0f } };
    for (const auto& r : rows)
    {
        KronvaldAudioProcessor p;
        auto* param = p.getValueTreeState().getParameter (kronvald::ids::drywet);
        setDryWet (p, r.set);
        EXPECT_NEAR (dryWet (p), r.expected, 1e-4f) << r.text;

        // Typed text must snap the same way as a value set directly.
        param->setValueNotifyingHost (param->getValueForText (r.text));
        EXPECT_NEAR (dryWet (p), r.expected, 1e-4f) << "typed " << r.text;
    }
}

TEST (ProcessorLayouts, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        const char* name;
        juce::Array<Set> in, out;
        bool accepted;
    };
    const Row rows[] = {
        { "mono/mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo/stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono/stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo/mono", { Set::stereo() }, { Set::mono() }, false },
        { "5.1/5.1", { Set::create5point1() }, { Set::create5point1() }, false },
        { "quad/quad", { Set::quadraphonic() }, { Set::quadraphonic() }, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "disabled output", { Set::stereo() }, { Set::disabled() }, false },
        { "no output bus", { Set::mono() }, {}, false },
    };
    // One processor serves every row, since asking whether a layout is supported changes nothing.
    KronvaldAudioProcessor p;
    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = r.in;
        layout.outputBuses = r.out;
        EXPECT_EQ (p.isBusesLayoutSupported (layout), r.accepted) << r.name;
    }
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    // Mono is then actually applied, leaving one output channel.
    EXPECT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
}

TEST (ProcessorBypass, SwitchesWithoutAJumpAndIsTheInputOnceSettled)
{
    // The host's bypass, on and off, under a steady 1 kHz tone: each switch is the mix's 30 ms
    // ramp (1,440 samples), so it adds no step the processed sound does not make by itself; once
    // settled, bypass is the input bit for bit, and switched off, the processed sound is back.
    // The tone starts at its crest and each switch falls on a block that starts at one, where
    // the processed sound is furthest from the dry one and the tone barely moves.
    constexpr double rate = 48000.0;
    // 48 samples is one period of a 1 kHz tone at 48 kHz.
    constexpr int period = 48, ramp = 1440;
    struct Case
    {
        float mix;
        int channels, block;
    };
    for (const auto& c : { Case { 70.0f, 2, 256 }, Case { 100.0f, 1, 64 }, Case { 30.0f, 2, 17 }, Case { 100.0f, 2, 1000 }, Case { 70.0f, 1, 1 } })
    {
        SCOPED_TRACE ("mix " + std::to_string (c.mix) + ", " + std::to_string (c.channels) + " channels, blocks of " + std::to_string (c.block));
        // Blocks whose start is on the tone's crest come every `crest` blocks.
        const int crest = std::lcm (c.block, period) / c.block;
        // The first crest block past the one holding the sample: with blocks of 256, 4800 / 768 =
        // 6, so (6 + 1) × 3 = block 21, starting at sample 5,376.
        const auto firstCrestAfter = [&] (int sample) { return (sample / (crest * c.block) + 1) * crest; };
        // Bypass goes on at least 4,800 samples (100 ms) in, goes off at least 4,800 samples
        // later, and the run ends at least 4,800 after that, each on a crest block.
        const int on = firstCrestAfter (4800), off = firstCrestAfter (on * c.block + 4800), blocks = firstCrestAfter (off * c.block + 4800);
        const auto at = [&] (int b) { return static_cast<std::size_t> (b * c.block); };

        KronvaldAudioProcessor p;
        setDryWet (p, c.mix);
        prepare (p, c.channels, rate, c.block);
        std::vector<std::vector<float>> in (static_cast<std::size_t> (c.channels)), out (in.size());
        for (std::size_t ch = 0; ch < in.size(); ++ch)
            for (std::size_t n = 0; n < at (blocks); ++n)
                in[ch].push_back ((0.9f - 0.3f * static_cast<float> (ch)) * static_cast<float> (std::cos (2.0 * std::numbers::pi * static_cast<double> (n) / period)));
        // out starts as a copy of the input because each block is processed in place.
        out = in;
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<float*> channels;
            for (auto& ch : out)
                channels.push_back (ch.data() + at (b));
            juce::AudioBuffer<float> block (channels.data(), c.channels, c.block);
            // Only the blocks from on up to off go through the host's bypass.
            if (b >= on && b < off)
                p.processBlockBypassed (block, midi);
            else
                p.processBlock (block, midi);
        }

        for (std::size_t ch = 0; ch < in.size(); ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const auto& x = in[ch];
            const auto& y = out[ch];
            // The largest step the processed sound makes with no switch, from the end of the first
            // ramp to bypass going on, sets the bar for both switches.
            const float allowed = switchStepAllowed (largestUnexplainedStep (y, x, static_cast<std::size_t> (ramp), at (on)));
            // Each window starts one sample before its switch so the step into the first switched
            // sample is counted.
            EXPECT_LE (largestUnexplainedStep (y, x, at (on) - 1, at (off)), allowed) << "switching bypass on";
            EXPECT_LE (largestUnexplainedStep (y, x, at (off) - 1, at (blocks)), allowed) << "switching bypass off";

            // One block past the ramp is left as slack before bypass must equal the input exactly.
            const auto settled = at (on) + static_cast<std::size_t> (ramp + c.block);
            EXPECT_TRUE (std::equal (y.begin() + static_cast<std::ptrdiff_t> (settled), y.begin() + static_cast<std::ptrdiff_t> (at (off)),
                                     x.begin() + static_cast<std::ptrdiff_t> (settled)))
                << "settled, bypass is the input itself";
            // Past the second ramp the output must differ from the input by more than half of what
            // it did before bypass.
            EXPECT_GT (largestDifference (y, x, at (off) + static_cast<std::size_t> (ramp + c.block), at (blocks)),
                       0.5f * largestDifference (y, x, static_cast<std::size_t> (ramp), at (on)))
                << "switched off, the processed sound is back";
        }
    }
}
