// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <string>

// Counts what a host's audio thread does inside a plug-in: heap allocations and frees, locks
// taken, and system calls (a lock that has to wait is one: the futex). Linking RealtimeWatch.cpp
// into a host program replaces the C allocation functions and the pthread lock functions for the
// whole process, so the plug-ins it loads are seen too; the program must export them (CMake's
// ENABLE_EXPORTS). System calls are counted on x86-64 Linux, where the armed thread runs under a
// seccomp filter that traps each one to a handler, which counts it and then makes the call.
namespace kronvald::rt
{
struct Counts
{
    long allocations = 0, frees = 0, locks = 0, syscalls = 0;
    long lockWaits = 0; // of the system calls, those on a futex: a lock that waited or woke a waiter
    int firstSyscall = -1; // the number of the first system call seen, for the message

    /** True if anything a real-time thread must not do happened. Locks taken without waiting do
        not count: a wait shows up as a system call. */
    bool any() const noexcept { return allocations != 0 || frees != 0 || syscalls != 0; }
    std::string describe() const;

    /** Adds another stretch's counts; the first system call stays the earlier one's. */
    Counts& operator+= (const Counts& other) noexcept;
};

/** Prepares the calling thread for watching; call it once, before warm-up, on the thread that
    will be the audio thread. Returns whether system calls are counted on it. The trap stays for
    the thread's life; unwatched, its system calls run as before. */
bool armThisThread();

/** What the calling thread did from construction on. */
class Watch
{
public:
    Watch() noexcept;
    ~Watch() noexcept;
    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;

    Counts counts() const noexcept;

private:
    Counts start;
};
} // namespace kronvald::rt
