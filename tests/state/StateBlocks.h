// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/ProcessorHarness.h"

#include <juce_core/juce_core.h>

#include <string>

namespace kronvald::testing
{
/** A saved-state block around @p text, taken byte for byte (it may be anything but UTF-8), with
    the header and the terminating zero the framework writes. */
inline juce::MemoryBlock blockWithText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** A block from tests/fuzz/corpus, the fuzzer's seeds and finds. */
inline juce::MemoryBlock corpusBlock (const char* name)
{
    juce::MemoryBlock block;
    juce::File (KRONVALD_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (name).loadFileAsData (block);
    return block;
}
/** Restores @p block in a processor set to @p startValue; returns what it saves then, with the
    value it holds in @p valueAfter. */
inline juce::MemoryBlock restore (float startValue, const juce::MemoryBlock& block, float& valueAfter)
{
    KronvaldAudioProcessor p;
    setDryWet (p, startValue);
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    valueAfter = dryWet (p);
    return saveState (p);
}

/** The text a block carries after its header. */
inline juce::String textOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9) : juce::String();
}
} // namespace kronvald::testing
