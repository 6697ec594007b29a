// SPDX-License-Identifier: AGPL-3.0-or-later
#include "state/StateBlock.h"

#include "state/XmlPrecheck.h"

#include <algorithm>
#include <cmath>

namespace kronvald::state
{
namespace
{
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
juce::var readableValue (const juce::String& text, const juce::RangedAudioParameter& parameter)
{
    const juce::var value (withBoundedExponent (text));
    if (std::isnan (static_cast<double> (value)))
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    return value;
}

// The tree the parameter state takes: the root as the block names it and, for each parameter, the
// first child whose "id" names it, with that "id" and its "value". The framework reads nothing
// else, so nothing else is kept: a block padded with other children or attributes costs no more
// to keep and to save again than the block itself, and what is saved is what was read. Of two
// attributes with one name the first counts, as it does for the framework's reader (its writer
// would save the last). Each attribute is looked at a bounded number of times, so the time this
// takes grows with the block's size alone.
juce::ValueTree stateToKeep (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& apvts)
{
    juce::ValueTree state (xml.getTagName());
    for (const auto* element : xml.getChildIterator())
    {
        const auto& id = element->getStringAttribute ("id"); // empty where there is none: no parameter
        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr || state.getChildWithProperty ("id", id).isValid())
            continue;
        juce::ValueTree child (element->getTagName());
        child.setProperty ("id", id, nullptr);
        if (element->hasAttribute ("value"))
            child.setProperty ("value", readableValue (element->getStringAttribute ("value"), *parameter), nullptr);
        state.appendChild (child, nullptr);
    }
    return state;
}

// The block's own text is about a hundred bytes; text a thousand times longer than any block of
// ours could be is not read at all, so a damaged or hostile file cannot hold up the host for long.
constexpr int maxTextBytes = 1 << 20;
constexpr int maxDepth = 8; // the block's own tree is two levels deep: room to spare, none to recurse
} // namespace

StateBlock::StateBlock (juce::AudioProcessorValueTreeState& state) :
    apvts (state)
{
    const auto& parameters = apvts.processor.getParameters();
    numParameters = parameters.size();
    lastFinite = std::make_unique<std::atomic<float>[]> (static_cast<size_t> (numParameters));
    for (auto* parameter : parameters)
    {
        lastFinite[static_cast<size_t> (parameter->getParameterIndex())] = parameter->getValue();
        parameter->addListener (this);
    }
}

StateBlock::~StateBlock()
{
    for (auto* parameter : apvts.processor.getParameters())
        parameter->removeListener (this);
}

void StateBlock::parameterValueChanged (int parameterIndex, float)
{
    // The value as the parameter holds it, as the parameter state takes it too. Two threads may
    // change it and get here at once (the knob during the host's automation): each looks again
    // after storing, so that a value read first and stored last cannot stay when it is older.
    if (parameterIndex < 0 || parameterIndex >= numParameters)
        return;
    const auto& parameter = *apvts.processor.getParameters().getUnchecked (parameterIndex);
    auto& kept = lastFinite[static_cast<size_t> (parameterIndex)];
    for (float value = parameter.getValue(); std::isfinite (value);)
    {
        kept.store (value);
        const float now = parameter.getValue();
        if (juce::exactlyEqual (now, value))
            break;
        value = now;
    }
}

void StateBlock::write (juce::MemoryBlock& destination)
{
    juce::ValueTree state;
    if (const juce::ScopedLock lock (quietStateLock); quietState.isValid())
        state = quietState.createCopy();
    else
        state = apvts.copyState();

    // Each value is the parameter's own, written where the tree's differs from it as the
    // parameter state writes its own (a value read from a block is saved as it was written): a
    // quiet restore leaves the tree behind. A host may set a parameter to NaN, which would be
    // saved as "nan" and which no reader restores as the value it stood for; the last finite value
    // goes in its place.
    for (auto* each : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        if (parameter == nullptr)
            continue;
        auto child = state.getChildWithProperty ("id", parameter->paramID);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM", { { "id", parameter->paramID } });
            state.appendChild (child, nullptr);
        }
        float held = parameter->getValue();
        if (! std::isfinite (held))
            held = lastFinite[static_cast<size_t> (parameter->getParameterIndex())].load (std::memory_order_relaxed);
        const float value = parameter->convertFrom0to1 (held);
        if (! child.hasProperty ("value") || ! juce::approximatelyEqual (static_cast<float> (child.getProperty ("value")), value))
            child.setProperty ("value", value, nullptr);
    }
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool StateBlock::read (const void* data, int sizeInBytes, Restore how)
{
    if (! isSafeToRead (data, sizeInBytes))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return false;

    // Hosts and older projects may hand back the tree's tag in another case.
    if (! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    const auto state = stateToKeep (*xml, apvts);
    if (how == Restore::quiet)
        restoreQuietly (state);
    else
        apvts.replaceState (state);
    return true;
}

void StateBlock::restoreQuietly (const juce::ValueTree& state)
{
    // Each parameter ends where the parameter state would put it: the block's value, or the
    // default where the block has none, as the parameter holds it (clamped, on its steps).
    for (auto* each : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        if (parameter == nullptr)
            continue;
        const auto child = state.getChildWithProperty ("id", parameter->paramID);
        const float value = child.getProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()));
        parameter->setValue (parameter->convertTo0to1 (value));

        // The parameter state's copy, which the audio reads, follows at once; its tree follows at
        // the next change (the saved block never reads it).
        const float held = parameter->getValue();
        if (auto* raw = apvts.getRawParameterValue (parameter->paramID))
            raw->store (parameter->convertFrom0to1 (held));
        if (std::isfinite (held))
            lastFinite[static_cast<size_t> (parameter->getParameterIndex())].store (held, std::memory_order_relaxed);
    }
    const juce::ScopedLock lock (quietStateLock);
    quietState = state;
}

bool StateBlock::isSafeToRead (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return true;
    const auto* text = static_cast<const unsigned char*> (data) + 8;
    // The reader stops at a zero byte; the search for it stops just past the longest text taken.
    const auto* end = text + juce::jmin (sizeInBytes - 8, length, maxTextBytes + 1);
    const int size = static_cast<int> (std::find (text, end, 0) - text);
    return size <= maxTextBytes && XmlPrecheck::isSafeToParse (text, size, maxDepth);
}
} // namespace kronvald::state
