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
        auto* parameter = p.apvts.getParameter (kronvald::ids::drywet);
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
