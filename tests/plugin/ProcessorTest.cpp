// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

using namespace kronvald::testing;

TEST (ProcessorParameter, IsTheOneDryWetControl)
{
    KronvaldAudioProcessor p;
    ASSERT_EQ (p.getParameters().size(), 1);
    auto* param = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[0]);
    ASSERT_NE (param, nullptr);
    juce::AudioProcessorParameter& host = *param; // what a host sees
    EXPECT_EQ (param->getParameterID(), kronvald::ids::drywet);
    EXPECT_EQ (param->getName (100), "Dry/Wet");
    EXPECT_TRUE (param->getLabel().isEmpty());
    EXPECT_TRUE (param->isAutomatable());
    EXPECT_FALSE (param->isMetaParameter());
    EXPECT_EQ (param->get(), 0.0f);
    EXPECT_EQ (host.getDefaultValue(), 0.0f);
    EXPECT_EQ (param->getCurrentValueAsText(), "0.0");
    EXPECT_EQ (host.getText (param->convertTo0to1 (50.0f), 100), "50.0");
}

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
        auto* param = p.apvts.getParameter (kronvald::ids::drywet);
        setDryWet (p, r.set);
        EXPECT_NEAR (dryWet (p), r.expected, 1e-4f) << r.text;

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
    EXPECT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
}
