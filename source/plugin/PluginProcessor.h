// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Engine.h"
#include "plugin/EditorZoom.h"
#include "state/StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace kronvald::testing
{
struct Probe;
}

/** The plug-in: one parameter, "Dry/Wet", blending the input with a heavily compressed copy of
    itself raised by 20 dB. */
class KronvaldAudioProcessor final : public juce::AudioProcessor
{
public:
    KronvaldAudioProcessor();
    ~KronvaldAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass: the mix ramps to fully dry as the knob would, so switching never clicks,
        and the detector keeps running, so switching back does not either. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** A restore that says whether the block was taken (a refused one changes nothing), for a
        wrapper that tells its host; @p how as for the VST3 below (setStateInformation). */
    bool restoreState (const void* data, int sizeInBytes, kronvald::state::StateBlock::Restore how);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The parameters as the framework keeps them, which the editor's knob and the tools reach the
        mix through. */
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }

    /** Output peak, 0..1, held and falling with a 300 ms time constant; written once per block by
        the audio thread, read by the editor. */
    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }

    /** Blocks whose output went over full scale (a sample beyond +-1), counted by the audio thread
        and wrapping round. The meter above is clamped and falls between the editor's looks, so
        it cannot tell an over; the editor lights its sign whenever this count has moved. */
    std::uint32_t getOutputOvers() const noexcept { return outputOvers.load (std::memory_order_relaxed); }

    /** Publishes a block's output to the editor: the meter's level, and one more over when the
        block went over full scale. The audio thread calls it after each block; the renderer's
        snapshots call it in place of audio to draw the window at a chosen level, which is why it
        is public. Never from two threads at once: one writer owns both. */
    void showOutput (float level, bool over) noexcept
    {
        outputLevel.store (level, std::memory_order_relaxed);
        if (over)
            outputOvers.fetch_add (1, std::memory_order_relaxed);
    }

    /** The zoom of this instance's window as the user last picked it, so that the window opens
        again as it was. Like everything about the window it is never saved: a project opens at
        100 % on every machine. Message thread only. */
    kronvald::EditorZoom getEditorZoom() const noexcept { return editorZoom; }
    void setEditorZoom (kronvald::EditorZoom zoom) noexcept { editorZoom = zoom; }

private:
    friend struct kronvald::testing::Probe;

    void process (juce::AudioBuffer<float>&, float dryWet) noexcept;

    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float>* drywet = nullptr;
    kronvald::Engine engine;
    kronvald::state::StateBlock savedState { apvts };
    kronvald::EditorZoom editorZoom;

    std::atomic<float> outputLevel { 0.0f };
    std::atomic<std::uint32_t> outputOvers { 0 };
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KronvaldAudioProcessor)
};
