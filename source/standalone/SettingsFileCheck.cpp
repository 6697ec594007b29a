// SPDX-License-Identifier: AGPL-3.0-or-later
#include "standalone/SettingsFileCheck.h"

#include "state/XmlPrecheck.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace kronvald::standalone
{
namespace
{
// The settings tree is four levels deep at most (file, value, audio setup, MIDI input).
constexpr int maxDepth = 8;

bool isSafeXml (const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    return state::XmlPrecheck::isSafeToParse (reinterpret_cast<const unsigned char*> (utf8), static_cast<int> (text.getNumBytesAsUTF8()), maxDepth);
}
} // namespace

juce::String SettingsFileCheck::problemWith (const juce::File& file)
{
    // By its status first: opening a FIFO to look inside would wait for a writer.
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());
    const auto status = std::filesystem::status (path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (error || status.type() != std::filesystem::file_type::regular)
        return "is not a regular file";
    const auto size = std::filesystem::file_size (path, error);
    if (error || size > static_cast<std::uintmax_t> (maxBytes))
        return "is larger than a settings file can be";

    // A file the user cannot read (its mode, or a failing disk) would be taken as no settings
    // at all, and replaced by the defaults at exit.
    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;
    if (! in.failedToOpen())
        in.readIntoMemoryBlock (bytes);
    if (in.getStatus().failed())
        return "cannot be read (" + in.getStatus().getErrorMessage() + ")";
    const auto* text = static_cast<const unsigned char*> (bytes.getData());
    const int length = static_cast<int> (bytes.getSize());

    // The framework also reads a binary form (a magic number, then values) that this program
    // never writes; its values would reach the XML reader unchecked, so only text is taken.
    int first = 0;
    while (first < length && juce::CharacterFunctions::isWhitespace (static_cast<char> (text[first])))
        ++first;
    if (first < length && text[first] != '<')
        return "is not the XML this program writes";
    if (std::find (text, text + length, 0) != text + length || ! state::XmlPrecheck::isSafeToParse (text, length, maxDepth))
        return "holds XML that is damaged or nested too deep to read";

    // A value can hold XML of its own, escaped in its attribute, which is parsed when it is used.
    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), length)))
        for (const auto* value : xml->getChildIterator())
            for (int i = 0; i < value->getNumAttributes(); ++i)
                if (const auto& attribute = value->getAttributeValue (i); attribute.containsChar ('<') && ! isSafeXml (attribute))
                    return "holds a value whose XML is damaged or nested too deep to read";
    return {};
}

SettingsFileCheck::Outcome SettingsFileCheck::check (const juce::File& file)
{
    const auto problem = problemWith (file);
    if (problem.isEmpty())
        return Outcome::fine;

    // The file itself, not what a symbolic link points to, is renamed, replacing an older ".bad".
    const auto aside = file.getFullPathName() + ".bad";
    std::error_code error;
    std::filesystem::rename (file.getFullPathName().toStdString(), aside.toStdString(), error);
    if (error)
    {
        std::cerr << "kronvald: the settings file " << file.getFullPathName() << " " << problem
                  << ", and it cannot be moved aside (" << error.message() << "): move it away and start again\n";
        return Outcome::stuck;
    }
    std::cerr << "kronvald: the settings file " << file.getFullPathName() << " " << problem << "; it is kept as " << aside
              << " and the program starts with its default settings\n";
    return Outcome::setAside;
}
} // namespace kronvald::standalone
