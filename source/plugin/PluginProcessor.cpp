// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/PluginProcessor.h"
#include "plugin/ParameterIds.h"
#include "ui/KnobNumbers.h"

#include "plugin/PluginEditor.h"

#include <atomic>
#include <memory>
#include <type_traits>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The unit goes to hosts twice: as the label, which VST3 and AU hosts show as the unit, and in
    // the text, which is what they show for the value ("30.2 %"). Text coming back may carry the
    // unit or not, and a decimal comma.
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withLabel ("%")
                                .withStringFromValueFunction ([] (float value, int maximumLength) {
                                    const juce::String number (value, 1);
                                    const auto text = number + " %";
                                    return maximumLength > 0 && text.length() > maximumLength ? number.substring (0, maximumLength) : text;
                                })
                                .withValueFromStringFunction ([] (const juce::String& text) {
                                    return text.upToFirstOccurrenceOf ("%", false, false).trim().replaceCharacter (',', '.').getFloatValue();
                                });
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { kronvald::ids::drywet, 0 },
                                                             "Dry/Wet",
                                                             juce::NormalisableRange<float> (kronvald::knobNumbers::minimum,
                                                                                             kronvald::knobNumbers::maximum,
                                                                                             kronvald::knobNumbers::interval,
                                                                                             1.0f),
                                                             kronvald::knobNumbers::defaultValue,
                                                             attributes));
    return layout;
}
} // namespace

KronvaldAudioProcessor::KronvaldAudioProcessor() :
    juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "Parameters", createParameterLayout()),
    drywet (apvts.getRawParameterValue (kronvald::ids::drywet))
{
    // The parameter state copies the parameters' values into its tree on a timer of its own, for
    // whoever listens to the tree; nothing here does (the knob polls the parameter, and what is
    // saved is copied on the spot by copyState()). Left running, that timer woke every loaded
    // instance several times a second for nothing. The timer is a private base of the state, which
    // a C-style cast may still name; the assertion keeps the cast from ever meaning anything else.
    static_assert (std::is_base_of_v<juce::Timer, juce::AudioProcessorValueTreeState>);
    ((juce::Timer&) apvts).stopTimer();
}

KronvaldAudioProcessor::~KronvaldAudioProcessor() = default;

const juce::String KronvaldAudioProcessor::getName() const { return "KRONVALD"; }

void KronvaldAudioProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate, drywet->load (std::memory_order_relaxed));
}

void KronvaldAudioProcessor::releaseResources() { }

void KronvaldAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, drywet->load (std::memory_order_relaxed));
}

void KronvaldAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, 0.0f);
}

void KronvaldAudioProcessor::process (juce::AudioBuffer<float>& buffer, float dryWet) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int bufferChannels = buffer.getNumChannels();
    const int numInputs = juce::jmin (getTotalNumInputChannels(), bufferChannels);
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), bufferChannels);
    const int numSamples = buffer.getNumSamples();

    if (numSamples > 0)
        for (int c = numInputs; c < numOutputs; ++c)
            buffer.clear (c, 0, numSamples);

    engine.process (buffer.getArrayOfWritePointers(), numInputs, numSamples, dryWet);
    showOutput (engine.outputLevel(), engine.outputPeak() > 1.0f);
}

double KronvaldAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KronvaldAudioProcessor::acceptsMidi() const { return false; }
bool KronvaldAudioProcessor::producesMidi() const { return false; }
bool KronvaldAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KronvaldAudioProcessor::createEditor()
{
    return new KronvaldAudioProcessorEditor (*this);
}

bool KronvaldAudioProcessor::hasEditor() const { return true; }

int KronvaldAudioProcessor::getNumPrograms() { return 1; }
int KronvaldAudioProcessor::getCurrentProgram() { return 0; }
void KronvaldAudioProcessor::setCurrentProgram (int) { }
const juce::String KronvaldAudioProcessor::getProgramName (int) { return {}; }
void KronvaldAudioProcessor::changeProgramName (int, const juce::String&) { }

void KronvaldAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    savedState.write (destData);
}

void KronvaldAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A VST3 host may restore while process() runs, and process() hands the host's automation to
    // the parameter's listeners under the framework's lock on that parameter: a restore that told
    // the listeners too could make the audio thread wait for this one. The VST3 edit controller
    // reads every value back after a restore, so nothing there needs telling. The other formats
    // learn restored values through the listeners (LV2 restores only while nothing plays).
    using Restore = kronvald::state::StateBlock::Restore;
    restoreState (data, sizeInBytes, wrapperType == wrapperType_VST3 ? Restore::quiet : Restore::notifying);
}

bool KronvaldAudioProcessor::restoreState (const void* data, int sizeInBytes, kronvald::state::StateBlock::Restore how)
{
    return savedState.read (data, sizeInBytes, how);
}

bool KronvaldAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KronvaldAudioProcessor();
}
