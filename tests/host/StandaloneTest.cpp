// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Standalone program driven from outside, as users and the system drive it: its knob
// turned with the mouse wheel, ended by the close button or by a signal, started over a damaged
// settings file, and left running while the JACK server behind it restarts. It runs under
// xvfb-run; the settings live in a scratch home of each run's own.
//   kronvald-standalone-test PROGRAM [gtest options]
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "X11Support.h"
#include "plugin/ParameterIds.h"
#include "support/Process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef KRONVALD_JACKD
 #include "JackServer.h"
 #include <jack/jack.h>
#endif

namespace
{
using kronvald::testing::Exit;
using kronvald::testing::Launch;
using kronvald::testing::Process;
using kronvald::testing::Stream;

std::string program;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** A home folder of its own, removed with everything in it. */
class ScratchHome
{
public:
    ScratchHome() :
        folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kronvald-standalone-" + juce::String (getpid()), ""))
    {
        folder.getChildFile (".config").createDirectory();
    }
    ~ScratchHome() { folder.deleteRecursively(); }

    juce::File settings() const { return folder.getChildFile (".config/KRONVALD.settings"); }
    juce::File setAside() const { return folder.getChildFile (".config/KRONVALD.settings.bad"); }

    const juce::File folder;
};

/** Root reads and writes whatever the modes say. To see what a user sees, a test run as root
    runs the program as nobody, in a scratch home handed to nobody, with a copy of the display's
    key that nobody may read; run as anyone else, it runs the program as itself. */
struct Account
{
    /** When root: @p args changed to start the program as nobody, @p env given the copied key. */
    static void becomeNobody (const ScratchHome& home, std::vector<std::string>& args, std::vector<std::string>& env)
    {
        const auto* nobody = getpwnam ("nobody");
        if (geteuid() != 0 || nobody == nullptr)
            return;
        const auto uid = std::to_string (nobody->pw_uid), gid = std::to_string (nobody->pw_gid);
        args.insert (args.begin(), { "/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups", "--" });
        if (const char* key = std::getenv ("XAUTHORITY"))
        {
            const auto copy = home.folder.getChildFile (".Xauthority");
            juce::File (key).copyFileTo (copy);
            std::erase_if (env, [] (const std::string& e) { return e.rfind ("XAUTHORITY=", 0) == 0; });
            env.push_back ("XAUTHORITY=" + copy.getFullPathName().toStdString());
        }
        std::error_code error;
        [[maybe_unused]] const auto own = lchown (home.folder.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid);
        for (const auto& entry : std::filesystem::recursive_directory_iterator (home.folder.getFullPathName().toStdString(), error))
            [[maybe_unused]] const auto owned = lchown (entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
    }
};

/** The program, started with HOME in the scratch home and its standard error kept in a file;
    @p asAUser: with a user's rights (see Account), for tests of what the user may not read or write. */
class Standalone
{
public:
    explicit Standalone (const ScratchHome& home, bool asAUser = false) :
        errorFile (home.folder.getChildFile ("stderr.txt")),
        process (start (home, asAUser, errorFile)),
        pid (process.id())
    {
    }

    /** Its window once it is shown, or 0 if none is within @p seconds (or the program ended). */
    unsigned long waitForWindow (int seconds = 20)
    {
        for (int i = 0; pid > 0 && i < seconds * 20 && ! hasEnded(); ++i)
        {
            if (const auto window = windowOfProcess (pid); window != 0)
            {
                // Events sent in the first moments after the window appears are at times lost on
                // a loaded machine; two seconds on, none ever was.
                sleepMs (2000);
                return window;
            }
            sleepMs (50);
        }
        return 0;
    }

    /** How the program ended, waiting at most @p seconds; nothing if it still runs. */
    std::optional<Exit> waitForExit (int seconds = 10)
    {
        for (int i = 0; i < seconds * 20 && ! process.hasEnded(); ++i)
            sleepMs (50);
        if (! process.hasEnded())
            return std::nullopt;
        return process.wait();
    }

    std::string errors() const { return errorFile.loadFileAsString().toStdString(); }

private:
    bool hasEnded() { return process.hasEnded(); }

    static Process start (const ScratchHome& home, bool asAUser, const juce::File& errorFile)
    {
        Launch launch;
        launch.args = { program };
        launch.env = { "HOME=" + home.folder.getFullPathName().toStdString() };
        if (asAUser)
            Account::becomeNobody (home, launch.args, launch.env);
        launch.output = Stream::inherit;
        launch.errors = Stream::file;
        launch.errorFile = errorFile.getFullPathName().toStdString();
        return Process (launch);
    }

