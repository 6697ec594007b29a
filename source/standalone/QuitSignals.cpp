// SPDX-License-Identifier: AGPL-3.0-or-later
#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace kronvald::standalone
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr int caught[] = { SIGINT, SIGTERM, SIGHUP };

// Read by the handler, so a plain int set before the handlers are installed: sigaction orders it.
volatile sig_atomic_t writeEnd = -1;

extern "C" void onCaughtSignal (int)
{
    // write() is async-signal-safe; a full pipe already holds a wake-up, so a failed write loses
    // nothing. errno is the interrupted code's.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write (writeEnd, &byte, 1);
    errno = savedErrno;
}

bool setFlags (int fd)
{
    return fcntl (fd, F_SETFD, FD_CLOEXEC) == 0 && fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK) == 0;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) :
    onSignal (std::move (callback))
{
    int ends[2] = { -1, -1 };
    if (pipe (ends) != 0)
        return;
    if (! setFlags (ends[0]) || ! setFlags (ends[1]))
    {
        close (ends[0]);
        close (ends[1]);
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd) {
        char bytes[64];
        while (read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
        if (onSignal)
            onSignal();
    });

    // This replaces the framework's own SIGINT handler, which quits without saving anything.
    struct sigaction action {};
    action.sa_handler = onCaughtSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : caught)
        sigaction (signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;
    // From here the program is ending of its own accord, saving as it goes: a signal now, a
    // second Ctrl-C or a service manager's repeated SIGTERM, could only cut the saving short, so
    // it is ignored rather than given back its default action. The handler stops writing before
    // the pipe closes, so that it never writes into a file that reuses the descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset (&action.sa_mask);
    for (const int signal : caught)
        sigaction (signal, &action, nullptr);
    const int ownWriteEnd = writeEnd;
    writeEnd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    close (readEnd);
    close (ownWriteEnd);
}
#else
QuitSignals::QuitSignals (std::function<void()> callback) :
    onSignal (std::move (callback))
{
}

QuitSignals::~QuitSignals() = default;
#endif
} // namespace kronvald::standalone
