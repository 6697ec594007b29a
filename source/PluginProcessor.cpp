#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "Dynamics.h"
#include "ExactMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// The engine works in chunks so that the per-sample gains and mix values fit in small arrays on
// the stack; each chunk is one serial pass for the detector and one vectorisable pass per channel.
constexpr int chunkSize = 128;

// Largest |sample| across the input channels at one index; a NaN never becomes the peak.
template <int fixedChannels>
inline float peakAt (const float* const* in, int channels, int index) noexcept
{
    const int count = fixedChannels > 0 ? fixedChannels : channels;
    float p = 0.0f;
    for (int c = 0; c < count; ++c)
    {
        const float a = std::abs (in[c][index]);
        p = a > p ? a : p;
    }
    return p;
}

// kronvald::dynamics::followEnvelope with 1 - k taken once per block instead of once per sample:
// the same bits, and about 2 ns per frame less on the envelope's serial chain.
struct Detector
{
    float envelope, attack, release, oneMinusAttack, oneMinusRelease;

    // Attack while the level is above the envelope, release otherwise (ties release).
    float step (float level) noexcept
    {
        envelope = level > envelope ? (attack * envelope) + (oneMinusAttack * level)
                                    : (release * envelope) + (oneMinusRelease * level);
        return envelope;
    }
};

// Levels in dB of one chunk, from the loudest channel at each sample. The peaks come first, in
// their own pass; then the logarithms, four at a time where the exact four-wide copy of the C
// library's log10f can be used.
template <int fixedChannels>
void findLevels (const float* const* in, int channels, int start, int n, bool vectorMath, float* levels) noexcept
{
    namespace dyn = kronvald::dynamics;
    if constexpr (fixedChannels == 2)
    {
        const float* left = in[0] + start;
        const float* right = in[1] + start;
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (left[i]), b = std::abs (right[i]);
            const float p = a > 0.0f ? a : 0.0f;
            levels[i] = b > p ? b : p;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            levels[i] = peakAt<fixedChannels> (in, channels, start + i);
    }

    int i = 0;
   #if KRONVALD_EXACT_MATH
    if (vectorMath)
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (levels + i, kronvald::exactmath::levelDb4 (_mm_loadu_ps (levels + i)));
   #else
    juce::ignoreUnused (vectorMath);
   #endif
    for (; i < n; ++i)
        levels[i] = dyn::levelDb (levels[i]);
}

// Wet gains, in place, from the envelopes of one chunk. Below the knee the gain is exactly 10, so
// exp10f is paid only where the curve bends.
void findGains (float* values, int n, bool vectorMath) noexcept
{
    namespace dyn = kronvald::dynamics;
    int i = 0;
   #if KRONVALD_EXACT_MATH
    if (vectorMath)
    {
        const auto select = [] (__m128 mask, __m128 a, __m128 b) {
            return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
        };
        const __m128 ten = _mm_set1_ps (10.0f);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 e = _mm_loadu_ps (values + i);
            const __m128 belowKnee = _mm_cmple_ps (e, _mm_set1_ps (-33.0f));
            if (_mm_movemask_ps (belowKnee) == 0xf)
            {
                _mm_storeu_ps (values + i, ten);
                continue;
            }
            // dyn::gainReductionDb and dyn::wetGain, operation for operation.
            const __m128 fromKnee = _mm_add_ps (e, _mm_set1_ps (33.0f));
            const __m128 knee = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (fromKnee, fromKnee), _mm_set1_ps (0.75f)), _mm_set1_ps (12.0f));
            const __m128 above = _mm_mul_ps (_mm_add_ps (e, _mm_set1_ps (30.0f)), _mm_set1_ps (0.75f));
            const __m128 reduction = select (_mm_cmplt_ps (e, _mm_set1_ps (-27.0f)), knee, above);
            const __m128 wet = _mm_mul_ps (kronvald::exactmath::exp10x4 (_mm_mul_ps (reduction, _mm_set1_ps (-0.05f))), ten);
            const __m128 gain = _mm_and_ps (_mm_cmplt_ps (reduction, _mm_set1_ps (100.0f)), wet);
            _mm_storeu_ps (values + i, select (belowKnee, ten, gain));
        }
    }
   #else
    juce::ignoreUnused (vectorMath);
   #endif
    for (; i < n; ++i)
    {
        const float e = values[i];
        values[i] = e <= -33.0f ? 10.0f : dyn::wetGain (dyn::gainReductionDb (e));
    }
}

