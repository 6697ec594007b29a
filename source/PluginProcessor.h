#pragma once

#include "state/StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    /** Output peak, 0..1, held and falling with a 300 ms time constant; written once per block by
        the audio thread, read by the editor. */
    std::atomic<float> outputLevel { 0.0f };

    /** Whether the engine computes its levels and gains four at a time with its exact copies of
        the C library's log10f and exp10f. It does whenever they agree with the library in this
        process; tests and benchmarks switch it off to reach the plain calls. Not for use while
        audio is processed. */
    void setVectorMath (bool shouldUse) noexcept;
    bool usesVectorMath() const noexcept { return vectorMath; }

private:
    std::atomic<float>* drywet = nullptr;
    float envelopeDb = -100.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    bool vectorMath = false;
    kronvald::state::StateBlock savedState { apvts };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KronvaldAudioProcessor)
};
