// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace kronvald::state
{
/** A cheap scan of XML text that the framework's reader is about to be handed from a source we do
    not trust (a host's saved block, a settings file on disk). The reader trusts its text, and some
    text that the framework's own writer never produces makes it read past its buffer, loop for
    ever or recurse until the stack overflows; this refuses such text before the reader sees it.
    Each byte is looked at a bounded number of times. */
class XmlPrecheck final
{
public:
    XmlPrecheck() = delete;

    /** Whether the @p size bytes at @p text (no terminating zero needed) are safe to parse with
        elements nested at most @p maxDepth deep. */
    static bool isSafeToParse (const unsigned char* text, int size, int maxDepth);

    /** Whether the @p size bytes at @p text are well-formed UTF-8: every sequence complete and in
        its shortest form, no surrogate, nothing past U+10FFFF. The framework's own check lets a
        lead byte take any bytes after it ("caf\xe9" passes it). */
    static bool isStrictUtf8 (const unsigned char* text, int size);
};
} // namespace kronvald::state
