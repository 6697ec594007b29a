// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer's outputs appear whole or not at all: whatever stops a write before it is put in
// place, a failure or the process ended, the old file stays as it was and nothing is left beside
// it or in the temporary folder. OutputFile holds that for every caller; the renderer's tests show
// that the audio output and the snapshot each write through it.
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/resource.h>
 #include <sys/stat.h>
 #if JUCE_LINUX
  #include <sys/mount.h>
 #endif

namespace
{
using kronvald::render::OutputFile;

/** What @p folder holds, hidden files too: each name with what a regular file there says (a FIFO
    is not read, which would wait for a writer). */
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        struct stat info
        {
        };
        const bool regular = ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
        found.add (f.getFileName() + ": " + (regular ? f.loadFileAsString() : juce::String ("-")));
    }
    found.sort (false);
    return found;
}

enum class Ending
{
    committed,  // the control: the write is put in place
    abandoned,  // the caller fails (its input shrank, the engine refused) and lets the file go
    writeFails, // the disk full, as a file size limit with SIGXFSZ ignored makes it
    signal,     // the process ended by a signal while it writes
};

/** In a child of the test: writes 64 KiB to @p target through an OutputFile and ends as @p ending
    says. Exits 0 after a commit that succeeded, 3 after one that failed, 4 if the file could not
    be opened; or is ended by @p signal. */
[[noreturn]] void writeAndEnd (const juce::File& target, const juce::File& temporaries, Ending ending, int signal, rlim_t sizeLimit)
{
    ::setenv ("TMPDIR", temporaries.getFullPathName().toRawUTF8(), 1);
    const rlimit noCore { 0, 0 }; // a signal that leaves one would put it beside the test
    ::setrlimit (RLIMIT_CORE, &noCore);
    if (sizeLimit > 0)
    {
        const rlimit limit { sizeLimit, sizeLimit };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    // Each signal as a plain process has it, whatever the test runner was started with (nohup).
    std::signal (SIGXFSZ, ending == Ending::writeFails ? SIG_IGN : SIG_DFL);
    if (ending == Ending::signal && signal != SIGKILL)
        std::signal (signal, SIG_DFL);
    int exitCode = 0;
    {
        OutputFile output; // gone before the child exits, as in a caller that returns its failure
        if (output.open (target, target.getFileExtension().substring (1)).isNotEmpty())
            exitCode = 4;
        else
        {
            const std::vector<char> bytes (65536, 'x');
            output.stream().write (bytes.data(), bytes.size());
            if (ending == Ending::signal)
                std::raise (signal);
            if (ending == Ending::committed || ending == Ending::writeFails)
                exitCode = output.commit().isEmpty() ? 0 : 3;
        }
    }
    std::_Exit (exitCode);
}
} // namespace

