// SPDX-License-Identifier: AGPL-3.0-or-later
// Saved states that a damaged or hostile project file carries: each is refused or read to a
// finite value in range, and never trips the framework's XML reader.
#include "dsp/TestSignals.h"
#include "plugin/ProcessorHarness.h"
#include "plugin/ParameterIds.h"
#include "state/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace kronvald::testing;

namespace
{
// A row of the tables below: a saved block and what it stands for.
struct NamedBlock
{
    const char* name;
    juce::MemoryBlock block;
};

// A refused block changes nothing: the processor keeps its value, 30, and saves what it saved
// before.
void expectRefused (const NamedBlock& c)
{
    static const auto before = [] {
        KronvaldAudioProcessor reference;
        setDryWet (reference, 30.0f);
        return saveState (reference);
    }();
    float value = -1.0f;
    const auto after = restore (30.0f, c.block, value);
    EXPECT_EQ (value, 30.0f) << c.name;
    EXPECT_EQ (after, before) << c.name;
}

// A block that is taken restores the value it carries, 80.
void expectTaken (const NamedBlock& c)
{
    float value = -1.0f;
    restore (30.0f, c.block, value);
    EXPECT_EQ (value, 80.0f) << c.name;
}
} // namespace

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

    const NamedBlock cases[] = {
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
        { "text over a megabyte", blockWithText (R"(<Parameters><!--)" + std::string (1 << 20, 'x') + R"(--><PARAM id="drywet" value="80.0"/></Parameters>)") },
    };

    for (const auto& c : cases)
        expectRefused (c);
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
    const NamedBlock refused[] = {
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
        expectRefused (c);

    // Well-formed markup within the bound still restores as before: the bound leaves room above
    // the block's own two levels, and what looks like markup inside quotes, comments and CDATA
    // sections is not counted.
    const NamedBlock accepted[] = {
        { "eight levels", nested (8) },
        { "self-closing levels", blockWithText (R"(<Parameters><a><b><c><d><e><f/><f/><f/></e></d></c></b></a><PARAM id="drywet" value="80.0"/></Parameters>)") },
        { "markup-like quotes", blockWithText (R"(<Parameters><PARAM id="drywet" note="/>>" other='"/>' value="80.0"/></Parameters>)") },
        { "comment and CDATA", blockWithText (R"(<Parameters><!-- <a><a><a><a><a><a><a><a><a> --><![CDATA[<!DOCTYPE <a><a>]]><PARAM id="drywet" value="80.0"/></Parameters>)") },
    };
    for (const auto& c : accepted)
        expectTaken (c);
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

    const auto input = drums (2, 4096, 48000.0).channels;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        KronvaldAudioProcessor p;
        setDryWet (p, 30.0f);
        const auto block = blockWithValue (c.value);
        p.setStateInformation (block.getData(), (int) block.getSize());

        auto* param = p.getValueTreeState().getParameter (kronvald::ids::drywet);
        EXPECT_EQ (dryWet (p), c.expected);
        EXPECT_EQ (param->getValue(), c.expected / 100.0f);
        EXPECT_EQ (param->getCurrentValueAsText(), juce::String (c.expected, 1) + " %");

        // The sound follows, and what is saved next restores the same value.
        prepare (p, 2, 48000.0, 4096);
        auto output = input;
        processInBlocks (p, output, 4096);
        for (const auto& ch : output)
            for (const float s : ch)
                ASSERT_TRUE (std::isfinite (s));
        if (! (c.expected > 0.0f))
        {
            for (size_t ch = 0; ch < input.size(); ++ch)
            {
                EXPECT_EQ (std::memcmp (output[ch].data(), input[ch].data(), input[ch].size() * sizeof (float)), 0) << "fully dry";
            }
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
    // fuzzer's finds, as it found them (tests/fuzz/corpus).
    const NamedBlock cases[] = {
        { "overrun found by fuzzing", corpusBlock ("bad-utf8-overread") },
        { "hang found by fuzzing", corpusBlock ("bad-instruction-hang") },
        { "cut-off reference found by fuzzing", corpusBlock ("bad-reference-overread") },
        { "stray byte in an attribute", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\" note=\"\xff\"/></Parameters>") },
        { "sequence cut off at the end", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/></Parameters>\xe2\x82") },
        { "lead byte before the end", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/>\xf3</Parameters>") },
        { "lead byte swallowing a tag", blockWithText ("<Parameters>\xc3<PARAM id=\"drywet\" value=\"80.0\"/></Parameters>") },
        { "instruction before text", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/><?note?>text</Parameters>") },
        { "reference without its end", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/>&#x") },
        { "reference with no name", blockWithText ("<Parameters><PARAM id=\"drywet\" value=\"80.0\"/>&;</Parameters>") },
    };

    for (const auto& c : cases)
    {
        ASSERT_GT (c.block.getSize(), 9u) << c.name;
        expectRefused (c);
    }

    // What the framework's writer can produce is still taken up, and so are UTF-8 beyond ASCII,
    // comments, text and complete references.
    const NamedBlock taken[] = {
        { "the writer's own, with UTF-8", blockWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"drywet\" value=\"80.0\" note=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9b\"/></Parameters>") },
        { "comment and text", blockWithText (R"(<Parameters><!-- note -->text<PARAM id="drywet" value="80.0"/></Parameters>)") },
        { "complete references", blockWithText (R"(<Parameters>&lt;&#38;&#x26;<PARAM id="drywet" value="&#56;0.0"/></Parameters>)") },
    };
    for (const auto& c : taken)
        expectTaken (c);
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
