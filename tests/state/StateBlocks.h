// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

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
} // namespace kronvald::testing
