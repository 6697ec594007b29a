// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kronvald::rt
{
/** A host's audio thread: one for the whole program, armed for watching (armThisThread) before its
    first job, so that every job a test hands it runs where the watch sees system calls too. */
class AudioThread
{
public:
    static AudioThread& get();

    /** Hands @p job to the thread and returns at once; the caller may work meanwhile (busy()). */
    void start (std::function<void()> job);

    /** Returns once the job started last has finished. */
    void wait();

    /** start() and wait(). */
    void run (std::function<void()> job);

    /** Whether the job started last still runs. */
    bool busy();

    /** Whether system calls are counted on the thread (armThisThread's answer). */
    bool systemCallsCounted = false;

    ~AudioThread();
    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

private:
    AudioThread();
    void loop();

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool running = true;
    std::thread thread;
};
} // namespace kronvald::rt
