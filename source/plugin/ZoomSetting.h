// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The editor's zoom as this user last chose it, kept in a small settings file of ours in the
    user's application-data folder and never in the plug-in's saved state: a project opened on
    another machine, or by another user, looks as that user likes it. Read when an editor opens and
    written only when the user picks a zoom, both on the message thread. */
class ZoomSetting final
{
public:
    ZoomSetting() = delete;

    /** The zooms offered, in percent; the first is the default. */
    static constexpr std::array<int, 3> choices { 100, 150, 200 };

    /** The zoom kept for this user, one of the choices: 100 when none is kept, or when the file
        holds something else or is not safe to read (the file is then left alone). */
    static int read();

    /** Keeps @p percent, one of the choices, for this user. A file that is not safe to read is
        set aside (".bad" appended) and a fresh one written. False if nothing could be written. */
    static bool write (int percent);

    /** The file: "KRONVALD/editor.settings" in the user's application-data folder (on Linux
        $XDG_CONFIG_HOME or ~/.config, on macOS ~/Library/Application Support, on Windows
        %APPDATA%), unless relocated. */
    static juce::File file();

    /** Points read and write at @p newFile for the rest of the process; a default-constructed
        File goes back to the user's own. Tests keep away from the user's file with it. */
    static void relocate (const juce::File& newFile);
};
