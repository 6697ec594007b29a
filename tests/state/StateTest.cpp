// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"
#include "state/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kronvald::testing;

namespace
{
const char* textFor50 = R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="drywet" value="50.0"/></Parameters>)";

juce::MemoryBlock restore (float startValue, const juce::MemoryBlock& block, float& valueAfter)
{
    KronvaldAudioProcessor p;
    setDryWet (p, startValue);
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    valueAfter = dryWet (p);
    return saveState (p);
}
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
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), 97), juce::String (textFor50));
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

TEST (SavedState, BadBlocksChangeNothing)
{
    const auto good = blockWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters><PARAM id="drywet" value="80.0"/></Parameters>)");
    auto withByte = [&] (size_t index, unsigned char value) {
        auto b = good;
        static_cast<unsigned char*> (b.getData())[index] = value;
        return b;
    };
    auto withLength = [&] (juce::uint32 length) {
        auto b = good;
        const juce::uint32 le = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (b.getData()) + 4, &le, 4);
        return b;
    };
    auto truncatedWithFullLength = [&] {
        juce::MemoryBlock b (good.getData(), 60);
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "magic byte 0", withByte (0, 0x57) },
        { "magic byte 1", withByte (1, 0x00) },
        { "magic byte 2", withByte (2, 0x33) },
        { "magic byte 3", withByte (3, 0x20) },
        { "zero length", withLength (0) },
        { "negative length", withLength (0xffffffffu) },
        { "text cut short", truncatedWithFullLength() },
        { "not xml", blockWithText ("drywet=80") },
        { "other root", blockWithText (R"(<Params><PARAM id="drywet" value="80.0"/></Params>)") },
        { "empty text", blockWithText ("") },
    };

    KronvaldAudioProcessor reference;
    setDryWet (reference, 30.0f);
    const auto before = saveState (reference);

    for (const auto& c : cases)
    {
        float value = -1.0f;
        const auto after = restore (30.0f, c.block, value);
        EXPECT_EQ (value, 30.0f) << c.name;
        EXPECT_EQ (after, before) << c.name;
    }
}

TEST (SavedState, AcceptsWhatWellFormedBlocksCarry)
{
    struct Case
    {
        const char* name;
        const char* text;
        float expected;
        const char* rootWrittenBack;
    };
    const Case cases[] = {
        { "lower-case root", R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><PARAM id="drywet" value="50.0"/></parameters>)", 50.0f, "<parameters>" },
        { "above range", R"(<Parameters><PARAM id="drywet" value="150"/></Parameters>)", 100.0f, "<Parameters>" },
        { "off the grid", R"(<Parameters><PARAM id="drywet" value="33.33"/></Parameters>)", 33.4f, "<Parameters>" },
        { "other ids ignored", R"(<Parameters><PARAM id="gain" value="3"/><PARAM id="drywet" value="12.2"/></Parameters>)", 12.2f, "<Parameters>" },
    };
    for (const auto& c : cases)
    {
        float value = -1.0f;
        const auto written = restore (70.0f, blockWithText (c.text), value);
        EXPECT_NEAR (value, c.expected, 1e-5f) << c.name;
        EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (written.getData()) + 8).contains (c.rootWrittenBack)) << c.name;
    }

    // Bytes beyond the stated length are not read.
    auto padded = blockWithText (textFor50);
    padded.append ("garbage<<<", 10);
    float value = -1.0f;
    restore (70.0f, padded, value);
    EXPECT_EQ (value, 50.0f);
}

TEST (SavedState, RefusesMarkupTheReaderRecursesOnWithoutBound)
{
    // The framework's reader expands entities and nested elements by recursion without a bound;
    // the two corpus blocks overflowed the stack of any host that restored them.
    const auto nested = [] (int depth) {
        std::string text = R"(<Parameters><PARAM id="drywet" value="80.0"/>)";
        for (int i = 1; i < depth; ++i)
            text += "<a>";
        for (int i = 1; i < depth; ++i)
            text += "</a>";
        return blockWithText (text + "</Parameters>");
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    const Case refused[] = {
        { "entity naming itself", corpusBlock ("bad-entity-recursion") },
        { "30,000 levels", corpusBlock ("bad-deep-nesting") },
        { "nine levels", nested (9) },
        { "document type alone", blockWithText (R"(<!DOCTYPE Parameters><Parameters><PARAM id="drywet" value="80.0"/></Parameters>)") },
        { "document type after the declaration", blockWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <!DOCTYPE Parameters [<!ENTITY v "80.0">]> <Parameters><PARAM id="drywet" value="&v;"/></Parameters>)") },
        { "entity declared inside", blockWithText (R"(<Parameters><!ENTITY v "80.0"><PARAM id="drywet" value="80.0"/></Parameters>)") },
        { "tag inside an attribute", blockWithText (R"(<Parameters><PARAM id="drywet" value="80.0" note="<a>"/></Parameters>)") },
    };
    ASSERT_GT (refused[0].block.getSize(), 0u);
    ASSERT_GT (refused[1].block.getSize(), 90000u);
    for (const auto& c : refused)
    {
        float value = -1.0f;
        restore (30.0f, c.block, value);
        EXPECT_EQ (value, 30.0f) << c.name;
    }

    // Well-formed markup within the bound still restores as before: the bound leaves room above
    // the block's own two levels, and what looks like markup inside quotes, comments and CDATA
    // sections is not counted.
    const Case accepted[] = {
        { "eight levels", nested (8) },
        { "self-closing levels", blockWithText (R"(<Parameters><a><b><c><d><e><f/><f/><f/></e></d></c></b></a><PARAM id="drywet" value="80.0"/></Parameters>)") },
        { "markup-like quotes", blockWithText (R"(<Parameters><PARAM id="drywet" note="/>>" other='"/>' value="80.0"/></Parameters>)") },
        { "comment and CDATA", blockWithText (R"(<Parameters><!-- <a><a><a><a><a><a><a><a><a> --><![CDATA[<!DOCTYPE <a><a>]]><PARAM id="drywet" value="80.0"/></Parameters>)") },
    };
    for (const auto& c : accepted)
    {
        float value = -1.0f;
        restore (30.0f, c.block, value);
        EXPECT_EQ (value, 80.0f) << c.name;
    }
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
        auto* parameter = p.apvts.getParameter (kronvald::ids::drywet);
        for (const float setting : c.settings)
            parameter->setValueNotifyingHost (std::isnan (setting) ? setting : parameter->convertTo0to1 (setting));

        KronvaldAudioProcessor reference;
        setDryWet (reference, c.saved);
        const auto block = saveState (p);
        EXPECT_EQ (block, saveState (reference)) << juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8);

        float restored = -1.0f;
        restore (30.0f, block, restored);
        EXPECT_EQ (restored, c.saved);
    }
}
