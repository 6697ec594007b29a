#include "PluginProcessor.h"

#include "plugin/PluginEditor.h"

#include <algorithm>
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
      drywet (apvts.getRawParameterValue ("drywet"))
{
}

KronvaldAudioProcessor::~KronvaldAudioProcessor() = default;

const juce::String KronvaldAudioProcessor::getName() const { return "KRONVALD"; }

void KronvaldAudioProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate, drywet->load (std::memory_order_relaxed));
}

void KronvaldAudioProcessor::releaseResources() {}

void KronvaldAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int bufferChannels = buffer.getNumChannels();
    const int numInputs = juce::jmin (getTotalNumInputChannels(), bufferChannels);
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), bufferChannels);
    const int numSamples = buffer.getNumSamples();

    if (numSamples > 0)
        for (int c = numInputs; c < numOutputs; ++c)
            buffer.clear (c, 0, numSamples);

    engine.process (buffer.getArrayOfWritePointers(), numInputs, numSamples, drywet->load (std::memory_order_relaxed));
    outputLevel.store (engine.outputLevel(), std::memory_order_relaxed);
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
