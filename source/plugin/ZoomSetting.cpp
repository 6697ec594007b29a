// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/ZoomSetting.h"

#include "state/SettingsFileCheck.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// Keeps the zoom percent in a small XML properties file. file() gives the relocated path when one
// is set, and otherwise a KRONVALD folder in the user's config folder. read() checks that file
// before parsing it and falls back to the first choice. write() turns away any percent not among
// the choices, sets aside a file that fails the check, and then saves at once.
constexpr auto key = "zoom";

// A function-local static, so a relocation lasts for the process; a default File means none is
// set.
juce::File& relocated()
{
    static juce::File file;
    return file;
}

juce::File userFolder()
{
   #if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
   #else
    // The framework's folder on Linux is always ~/.config; the desktop's own rule lets the user
    // move it with XDG_CONFIG_HOME, given as an absolute path.
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && juce::File::isAbsolutePath (config))
        return juce::File (config);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.millisecondsBeforeSaving = -1; // saved at once, by write
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}
} // namespace

juce::File ZoomSetting::file()
{
    if (relocated() != juce::File())
        return relocated();
    return userFolder().getChildFile ("KRONVALD").getChildFile ("editor.settings");
}

void ZoomSetting::relocate (const juce::File& newFile)
{
    relocated() = newFile;
}

int ZoomSetting::read()
{
    const auto f = file();
    if (! f.existsAsFile() || kronvald::state::SettingsFileCheck::problemWith (f).isNotEmpty())
        return choices.front();
    const juce::PropertiesFile settings (f, options());
    const auto kept = settings.getValue (key).trim();
    // Compared as text: a kept "150" matches, but "150.0" falls back to 100.
    const auto* found = std::find_if (choices.begin(), choices.end(), [&kept] (int choice) { return kept == juce::String (choice); });
    return found != choices.end() ? *found : choices.front();
}

bool ZoomSetting::write (int percent)
{
    if (std::find (choices.begin(), choices.end(), percent) == choices.end())
        return false;
    const auto f = file();
    // If the rename fails, nothing is written, so the file that failed the check is never
    // overwritten.
    if (kronvald::state::SettingsFileCheck::problemWith (f).isNotEmpty()
        && ! f.moveFileTo (f.getSiblingFile (f.getFileName() + ".bad")))
        return false;
    if (! f.getParentDirectory().createDirectory())
        return false;
    juce::PropertiesFile settings (f, options());
    settings.setValue (key, percent);
    // The result of save() is what write() reports to its caller.
    return settings.save();
}
