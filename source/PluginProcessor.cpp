#include "PluginProcessor.h"

#include "plugin/PluginEditor.h"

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

// The framework's number reader gathers an exponent in an int without a bound, so one of ten
// digits or more overflows it (undefined behaviour). Any exponent that long puts the number as far
// out of range as 999999999 does, so that is what the reader is given instead.
juce::String withBoundedExponent (const juce::String& text)
{
    auto s = text.toStdString();
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] != 'e' && s[i] != 'E')
            continue;
        size_t start = i + 1;
        if (start < s.size() && (s[start] == '+' || s[start] == '-'))
            ++start;
        size_t significant = start;
        while (significant < s.size() && s[significant] == '0')
            ++significant;
        size_t end = significant;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end;
        if (end - significant > 9)
            s.replace (start, end - start, "999999999");
    }
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

// The framework parses "nan" in a saved value as NaN and hands it on unchecked: the parameter
// then holds NaN, the host is told NaN, the next save writes "nan" again and every output sample
// is NaN. Only a damaged file carries such a value, so it restores the parameter's default, fully
// dry: that is what the framework already restores for a value that is missing or plain text, and
// it is the one setting that cannot make a damaged project louder than its input. Infinities need
// nothing: like any number out of range they are clamped to the nearer end.
void makeValuesReadable (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& apvts)
{
    // The framework matches parameters by the "id" of every child, whatever the child's type.
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter (child.getProperty ("id").toString());
        if (parameter == nullptr)
            continue;
        if (const auto& value = child.getProperty ("value"); value.isString())
            if (const auto bounded = withBoundedExponent (value.toString()); bounded != value.toString())
                child.setProperty ("value", bounded, nullptr);
        if (std::isnan (static_cast<double> (child.getProperty ("value"))))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }
}

// Of two attributes with one name the framework reads the first, but writes back the last: a block
// with a repeated attribute (not well-formed XML) would restore one value and save another. Only
// the first is kept, so what is saved is what was read.
void keepFirstOfRepeatedProperties (juce::ValueTree& tree)
{
    juce::NamedValueSet first;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); ! first.contains (name))
            first.set (name, tree.getProperty (name));
    if (first.size() == tree.getNumProperties())
        return;
    tree.removeAllProperties (nullptr);
    for (const auto& property : first)
        tree.setProperty (property.name, property.value, nullptr);
}

// The framework's XML reader trusts the text of a block, and some text that its own writer never
// produces breaks it (all found by fuzzing), so blocks carrying such text are refused like every
// other damaged block:
//  - Bytes that are not UTF-8 (the writer produces ASCII). A lead byte steps the reader over
//    whatever follows, a tag's "<" or the terminating zero alike, and past the zero it reads
//    beyond its buffer. The framework's own validity check lets such sequences through, hence
//    the strict check here.
//  - A processing instruction ("<?...?>") other than the declaration at the very start. Inside an
//    element and followed by text, the reader skips it to find the text, steps back before it to
//    read the text, and loops for ever.
//  - An "&" that does not open a complete reference ("&name;", "&#digits;", "&#xdigits;"). A
//    hexadecimal one cut off by the end of the text steps the reader past the terminating zero.
bool isStrictUtf8 (const unsigned char* text, int size)
{
    constexpr unsigned smallestCode[] = { 0, 0x80, 0x800, 0x10000 }; // by continuation bytes: no overlong forms
    for (int i = 0; i < size;)
    {
        const unsigned lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead < 0xc2 || lead > 0xf4)
            return false;

        const int extra = lead >= 0xf0 ? 3 : (lead >= 0xe0 ? 2 : 1);
        if (extra >= size - i)
            return false;
        unsigned code = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (text[i + k] & 0x3fu);
        }
        if (code < smallestCode[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

bool hasInstructionAfterTheStart (const unsigned char* text, int size)
{
    for (int i = 1; i + 1 < size; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return true;
    return false;
}

bool referencesAreComplete (const unsigned char* text, int size)
{
    for (int i = 0; i < size; ++i)
    {
        if (text[i] != '&')
            continue;
        int j = i + 1;
        if (j < size && text[j] == '#')
            if (++j < size && (text[j] == 'x' || text[j] == 'X'))
                ++j;
        const int nameStart = j;
        while (j < size && juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (text[j])))
            ++j;
        if (j == nameStart || j == size || text[j] != ';')
            return false;
    }
    return true;
}

/** Whether the text that getXmlFromBinary would take from the block, if it takes any, is safe to
    hand to the reader. */
bool isSafeToRead (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return true;
    const auto* text = static_cast<const unsigned char*> (data) + 8;
    const auto* end = text + juce::jmin (sizeInBytes - 8, length);
    const int size = static_cast<int> (std::find (text, end, 0) - text); // the reader stops at a zero byte
    return isStrictUtf8 (text, size) && ! hasInstructionAfterTheStart (text, size)
        && referencesAreComplete (text, size);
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
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KronvaldAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isSafeToRead (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Hosts and older projects may hand back the tree's tag in another case.
    if (! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (state);
    for (auto child : state)
        keepFirstOfRepeatedProperties (child);
    makeValuesReadable (state, apvts);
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
