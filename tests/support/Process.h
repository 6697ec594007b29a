// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

// The one way our tests and benchmarks start other programs (POSIX: posix_spawn): with arguments
// and environment, their output captured, kept in a file or thrown away, their end waited for with
// a time limit, and a signal sent to them (or to their process group) on the way.
namespace kronvald::testing
{
/** Where one of the child's output streams goes. */
enum class Stream
{
    inherit,    // the caller's own
    discard,    // /dev/null
    capture,    // read into Exit::output (standard output) or Exit::errors (standard error)
    file,       // the file named in Launch::outputFile or Launch::errorFile, truncated
    withOutput, // standard error only: wherever standard output goes
};

struct Launch
{
    std::vector<std::string> args;      // args[0]: a path, or a name looked up in PATH
    std::vector<std::string> env;       // "NAME=value" set over the caller's environment
    bool cleanEnvironment = false;      // true: env alone, nothing of the caller's
    std::string directory;              // where it starts; empty: the caller's
    Stream output = Stream::capture, errors = Stream::withOutput;
    std::string outputFile, errorFile;  // for Stream::file
    bool ownGroup = false;              // a process group of its own: signal() reaches what it starts
    bool noInput = false;               // standard input from /dev/null instead of the caller's
};

/** How a child ended: its exit code, or the signal that ended it, or neither when the time ran out
    (it was then killed) or it could not be started. */
struct Exit
{
    bool started = false;
    int code = -1;   // -1 unless it exited
    int signal = 0;  // the signal that ended it, 0 if none
    bool timedOut = false;
    std::string output, errors; // what Stream::capture read

    bool exited() const noexcept { return code >= 0; }
};

/** A started child. Destroyed while it runs, it is killed (SIGKILL, its group with ownGroup) and
    reaped. */
class Process
{
public:
    explicit Process (const Launch& launch);
    ~Process();
    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

    /** False if it could not be started (the error is in startError). */
    bool started() const noexcept { return pid > 0; }
    pid_t id() const noexcept { return pid; }
    std::string startError;

    /** Sends @p signal to the child, or to its whole group when it was started with ownGroup;
        false once the child has been reaped (hasEnded(), wait()), unless it leads a group. */
    bool signal (int signal) const noexcept;

    /** Whether it has ended, without waiting; its Exit is then ready for wait(). */
    bool hasEnded();

    /** Reads what it writes to the captured streams until it ends and returns how it ended; past
        @p limit it is killed (SIGKILL) and Exit::timedOut set. */
    Exit wait (std::chrono::milliseconds limit = std::chrono::minutes (2));

private:
    void readAvailable (int timeoutMs);
    void closePipes() noexcept;

    pid_t pid = -1;
    bool group = false, ended = false;
    int outPipe = -1, errPipe = -1;
    Exit exit;
};

/** Starts @p launch and waits for it (see Process::wait). */
Exit run (const Launch& launch, std::chrono::milliseconds limit = std::chrono::minutes (2));
} // namespace kronvald::testing
