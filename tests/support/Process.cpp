// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child programs with posix_spawnp and then reads, waits for and signals them. The
// constructor turns a Launch into spawn file actions and attributes, builds argv and envp and
// spawns the child. Captured streams go through pipes whose read ends the Process keeps. wait()
// drains those pipes through readAvailable until both reach end of file, then polls hasEnded() for
// the exit status. Past the deadline it kills and reaps the child. The destructor kills and reaps
// a child that still runs. run() bundles construction and wait().
extern char** environ;

namespace kronvald::testing
{
namespace
{
/** The variable's name in a "NAME=value" entry. */
std::string nameOf (const std::string& entry) { return entry.substr (0, entry.find ('=')); }

// Keeps the caller's entries unless cleanEnvironment is set, and drops any entry whose name
// launch.env sets. It then appends launch.env. For example, caller PATH=/bin and HOME=/h with env
// {"PATH=/x"} gives HOME=/h then PATH=/x.
std::vector<std::string> environmentFor (const Launch& launch)
{
    std::vector<std::string> env;
    if (! launch.cleanEnvironment)
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const bool replaced = std::any_of (launch.env.begin(), launch.env.end(),
                                               [&] (const std::string& set) { return nameOf (set) == nameOf (entry); });
            if (! replaced)
                env.push_back (entry);
        }
    env.insert (env.end(), launch.env.begin(), launch.env.end());
    return env;
}

// Adds the terminating null that argv and envp need; the strings must stay alive and unresized
// while these pointers are used.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

Process::Process (const Launch& launch) :
    group (launch.ownGroup)
{
    // pid stays -1, so started() is false.
    if (launch.args.empty())
    {
        startError = "nothing to start";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    if (launch.ownGroup)
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        // Process group 0 makes the child's group id its own pid, which lets signal() reach the
        // group as -pid.
        posix_spawnattr_setpgroup (&attributes, 0);
    }

    if (launch.noInput)
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The parent's copies of the pipe write ends are closed right after the spawn. Otherwise the
    // read ends would never see end of file.
    int writeEnds[2] = { -1, -1 };
    const auto direct = [&] (int fd, Stream stream, const std::string& file, int& readEnd, int& writeEnd) {
        switch (stream)
        {
            case Stream::inherit:
                break;
            case Stream::discard:
                posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_WRONLY, 0);
                break;
            case Stream::file:
                posix_spawn_file_actions_addopen (&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                break;
            case Stream::capture:
                // If pipe() fails, the stream is left inherited. The close-on-exec flags keep the
                // child from holding stray copies; dup2 onto fd clears that flag on the copy.
                if (int ends[2]; ::pipe (ends) == 0)
                {
                    ::fcntl (ends[0], F_SETFD, FD_CLOEXEC);
                    ::fcntl (ends[1], F_SETFD, FD_CLOEXEC);
                    readEnd = ends[0], writeEnd = ends[1];
                    posix_spawn_file_actions_adddup2 (&actions, writeEnd, fd);
                }
                break;
            case Stream::withOutput:
                posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, fd);
                break;
        }
    };
    // File actions run in order, so standard output is set up first. Standard error's withOutput
    // then duplicates fd 1 wherever it already points.
    direct (STDOUT_FILENO, launch.output == Stream::withOutput ? Stream::inherit : launch.output, launch.outputFile, outPipe,
            writeEnds[0]);
    direct (STDERR_FILENO, launch.errors, launch.errorFile, errPipe, writeEnds[1]);
    if (! launch.directory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, launch.directory.c_str());

    auto args = launch.args;
    auto env = environmentFor (launch);
    auto argv = pointersTo (args), envp = pointersTo (env);
    // posix_spawnp searches PATH and returns an error number instead of setting errno, hence
    // strerror (failed).
    const int failed = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    for (const int fd : writeEnds)
        if (fd >= 0)
            ::close (fd);
    exit.started = failed == 0;
    if (failed != 0)
    {
        pid = -1;
        startError = "cannot start " + launch.args[0] + ": " + std::strerror (failed);
        closePipes();
    }
}

Process::~Process()
{
    if (started() && ! hasEnded())
    {
        signal (SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    closePipes();
}

bool Process::signal (int number) const noexcept
{
    // Once reaped, its id may be another program's; its group may still hold what it started.
    if (! started() || (ended && ! group))
        return false;
    // A negative pid addresses the whole process group.
    return ::kill (group ? -pid : pid, number) == 0;
}

bool Process::hasEnded()
{
    if (! started() || ended)
        return true;
    int status = 0;
    // Returns 0 while the child runs, and -1 on error; both leave it not ended.
    if (::waitpid (pid, &status, WNOHANG) != pid)
        return false;
    ended = true;
    // A death by signal leaves code at -1, so exited() is false.
    exit.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    exit.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return true;
}

void Process::readAvailable (int timeoutMs)
{
    pollfd wanted[2] = { { outPipe, POLLIN, 0 }, { errPipe, POLLIN, 0 } };
    // poll ignores negative descriptors, so pipes already closed are skipped. A timeout or an
    // error reads nothing.
    if (::poll (wanted, 2, timeoutMs) <= 0)
        return;
    for (auto& w : wanted)
        if (w.fd >= 0 && w.revents != 0)
        {
            char chunk[4096];
            // End of file or a read error closes that pipe and marks it -1; wait() relies on this
            // to know the output is done.
            const auto got = ::read (w.fd, chunk, sizeof (chunk));
            if (got > 0)
                (w.fd == outPipe ? exit.output : exit.errors).append (chunk, static_cast<std::size_t> (got));
            else
            {
                ::close (w.fd);
                (w.fd == outPipe ? outPipe : errPipe) = -1;
            }
        }
}

void Process::closePipes() noexcept
{
    for (int* fd : { &outPipe, &errPipe })
        if (*fd >= 0)
            ::close (std::exchange (*fd, -1));
}

Exit Process::wait (std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (started())
    {
        const bool reading = outPipe >= 0 || errPipe >= 0;
        // The exit status is checked only once both pipes have closed. A descendant that still
        // holds a pipe keeps the loop reading until the deadline.
        if (! reading && hasEnded())
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            if (! ended)
            {
                // Kills and reaps the child so that no zombie is left; it is recorded with neither
                // code nor signal.
                signal (SIGKILL);
                ::waitpid (pid, nullptr, 0);
                ended = true;
                exit.code = -1, exit.signal = 0;
            }
            exit.timedOut = true;
            break;
        }
        if (reading)
            readAvailable (50);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    closePipes();
    return exit;
}

// When the child cannot start, the returned Exit has started false and the reason in errors.
Exit run (const Launch& launch, std::chrono::milliseconds limit)
{
    Process process (launch);
    if (! process.started())
    {
        Exit failed;
        failed.errors = process.startError;
        return failed;
    }
    return process.wait (limit);
}
} // namespace kronvald::testing