    juce::File errorFile;
    Process process;

public:
    const pid_t pid;
};

std::string describe (const std::optional<Exit>& status)
{
    if (! status)
        return "still running";
    if (status->signal != 0)
        return std::string ("killed by ") + strsignal (status->signal);
    return "exit " + std::to_string (status->code);
}

bool exitedCleanly (const std::optional<Exit>& status) { return status && status->code == 0; }

/** Turns the knob up by @p notches of the mouse wheel, one every 60 ms (the slider takes one
    wheel event per time stamp). The knob sits at the centre of the editor's width, 221 pixels
    above the bottom of the window, which the editor fills. */
void turnKnobUp (unsigned long window, int notches)
{
    const auto [width, height] = windowSize (window);
    static unsigned long time = 1000;
    for (int i = 0; i < notches; ++i)
    {
        sendWheelNotch (window, width / 2, height - 221, true, time += 60);
        sleepMs (60);
    }
    sleepMs (300);
}

/** The knob's setting (0 to 100) the settings file holds, if it holds one. */
std::optional<double> savedMix (const juce::File& settings)
{
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return {};
    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
    {
        juce::MemoryBlock block;
        if (value->getStringAttribute ("name") != "filterState" || ! block.fromBase64Encoding (value->getStringAttribute ("val"))
            || block.getSize() <= 8)
            continue;
        // The framework's binary form of the state: a magic number, the text's length, the text.
        const auto state = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 8));
        if (state == nullptr)
            return {};
        if (const auto* parameter = state->getChildByAttribute ("id", kronvald::ids::drywet))
            return parameter->getDoubleAttribute ("value");
    }
    return {};
}

/** Ends the program by its close button; false if it does not end cleanly within ten seconds.
    The request is sent again each second, in case the first one came too early (as above). */
bool closeAndWait (Standalone& app, unsigned long window)
{
    std::optional<Exit> status;
    for (int i = 0; i < 10 && ! status; ++i)
    {
        sendCloseRequest (window);
        status = app.waitForExit (1);
    }
    EXPECT_TRUE (exitedCleanly (status)) << describe (status) << "; stderr: " << app.errors();
    return exitedCleanly (status);
}

TEST (StandaloneQuit, EveryWayOfEndingItKeepsTheKnobSetting)
{
    struct Ending
    {
        const char* name;
        int signal; // 0: the close button
    };
    std::optional<double> byCloseButton;
    for (const auto& ending : { Ending { "the close button", 0 }, Ending { "SIGINT", SIGINT }, Ending { "SIGTERM", SIGTERM },
                                Ending { "SIGHUP", SIGHUP } })
    {
        SCOPED_TRACE (ending.name);
        ScratchHome home;
        Standalone app (home);
        const auto window = app.waitForWindow();
        ASSERT_NE (window, 0u) << "no window: " << app.errors();
        turnKnobUp (window, 5);

        if (ending.signal == 0)
        {
            closeAndWait (app, window);
        }
        else
        {
            kill (app.pid, ending.signal);
            const auto status = app.waitForExit();
            EXPECT_TRUE (exitedCleanly (status)) << describe (status) << "; stderr: " << app.errors();
        }

        const auto mix = savedMix (home.settings());
        if (! mix)
        {
            ADD_FAILURE() << "no knob setting saved: " << home.settings().loadFileAsString();
            continue;
        }
        EXPECT_GT (*mix, 5.0) << "the knob's turn was not saved";
        if (ending.signal == 0)
            byCloseButton = mix;
        else
            EXPECT_EQ (mix, byCloseButton);
    }
}
/** Counts the times the settings file is put in place from the moment it is made: the framework
    writes a temporary file beside it and renames that over it. */
class SettingsWrites
{
public:
    explicit SettingsWrites (const ScratchHome& home) :
        fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)),
        name (home.settings().getFileName().toStdString())
    {
        if (fd >= 0)
            inotify_add_watch (fd, home.settings().getParentDirectory().getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SettingsWrites()
    {
        if (fd >= 0)
            close (fd);
    }

    /** How many times it was written, or -1 if it cannot be watched. */
    int count()
    {
        if (fd < 0)
            return -1;
        alignas (inotify_event) char buffer[4096];
        for (ssize_t length; (length = read (fd, buffer, sizeof (buffer))) > 0;)
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0 && event->name == name)
                    ++writes;
                at += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
            }
        return writes;
    }

private:
    const int fd;
    const std::string name;
    int writes = 0;
};

/** The names in the settings' folder other than the settings file: what a write cut short leaves. */
std::vector<std::string> strayFiles (const ScratchHome& home)
{
    std::vector<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator (home.settings().getParentDirectory(), false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile() != home.settings())
            names.push_back (entry.getFile().getFileName().toStdString());
    return names;
}

