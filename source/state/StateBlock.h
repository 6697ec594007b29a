// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace kronvald::state
{
/** The block of bytes a host keeps with its project to restore a parameter state: the
    framework's binary XML form of the state tree. Reading refuses, silently and leaving the state
    as it was, every block that is damaged, far larger than a block of ours, or that the
    framework's XML reader cannot take safely; of a block it takes, it keeps only what the
    parameters use. Writing never saves a value that is not a finite number.

    It watches the parameters for that from construction on; any thread may change them. */
class StateBlock final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit StateBlock (juce::AudioProcessorValueTreeState& state);
    ~StateBlock() override;

    /** Replaces the whole content of @p destination with a block for the current state. */
    void write (juce::MemoryBlock& destination);

    /** How restored values reach the parameters. */
    enum class Restore
    {
        /** As any change does: through the parameters' listeners, under the framework's lock on
            each parameter. */
        notifying,
        /** By the values alone, with no listener told and no lock taken, so that a thread that
            restores never holds a lock that the audio thread may want. The parameter state's
            tree keeps its old values until the next change; what is saved and what the audio
            reads are the parameters' own values, and the next block saved has the restored
            block's tags, as the notifying restore leaves them in the tree. */
        quiet
    };

    /** Restores the state from a block, or does nothing if the block is refused; says which. */
    bool read (const void* data, int sizeInBytes, Restore how = Restore::notifying);

private:
    /** Whether the text the framework would take from the block, if it takes any, is safe to hand
        to its reader. */
    static bool isSafeToRead (const void* data, int sizeInBytes);

    void restoreQuietly (const juce::ValueTree& state);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override { }

    juce::AudioProcessorValueTreeState& apvts;
    // The last finite normalised value of each parameter, by the parameter's index.
    int numParameters = 0;
    std::unique_ptr<std::atomic<float>[]> lastFinite;
    // The tree of the block a quiet restore took last, if any, in place of the parameter state's
    // own; a saving thread and a restoring one may meet here, the audio thread never.
    juce::CriticalSection quietStateLock;
    juce::ValueTree quietState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateBlock)
};
} // namespace kronvald::state
