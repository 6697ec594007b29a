// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kronvald::render
{
/** A file the renderer writes that appears whole or not at all.

    The path is checked first: its folder must exist; a folder, a symbolic link to nothing or a
    read-only file is refused; a symbolic link is written through to its target; the name (a
    link's target's) must end in the given extension. A regular file is written beside the target
    and renamed over it once every byte is on the disk. A FIFO or a device, whatever its name, is
    written into once the file is complete, never replaced (renaming over one would put a regular
    file where the user's pipe or device was).

    Whatever ends the run leaves nothing behind. On Linux the file is written unnamed (O_TMPFILE)
    and linked in only to be renamed at once, so even SIGKILL leaves no trace; elsewhere, or where
    the folder's file system has no unnamed files, it is a hidden file beside the target, removed
    on the signals that end a process and can be caught. */
class OutputFile
{
public:
    OutputFile();
    ~OutputFile(); // discards a file not committed

    /** Whether @p target is written in place rather than replaced: something that exists and is
        neither a regular file nor a folder (a FIFO, a device such as standard output). */
    static bool writesInPlace (const juce::File& target);

    /** Checks @p requested and opens the place the file is written first. Error or empty. */
    juce::String open (const juce::File& requested, const juce::String& extension);

    /** Where the file is written; it keeps every failure until commit. Only after open succeeded. */
    juce::OutputStream& stream();

    /** Puts the finished file in place, unless any byte of it may be missing. Error or empty. */
    juce::String commit();

private:
    struct Pending;
    std::unique_ptr<Pending> pending;
    juce::File requested;
};
} // namespace kronvald::render