TEST (StandaloneQuit, FurtherSignalsWhileItEndsAreTakenInAndItSavesOnce)
{
    struct Burst
    {
        const char* name;
        std::vector<int> signals;
        int gapMs;
    };
    std::vector<int> terms (50, SIGTERM), mixed;
    for (int i = 0; i < 50; ++i)
        mixed.push_back (i % 2 == 0 ? SIGINT : SIGHUP);
    const Burst bursts[] = {
        { "two SIGTERMs back to back", { SIGTERM, SIGTERM }, 0 },
        { "SIGINT then SIGTERM back to back", { SIGINT, SIGTERM }, 0 },
        { "50 SIGTERMs 5 ms apart", terms, 5 },
        { "50 SIGINTs and SIGHUPs in turn, 2 ms apart", mixed, 2 },
    };
    for (const auto& burst : bursts)
    {
        SCOPED_TRACE (burst.name);
        ScratchHome home;
        SettingsWrites writes (home);
        ASSERT_GE (writes.count(), 0) << "cannot watch " << home.settings().getParentDirectory().getFullPathName();
        Standalone app (home);
        const auto window = app.waitForWindow();
        ASSERT_NE (window, 0u) << "no window: " << app.errors();
        turnKnobUp (window, 5);

        for (const int signal : burst.signals)
        {
            kill (app.pid, signal); // once it has ended, to a process not yet waited for: harmless
            if (burst.gapMs > 0)
                sleepMs (burst.gapMs);
        }
        const auto status = app.waitForExit();
        EXPECT_TRUE (exitedCleanly (status)) << describe (status) << "; stderr: " << app.errors();
        EXPECT_EQ (writes.count(), 1) << "the settings were not written exactly once";
        const auto mix = savedMix (home.settings());
        EXPECT_TRUE (mix && *mix > 5.0) << "the knob's turn was not saved: " << home.settings().loadFileAsString();
        EXPECT_EQ (strayFiles (home), std::vector<std::string>{}) << "left beside the settings";
    }
}

std::string repeated (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * static_cast<size_t> (times));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST (StandaloneSettings, AFileItMustNotReadIsSetAsideAndItStartsWithDefaults)
{
    const auto nested = [] (int levels) { return "<PROPERTIES>" + repeated ("<a>", levels) + repeated ("</a>", levels) + "</PROPERTIES>"; };
    const auto write = [] (std::string text) { return [text] (const juce::File& f) { return f.replaceWithText (text); }; };
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        bool asAUser = false;
    };
    const Case cases[] = {
        { "elements nested 100,000 deep", write (nested (100000)) },
        // Small enough to be read, so that the depth itself must be caught.
        { "elements nested 3,000 deep", write (nested (3000)) },
        { "an audio setup nested 3,000 deep inside its value",
          write ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + repeated ("&lt;a&gt;", 3000) + "\"/></PROPERTIES>") },
        { "a FIFO", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; } },
        // Well formed, but its user may not read it: taken for no file, it was written over at exit.
        { "a file its user may not read (mode 000)",
          [] (const juce::File& f) {
              return f.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?><PROPERTIES><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>)")
                     && chmod (f.getFullPathName().toRawUTF8(), 0) == 0;
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchHome home;
        ASSERT_TRUE (c.make (home.settings()));
        struct stat before {};
        ASSERT_EQ (lstat (home.settings().getFullPathName().toRawUTF8(), &before), 0);

        Standalone app (home, c.asAUser);
        const auto window = app.waitForWindow();
        if (window == 0)
        {
            ADD_FAILURE() << "no window within 20 s: " << describe (app.waitForExit (0)) << "; stderr: " << app.errors();
            continue;
        }
        EXPECT_NE (app.errors().find ("settings file " + home.settings().getFullPathName().toStdString()), std::string::npos)
            << "nothing said on stderr: " << app.errors();
        // The same file, renamed and untouched: its inode, type, mode and size.
        struct stat aside {};
        EXPECT_TRUE (lstat (home.setAside().getFullPathName().toRawUTF8(), &aside) == 0 && aside.st_ino == before.st_ino
                     && aside.st_mode == before.st_mode && aside.st_size == before.st_size)
            << "the file was not kept aside, as it was, as " << home.setAside().getFullPathName();

        if (closeAndWait (app, window))
        {
            EXPECT_EQ (savedMix (home.settings()), std::optional<double> (0.0)) << "not the defaults, saved anew";
        }
    }
}

