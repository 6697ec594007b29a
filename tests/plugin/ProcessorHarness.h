// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/ParameterIds.h"

#include <vector>

// Drives the real processor the way a host does: a layout, prepareToPlay, then blocks.
namespace kronvald::testing
{
// Sets the percent as a host would, through the parameter's 0 to 1 form with listeners told; the
// parameter's range and grid decide the value it keeps.
inline void setDryWet (KronvaldAudioProcessor& p, float value)
{
    auto* param = p.getValueTreeState().getParameter (kronvald::ids::drywet);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float dryWet (KronvaldAudioProcessor& p)
{
    // The raw value is in percent, not the 0 to 1 form.
    return p.getValueTreeState().getRawParameterValue (kronvald::ids::drywet)->load();
}

inline void prepare (KronvaldAudioProcessor& p, int channels, double rate, int blockSize)
{
    // One input and one output bus of the same set: mono for one channel, stereo for any other
    // count.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

/** Processes @p signal (one vector per channel) in place, in blocks of @p blockSize. */
inline void processInBlocks (KronvaldAudioProcessor& p, std::vector<std::vector<float>>& signal, int blockSize)
{
    const int channels = static_cast<int> (signal.size());
    // Every channel is taken to be as long as the first.
    const int length = static_cast<int> (signal[0].size());
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        // The last block is the remainder: 100 samples in blocks of 64 give 64, then 36.
        const int n = std::min (blockSize, length - start);
        std::vector<float*> ptrs;
        for (auto& ch : signal)
            ptrs.push_back (ch.data() + start);
        // The buffer refers to the vectors' own memory, so processBlock writes its output straight
        // into signal.
        juce::AudioBuffer<float> block (ptrs.data(), channels, n);
        p.processBlock (block, midi);
    }
}

inline juce::MemoryBlock saveState (KronvaldAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace kronvald::testing
