// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// Counts what a thread does that a real-time thread must not: heap allocations and frees, locks
// taken, and system calls (a lock that has to wait is one: the futex). RealtimeWatch.cpp is the one
// place our programs replace the allocator: linked into a program (CMake: kronvald_rtwatch, an
// object library, so its definitions land in each program once), it replaces the C allocation
// functions and the pthread lock functions for the whole process, so the plug-ins a host loads
// are seen too; a host program must export them (CMake's ENABLE_EXPORTS). A sanitizer owns
// allocation, so there its allocator hooks count instead; where the C allocator cannot be replaced
// (outside glibc), operator new and delete are, and a direct malloc goes unseen (seesMalloc()).
// System calls are counted on x86-64 Linux, where the armed thread runs under a seccomp filter that
// traps each one to a handler, which counts it and then makes the call.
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

/** Whether this build sees a direct malloc (false where only operator new is replaced). */
bool seesMalloc() noexcept;

/** Whether this build counts locks taken (ThreadSanitizer owns the lock functions). */
bool countsLocks() noexcept;

/** What the calling thread did from construction on. */
class Watch
{
public:
    Watch() noexcept;
    ~Watch() noexcept;
    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;

    Counts counts() const noexcept;

    /** The most heap bytes the thread held at once beyond what it held at construction (as the
        allocator rounds blocks up; 0 where block sizes cannot be read). */
    std::size_t peakBytes() const noexcept;

    /** Heap bytes the thread holds now beyond what it held at construction (negative when it freed
        more than it took). */
    long long heldBytes() const noexcept;

private:
    Counts start;
    long long startHeld = 0;
};

/** The watched blocks of a run: how many did anything, which was the first and what it did. */
struct Tally
{
    int offending = 0, first = -1;
    Counts firstCounts, total;

    void add (int block, const Counts& counts) noexcept;
};
} // namespace kronvald::rt