TEST (StandaloneSettings, ASaveThatFailsSaysWhereAndWhy)
{
    struct Case
    {
        const char* name;
        std::function<bool (const ScratchHome&)> make;
        const char* reason;
    };
    const auto config = [] (const ScratchHome& home) { return home.settings().getParentDirectory(); };
    const Case cases[] = {
        { "~/.config read-only", [&] (const ScratchHome& home) { return chmod (config (home).getFullPathName().toRawUTF8(), 0555) == 0; },
          "Permission denied" },
        { "~/.config a file",
          [&] (const ScratchHome& home) { return config (home).deleteRecursively() && config (home).replaceWithText ("not a folder"); },
          "is a file, not a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchHome home;
        ASSERT_TRUE (c.make (home));
        Standalone app (home, true);
        const auto window = app.waitForWindow();
        ASSERT_NE (window, 0u) << "no window: " << app.errors();
        turnKnobUp (window, 5);
        closeAndWait (app, window);

        const auto errors = app.errors();
        const auto said = errors.find ("the settings cannot be saved to " + home.settings().getFullPathName().toStdString() + " (");
        EXPECT_TRUE (said != std::string::npos && errors.substr (said, errors.find ('\n', said) - said).find (c.reason) != std::string::npos)
            << "no line with the path and '" << c.reason << "'; stderr: " << errors;
        chmod (config (home).getFullPathName().toRawUTF8(), 0755); // for the scratch home's removal by a user
    }
}

TEST (StandaloneSettings, ItReadsBackTheFileItWrote)
{
    ScratchHome home;
    std::optional<double> saved;
    {
        Standalone app (home);
        const auto window = app.waitForWindow();
        ASSERT_NE (window, 0u) << app.errors();
        turnKnobUp (window, 5);
        ASSERT_TRUE (closeAndWait (app, window));
        saved = savedMix (home.settings());
        ASSERT_TRUE (saved && *saved > 5.0);
    }
    Standalone app (home);
    const auto window = app.waitForWindow();
    ASSERT_NE (window, 0u) << app.errors();
    ASSERT_TRUE (closeAndWait (app, window));
    EXPECT_EQ (savedMix (home.settings()), saved);
    EXPECT_FALSE (home.setAside().exists());
    EXPECT_EQ (app.errors().find ("settings file"), std::string::npos) << app.errors();
}
#ifdef KRONVALD_JACKD
bool waitUntil (const std::function<bool()>& condition, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i, sleepMs (100))
        if (condition())
            return true;
    return false;
}

/** Whether the Standalone is a client of the JACK server with its first output connected to the
    system's playback: JUCE connects it right after activating the client, and a server refuses
    connections to the ports of a client that is not active. */
bool playsIntoTheSystem()
{
    jack_status_t status {};
    auto* probe = jack_client_open ("kronvald-watch", JackNoStartServer, &status);
    if (probe == nullptr)
        return false;
    bool connected = false;
    if (auto* port = jack_port_by_name (probe, "KRONVALD:out_1"))
        if (const char** names = jack_port_get_all_connections (probe, port))
        {
            for (auto** n = names; *n != nullptr; ++n)
                connected = connected || std::string (*n) == "system:playback_1";
            jack_free (names);
        }
    jack_client_close (probe);
    return connected;
}

TEST (StandaloneJack, ReturnsToTheServerAfterItRestarts)
{
    constexpr int rate = 48000;
    auto server = std::make_unique<JackServer> (rate);
    ASSERT_TRUE (server->waitUntilRunning()) << "jackd did not start";

    // The settings as the program saves them once the user has picked JACK.
    ScratchHome home;
    ASSERT_TRUE (home.settings().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                  "  <VALUE name=\"audioSetup\">\n"
                                                  "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>\n"
                                                  "  </VALUE>\n</PROPERTIES>\n"));
    Standalone app (home);
    const auto window = app.waitForWindow();
    ASSERT_NE (window, 0u) << app.errors();
    ASSERT_TRUE (waitUntil (playsIntoTheSystem, 10)) << "it never joined the server: " << app.errors();

    server = nullptr;
    server = std::make_unique<JackServer> (rate);
    ASSERT_TRUE (server->waitUntilRunning()) << "jackd did not start again";
    EXPECT_TRUE (waitUntil (playsIntoTheSystem, 15)) << "it did not return to the restarted server";
    EXPECT_FALSE (home.setAside().exists());

    closeAndWait (app, window);
}
#endif
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc != 2)
    {
        std::cerr << "usage: kronvald-standalone-test PROGRAM [gtest options]\n";
        return 2;
    }
    program = argv[1];
    installXlibHandlers(); // a request to a window that has just gone is an error, and not fatal
    holdWindowManagerAtoms();
    return RUN_ALL_TESTS();
}