TEST (OutputFile, WhateverStopsAWriteLeavesOnlyTheOldFile)
{
    GTEST_FLAG_SET (death_test_style, "fast"); // the child must write into this test's folder
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kronvald-output-file", "", false);
    ASSERT_TRUE (dir.createDirectory());
    struct Remove
    {
        juce::File at;
        ~Remove() { at.deleteRecursively(); }
    } remove { dir };
    const auto temporaries = dir.getChildFile ("tmp"); // where a FIFO's output is written first
    ASSERT_TRUE (temporaries.createDirectory());
    ASSERT_TRUE (dir.getChildFile ("existing.wav").replaceWithText ("keep me"));
    ASSERT_EQ (::mkfifo (dir.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    // A disk of its own with room for the old file and little more: Linux's tmpfs, mounted by root.
    const auto disk = dir.getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory());
#if JUCE_LINUX
    const bool mounted = ::mount ("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k") == 0;
    struct Unmount
    {
        juce::File at;
        bool mounted;
        ~Unmount()
        {
            if (mounted)
                ::umount2 (at.getFullPathName().toRawUTF8(), MNT_DETACH);
        }
    } unmount { disk, mounted };
#else
    const bool mounted = false;
#endif
    if (mounted)
    {
        ASSERT_TRUE (disk.getChildFile ("shot.png").replaceWithText ("keep me"));
    }

    struct Case
    {
        const char* what;
        const char* target;
        Ending ending;
        int signal;       // Ending::signal: the one raised; otherwise 0
        rlim_t sizeLimit; // the file size limit in bytes; 0: none
        int endedBy;      // the signal that ends the child; 0: it exits
        int exitCode;     // when it exits
    };
    const Case cases[] = {
        { "committed", "existing.wav", Ending::committed, 0, 0, 0, 0 },
        { "abandoned", "existing.wav", Ending::abandoned, 0, 0, 0, 0 },
        { "a write fails", "existing.wav", Ending::writeFails, 0, 16384, 0, 3 },
        { "a full disk", "disk/shot.png", Ending::writeFails, 0, 0, 0, 3 },
        { "the file size limit", "existing.wav", Ending::committed, 0, 16384, SIGXFSZ, 0 },
        { "SIGINT", "existing.wav", Ending::signal, SIGINT, 0, SIGINT, 0 },
        { "SIGTERM", "existing.wav", Ending::signal, SIGTERM, 0, SIGTERM, 0 },
        { "SIGHUP", "existing.wav", Ending::signal, SIGHUP, 0, SIGHUP, 0 },
        { "SIGPIPE", "existing.wav", Ending::signal, SIGPIPE, 0, SIGPIPE, 0 },
        { "SIGQUIT", "existing.wav", Ending::signal, SIGQUIT, 0, SIGQUIT, 0 },
        { "SIGUSR1", "existing.wav", Ending::signal, SIGUSR1, 0, SIGUSR1, 0 },
        { "SIGALRM", "existing.wav", Ending::signal, SIGALRM, 0, SIGALRM, 0 },
        { "SIGQUIT into a FIFO", "pipe.wav", Ending::signal, SIGQUIT, 0, SIGQUIT, 0 },
#if JUCE_LINUX
        // A signal that cannot be caught: only a file with no name leaves nothing.
        { "SIGKILL", "existing.wav", Ending::signal, SIGKILL, 0, SIGKILL, 0 },
        { "SIGKILL into a FIFO", "pipe.wav", Ending::signal, SIGKILL, 0, SIGKILL, 0 },
#endif
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = dir.getChildFile (c.target);
        if (c.target == juce::String ("disk/shot.png") && ! mounted)
        {
            std::printf ("[          ] %s: a small tmpfs is mounted by root on Linux alone, left out\n", c.what);
            continue;
        }
        const auto before = listing (dir), onDisk = listing (disk);
        if (c.endedBy != 0)
            EXPECT_EXIT (writeAndEnd (target, temporaries, c.ending, c.signal, c.sizeLimit), testing::KilledBySignal (c.endedBy), "");
        else
            EXPECT_EXIT (writeAndEnd (target, temporaries, c.ending, c.signal, c.sizeLimit), testing::ExitedWithCode (c.exitCode), "");

        if (c.ending == Ending::committed && c.endedBy == 0)
        {
            // The child wrote here: what the other rows find unchanged is not a folder it missed.
            EXPECT_EQ (target.getSize(), 65536);
            ASSERT_TRUE (target.replaceWithText ("keep me"));
        }
        else
        {
            EXPECT_EQ (listing (dir).joinIntoString ("\n"), before.joinIntoString ("\n")) << "the old file is kept and nothing is left beside it";
            EXPECT_EQ (listing (disk).joinIntoString ("\n"), onDisk.joinIntoString ("\n"));
        }
        EXPECT_EQ (temporaries.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing is left in the temporary folder";
    }
    EXPECT_EQ (dir.getChildFile ("existing.wav").loadFileAsString(), "keep me");
}

#endif
