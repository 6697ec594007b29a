// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioThread.h"

#include "RealtimeWatch.h"

#include <utility>

namespace kronvald::rt
{
// Runs jobs one at a time on a single thread that the whole program shares, created on first use.
// start() stores a job and sets running under the mutex. The loop clears running when a job ends,
// wakes every waiter and blocks until the next start(). A null job ends the loop, which the
// destructor uses before joining.
AudioThread& AudioThread::get()
{
    static AudioThread thread;
    return thread;
}

AudioThread::AudioThread() :
    thread ([this] { loop(); })
{
    // Holds the constructor until the loop has armed the thread and first cleared running, so no
    // job can start before armThisThread.
    wait();
}

AudioThread::~AudioThread()
{
    start (nullptr);
    thread.join();
}

void AudioThread::start (std::function<void()> job)
{
    const std::lock_guard lock (mutex);
    pending = std::move (job);
    running = true;
    changed.notify_all();
}

void AudioThread::wait()
{
    std::unique_lock lock (mutex);
    changed.wait (lock, [this] { return ! running; });
}

void AudioThread::run (std::function<void()> job)
{
    start (std::move (job));
    wait();
}

bool AudioThread::busy()
{
    const std::lock_guard lock (mutex);
    return running;
}

void AudioThread::loop()
{
    systemCallsCounted = armThisThread();
    // job() is the loop's increment, so it runs after the lock's scope ends: jobs run unlocked,
    // and busy() and wait() stay usable meanwhile.
    for (std::function<void()> job;; job())
    {
        std::unique_lock lock (mutex);
        running = false;
        changed.notify_all();
        changed.wait (lock, [this] { return running; });
        if (pending == nullptr)
            return;
        job = std::exchange (pending, nullptr);
    }
}
} // namespace kronvald::rt