// Runs the detector over one chunk and, when asked, fills in the wet gains. The envelope is a
// serial chain between two passes that have no dependency between samples.
template <int fixedChannels>
void detect (const float* const* in, int channels, int start, int n, bool vectorMath, Detector& detector, float* gains) noexcept
{
    float levels[chunkSize];
    findLevels<fixedChannels> (in, channels, start, n, vectorMath, levels);

    if (gains == nullptr)
    {
        for (int i = 0; i < n; ++i)
            detector.step (levels[i]);
        return;
    }
    for (int i = 0; i < n; ++i)
        gains[i] = detector.step (levels[i]);
    findGains (gains, n, vectorMath);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drywet", 0 },
                                                             "Dry/Wet",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.2f, 1.0f),
                                                             0.0f));
    return layout;
}
} // namespace

KronvaldAudioProcessor::KronvaldAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      drywet (apvts.getRawParameterValue ("drywet")),
      vectorMath (kronvald::exactmath::agreesWithTheCLibrary())
{
}

KronvaldAudioProcessor::~KronvaldAudioProcessor() = default;

void KronvaldAudioProcessor::setVectorMath (bool shouldUse) noexcept
{
    vectorMath = shouldUse && kronvald::exactmath::agreesWithTheCLibrary();
}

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
    Detector detector { envelopeDb, attackCoefficient, releaseCoefficient,
                        1.0f - attackCoefficient, 1.0f - releaseCoefficient };
    float gains[chunkSize];
    float mixes[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - start);
        const bool smoothing = mixSmoother.isSmoothing();
        const float target = mixSmoother.getTargetValue();
        // At a steady mix of exactly 0 the wet gain multiplies zero: skip computing it.
        const bool dryOnly = ! smoothing && juce::exactlyEqual (target, 0.0f);

        if (numInputs == 0)
        {
            for (int i = 0; i < n; ++i)
                detector.step (dyn::floorDb);
        }
        else if (numInputs == 1)
            detect<1> (channels, numInputs, start, n, vectorMath, detector, dryOnly ? nullptr : gains);
        else if (numInputs == 2)
            detect<2> (channels, numInputs, start, n, vectorMath, detector, dryOnly ? nullptr : gains);
        else
            detect<0> (channels, numInputs, start, n, vectorMath, detector, dryOnly ? nullptr : gains);

        if (smoothing)
        {
            for (int i = 0; i < n; ++i)
                mixes[i] = mixSmoother.getNextValue();
            for (int c = 0; c < numInputs; ++c)
            {
                float* x = channels[c] + start;
                for (int i = 0; i < n; ++i)
                    x[i] = dyn::mix (x[i], mixes[i], gains[i]);
            }
        }
        else if (dryOnly)
        {
            // With m = +-0 and a finite wet gain w >= 0, w * m is m itself.
            for (int c = 0; c < numInputs; ++c)
            {
                float* x = channels[c] + start;
                for (int i = 0; i < n; ++i)
                    x[i] = (x[i] * (1.0f - target)) + (target * x[i]);
            }
        }
        else
        {
            const float dry = 1.0f - target;
            for (int c = 0; c < numInputs; ++c)
            {
                float* x = channels[c] + start;
                for (int i = 0; i < n; ++i)
                    x[i] = (x[i] * dry) + ((gains[i] * target) * x[i]);
            }
        }
    }

    envelopeDb = detector.envelope;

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
    savedState.write (destData);
}

void KronvaldAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    savedState.read (data, sizeInBytes);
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
