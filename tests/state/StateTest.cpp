// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"
#include "state/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kronvald::testing;

namespace
{
const char* textFor50 = R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="drywet" value="50.0"/></Parameters>)";
} // namespace

TEST (SavedState, WritesTheExactBlockForFifty)
{
    KronvaldAudioProcessor p;
    setDryWet (p, 50.0f);
    const auto block = saveState (p);

    ASSERT_EQ (block.getSize(), 106u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 0x61, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, header, sizeof (header)), 0);
    EXPECT_EQ (textOf (block), juce::String (textFor50));
    EXPECT_EQ (bytes[105], 0);
    EXPECT_EQ (block, blockWithText (textFor50));
}

TEST (SavedState, RoundTripRestoresValueAndBytes)
{
    for (const float value : { 0.0f, 50.0f, 33.4f, 99.8f, 100.0f })
    {
        KronvaldAudioProcessor source;
        setDryWet (source, value);
        const auto block = saveState (source);

        float restored = -1.0f;
        const auto again = restore (7.0f, block, restored);
        EXPECT_EQ (restored, dryWet (source)) << value;
        EXPECT_EQ (again, block) << value;
    }
}

TEST (SavedState, AcceptsWhatWellFormedBlocksCarry)
{
    // What is saved again is the part of the tree the parameter state reads, and nothing else: the
    // root as it came, and the parameter's child with its id and value. Whatever else a block
    // carries is not kept, so a block padded with 40,000 attributes costs no more to save than
    // the plain block.
    std::string manyAttributes = R"(<Parameters><PARAM id="drywet" value="50.0")";
    for (int i = 0; i < 40000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    manyAttributes += "/></Parameters>";

    struct Case
    {
        const char* name;
        std::string text;
        float expected;
        const char* written;
    };
    const Case cases[] = {
        { "lower-case root", R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><PARAM id="drywet" value="50.0"/></parameters>)", 50.0f,
          R"(<parameters><PARAM id="drywet" value="50.0"/></parameters>)" },
        { "above range", R"(<Parameters><PARAM id="drywet" value="150"/></Parameters>)", 100.0f, R"(<Parameters><PARAM id="drywet" value="100.0"/></Parameters>)" },
        { "off the grid", R"(<Parameters><PARAM id="drywet" value="33.33"/></Parameters>)", 33.4f,
          R"(<Parameters><PARAM id="drywet" value="33.40000152587891"/></Parameters>)" },
        { "other ids ignored", R"(<Parameters><PARAM id="gain" value="3"/><PARAM id="drywet" value="12.2"/></Parameters>)", 12.2f,
          R"(<Parameters><PARAM id="drywet" value="12.2"/></Parameters>)" },
        { "other attributes and children", R"(<Parameters note="x"><PARAM id="drywet" value="12.2" note="y"><a/></PARAM><b/>text</Parameters>)", 12.2f,
          R"(<Parameters><PARAM id="drywet" value="12.2"/></Parameters>)" },
        { "40,000 other attributes", manyAttributes, 50.0f, R"(<Parameters><PARAM id="drywet" value="50.0"/></Parameters>)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float value = -1.0f;
        const auto written = restore (70.0f, blockWithText (c.text), value);
        EXPECT_NEAR (value, c.expected, 1e-5f);
        EXPECT_EQ (textOf (written), juce::String (R"(<?xml version="1.0" encoding="UTF-8"?> )") + c.written);
    }

    // Bytes beyond the stated length are not read.
    auto padded = blockWithText (textFor50);
    padded.append ("garbage<<<", 10);
    float value = -1.0f;
    restore (70.0f, padded, value);
    EXPECT_EQ (value, 50.0f);
}

TEST (SavedState, NeverWritesANonFiniteValue)
{
    // A host may set the parameter to NaN. What is saved then is the last finite value it held,
    // or the default if it never held another.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<float> settings;
        float saved;
    };
    const Case cases[] = {
        { "NaN after a value", { 62.4f, nan }, 62.4f },
        { "NaN twice", { 12.0f, nan, nan }, 12.0f },
        { "NaN from the start", { nan }, 0.0f },
        { "a value after NaN", { 40.0f, nan, 70.0f }, 70.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KronvaldAudioProcessor p;
        auto* parameter = p.getValueTreeState().getParameter (kronvald::ids::drywet);
        for (const float setting : c.settings)
            parameter->setValueNotifyingHost (std::isnan (setting) ? setting : parameter->convertTo0to1 (setting));

        KronvaldAudioProcessor reference;
        setDryWet (reference, c.saved);
        const auto block = saveState (p);
        EXPECT_EQ (block, saveState (reference)) << textOf (block);

        float restored = -1.0f;
        restore (30.0f, block, restored);
        EXPECT_EQ (restored, c.saved);
    }
}

TEST (SavedState, Vst3RestoreTellsNoListenerAndEndsAsAnyOther)
{
    // A VST3 host may restore beside the audio thread, which passes the host's automation on under
    // the framework's lock on the parameter, and every listener is told under that same lock: the
    // VST3 build's restore tells none. It must still end exactly where the other restore ends: the
    // value the audio reads, the value the host reads back, and the next block saved.
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        int calls = 0;
        void parameterValueChanged (int, float) override { ++calls; }
        void parameterGestureChanged (int, bool) override { }
    };
    std::vector<std::pair<juce::String, juce::MemoryBlock>> blocks;
    for (const auto& file : juce::File (KRONVALD_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").findChildFiles (juce::File::findFiles, false))
        blocks.emplace_back (file.getFileName(), corpusBlock (file.getFileName().toRawUTF8()));
    for (const char* text : { R"(<Parameters/>)", R"(<Parameters><PARAM id="drywet"/></Parameters>)",
                              R"(<Parameters><PARAM id="drywet" value="33.33"/><PARAM id="drywet" value="80"/></Parameters>)",
                              R"(<PARAMETERS><PARAM id="drywet" value="150"/></PARAMETERS>)", R"(<Parameters><PARAM id="drywet" value="abc"/></Parameters>)" })
        blocks.emplace_back (text, blockWithText (text));

    int told = 0;
    for (const auto& [name, block] : blocks)
    {
        SCOPED_TRACE (name);
        KronvaldAudioProcessor other;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        KronvaldAudioProcessor vst3;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (vst3.wrapperType, juce::AudioProcessor::wrapperType_VST3);

        Counter otherCounter, vst3Counter;
        for (auto [p, counter] : { std::pair { &other, &otherCounter }, std::pair { &vst3, &vst3Counter } })
        {
            setDryWet (*p, 7.0f);
            p->getValueTreeState().getParameter (kronvald::ids::drywet)->addListener (counter);
            p->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        }
        EXPECT_EQ (vst3Counter.calls, 0);
        told += otherCounter.calls > 0;
        EXPECT_EQ (dryWet (vst3), dryWet (other));
        EXPECT_EQ (vst3.getValueTreeState().getParameter (kronvald::ids::drywet)->getValue(), other.getValueTreeState().getParameter (kronvald::ids::drywet)->getValue());
        EXPECT_EQ (saveState (vst3), saveState (other)) << textOf (saveState (vst3)) << "\n" << textOf (saveState (other));
        for (auto [p, counter] : { std::pair { &other, &otherCounter }, std::pair { &vst3, &vst3Counter } })
            p->getValueTreeState().getParameter (kronvald::ids::drywet)->removeListener (counter);
    }
    // The other restore told its listener wherever the value moved, which is most blocks here.
    EXPECT_GT (told, 8);
}
