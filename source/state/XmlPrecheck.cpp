// SPDX-License-Identifier: AGPL-3.0-or-later
#include "state/XmlPrecheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace kronvald::state
{
namespace
{
// What breaks the framework's reader (all found by fuzzing the saved block), and is refused:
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
//  - Elements nested deeper than the caller's bound. The reader takes each level by recursion, and
//    about 2,000 levels overflow a 512 KB thread stack.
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
bool markupIsPlainAndShallow (const unsigned char* text, int size, int maxDepth)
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

bool XmlPrecheck::isStrictUtf8 (const unsigned char* text, int size)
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

bool XmlPrecheck::isSafeToParse (const unsigned char* text, int size, int maxDepth)
{
    return isStrictUtf8 (text, size) && ! hasInstructionAfterTheStart (text, size) && referencesAreComplete (text, size)
        && markupIsPlainAndShallow (text, size, maxDepth);
}
} // namespace kronvald::state
