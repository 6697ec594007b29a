// SPDX-License-Identifier: AGPL-3.0-or-later
#include "state/StateBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
//  - A document type declaration, or any "<!" markup but comments and CDATA sections. The reader
//    expands the entities a declaration defines by recursion without a bound, so an entity that
//    names itself overflows the stack.
//  - Elements nested deeper than maxDepth. The reader takes each level by recursion, and about
//    2,000 levels overflow a 512 KB thread stack.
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

constexpr int maxDepth = 8; // the block's own tree is two levels deep

// The block's own text is about a hundred bytes; text a thousand times longer than any block of
// ours could be is not read at all, so a damaged or hostile file cannot hold up the host for long.
constexpr int maxTextBytes = 1 << 20;

bool startsWith (const unsigned char* text, int size, int at, const char* prefix)
{
    for (int k = 0; prefix[k] != 0; ++k)
        if (at + k >= size || text[at + k] != static_cast<unsigned char> (prefix[k]))
            return false;
    return true;
}

// Index just past the first occurrence of @p terminator at or after @p from, or @p size.
int skipPast (const unsigned char* text, int size, int from, const char* terminator)
{
    for (int i = from; i < size; ++i)
        if (startsWith (text, size, i, terminator))
            return i + static_cast<int> (std::strlen (terminator));
    return size;
}

// Walks the markup as the reader would and counts every "<" that could open an element, so the
// count never falls below the reader's depth. A "<" inside a tag is refused rather than
// interpreted: it is not XML, and where the reader gives up on a tag it reads on as text and
// would take that "<" as an element the count did not see.
bool markupIsPlainAndShallow (const unsigned char* text, int size)
{
    int depth = 0;
    for (int i = 0; i < size;)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWith (text, size, i, "<!--"))
            i = skipPast (text, size, i + 4, "-->");
        else if (startsWith (text, size, i, "<![CDATA["))
            i = skipPast (text, size, i + 9, "]]>");
        else if (startsWith (text, size, i, "<!"))
            return false;
        else if (startsWith (text, size, i, "<?"))
            i = skipPast (text, size, i + 2, "?>"); // only the declaration at the start gets here
        else if (startsWith (text, size, i, "</"))
        {
            depth = std::max (0, depth - 1);
            i = skipPast (text, size, i + 2, ">");
        }
        else
        {
            if (++depth > maxDepth)
                return false;
            for (++i; i < size && text[i] != '>'; ++i)
            {
                if (text[i] == '<')
                    return false;
                if (text[i] == '/' && i + 1 < size && text[i + 1] == '>')
                {
                    --depth;
                    ++i;
                    break;
                }
                if (text[i] == '"' || text[i] == '\'')
                {
                    const auto quote = text[i];
                    for (++i; i < size && text[i] != quote; ++i)
                        if (text[i] == '<')
                            return false;
                }
            }
            ++i;
        }
    }
    return true;
}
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
    // The value as the parameter holds it, as the parameter state takes it too.
    if (parameterIndex < 0 || parameterIndex >= numParameters)
        return;
    if (const float value = apvts.processor.getParameters().getUnchecked (parameterIndex)->getValue(); std::isfinite (value))
        lastFinite[static_cast<size_t> (parameterIndex)].store (value, std::memory_order_relaxed);
}

void StateBlock::write (juce::MemoryBlock& destination)
{
    // A host may set a parameter to NaN; the framework would save it as "nan", which no reader
    // restores as the value it stood for. The last finite value goes in its place.
    auto state = apvts.copyState();
    for (auto child : state)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (child.getProperty ("id").toString()));
        if (parameter == nullptr || std::isfinite (static_cast<double> (child.getProperty ("value"))))
            continue;
        const float last = lastFinite[static_cast<size_t> (parameter->getParameterIndex())].load (std::memory_order_relaxed);
        child.setProperty ("value", parameter->convertFrom0to1 (last), nullptr);
    }
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void StateBlock::read (const void* data, int sizeInBytes)
{
    if (! isSafeToRead (data, sizeInBytes))
        return;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Hosts and older projects may hand back the tree's tag in another case.
    if (! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    apvts.replaceState (stateToKeep (*xml, apvts));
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
    return size <= maxTextBytes && isStrictUtf8 (text, size) && ! hasInstructionAfterTheStart (text, size)
        && referencesAreComplete (text, size) && markupIsPlainAndShallow (text, size);
}
} // namespace kronvald::state
