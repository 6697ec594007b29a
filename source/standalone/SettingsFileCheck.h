// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace kronvald::standalone
{
/** Looks at the Standalone's settings file before the framework reads it. The framework opens
    whatever the path names (a FIFO holds it up for ever) and reads the file's XML, and the XML of
    the audio setup kept inside it, by recursion without a bound (a file nested deep enough
    crashes it at every start); a file it cannot read it takes for no file at all, and writes the
    defaults over at exit. A file that is not a regular file, is far larger than a settings file
    could be, cannot be read or holds XML that is not safe to parse is renamed aside with ".bad"
    appended, so that the program starts with its defaults and the user keeps the file. */
class SettingsFileCheck final
{
public:
    SettingsFileCheck() = delete;

    enum class Outcome
    {
        fine,     // absent, or safe to read
        setAside, // renamed to the ".bad" name beside it
        stuck     // unsafe, and it could not be renamed
    };

    /** Checks @p file; for a file it sets aside, or cannot, writes one line to standard error. */
    static Outcome check (const juce::File& file);

    /** Why @p file must not be read, or an empty string if it may be (or is absent). */
    static juce::String problemWith (const juce::File& file);

    /** Fifty times what the file holds (a knob setting, an audio setup, a window position), and
        no more: the framework's reader takes an attribute in time that grows with the square of
        its length, and a megabyte of one holds up the start for minutes. */
    static constexpr juce::int64 maxBytes = 64 << 10;
};
} // namespace kronvald::standalone
