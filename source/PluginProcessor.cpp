#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "Dynamics.h"

#include <cmath>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drywet", 0 },
                                                             "Dry/Wet",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.2f, 1.0f),
                                                             0.0f));
    return layout;
}

// The framework parses "nan" in a saved value as NaN and hands it on unchecked: the parameter
// then holds NaN, the host is told NaN, the next save writes "nan" again and every output sample
// is NaN. Only a damaged file carries such a value, so it restores the parameter's default, fully
// dry: that is what the framework already restores for a value that is missing or plain text, and
// it is the one setting that cannot make a damaged project louder than its input. Infinities need
// nothing: like any number out of range they are clamped to the nearer end.
void replaceValuesThatAreNotANumber (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& apvts)
{
    // The framework matches parameters by the "id" of every child, whatever the child's type.
    for (auto child : state)
        if (auto* parameter = apvts.getParameter (child.getProperty ("id").toString()))
            if (std::isnan (static_cast<double> (child.getProperty ("value"))))
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
}
} // namespace

KronvaldAudioProcessor::KronvaldAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      drywet (apvts.getRawParameterValue ("drywet"))
{
}

KronvaldAudioProcessor::~KronvaldAudioProcessor() = default;

const juce::String KronvaldAudioProcessor::getName() const { return "KRONVALD"; }

void KronvaldAudioProcessor::prepareToPlay (double sampleRate, int)
{
    envelopeDb = kronvald::dynamics::floorDb;
    attackCoefficient = kronvald::dynamics::attackCoefficient (sampleRate);
    releaseCoefficient = kronvald::dynamics::releaseCoefficient (sampleRate);
    mixSmoother.reset (sampleRate, kronvald::dynamics::mixRampSeconds);
    mixSmoother.setCurrentAndTargetValue (0.01f * drywet->load (std::memory_order_relaxed));
}

void KronvaldAudioProcessor::releaseResources() {}

void KronvaldAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    namespace dyn = kronvald::dynamics;
    juce::ScopedNoDenormals noDenormals;

    const int bufferChannels = buffer.getNumChannels();
    const int numInputs = juce::jmin (getTotalNumInputChannels(), bufferChannels);
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), bufferChannels);
    const int numSamples = buffer.getNumSamples();

    if (numSamples > 0)
        for (int c = numInputs; c < numOutputs; ++c)
            buffer.clear (c, 0, numSamples);

    mixSmoother.setTargetValue (0.01f * drywet->load (std::memory_order_relaxed));

    if (numSamples < 1)
        return;

    float* const* channels = buffer.getArrayOfWritePointers();
    float envelope = envelopeDb;

    for (int n = 0; n < numSamples; ++n)
    {
        float peak = 0.0f;
        for (int c = 0; c < numInputs; ++c)
        {
            const float a = std::abs (channels[c][n]);
            if (a > peak)
                peak = a;
        }

        const float level = numInputs > 0 ? dyn::levelDb (peak) : dyn::floorDb;
        envelope = dyn::followEnvelope (envelope, level, attackCoefficient, releaseCoefficient);
        const float gain = dyn::wetGain (dyn::gainReductionDb (envelope));
        const float wet = mixSmoother.getNextValue();

        for (int c = 0; c < numInputs; ++c)
            channels[c][n] = dyn::mix (channels[c][n], wet, gain);
    }

    envelopeDb = envelope;

    const float peak = buffer.getMagnitude (0, numSamples);
    const float held = peak < 0.0f ? 0.0f : (peak > 1.0f ? 1.0f : peak);
    const float old = outputLevel.load (std::memory_order_relaxed);
    const float fall = dyn::meterFallFactor (numSamples, getSampleRate());
    outputLevel.store (old < held ? held : old * fall, std::memory_order_relaxed);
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
void KronvaldAudioProcessor::setCurrentProgram (int) {}
const juce::String KronvaldAudioProcessor::getProgramName (int) { return {}; }
void KronvaldAudioProcessor::changeProgramName (int, const juce::String&) {}

void KronvaldAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KronvaldAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Hosts and older projects may hand back the tree's tag in another case.
    if (! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    replaceValuesThatAreNotANumber (state, apvts);
    apvts.replaceState (state);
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
