// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

// Replaces the pthread lock functions of the whole program with ones that first call
// countLock(), which the including file declares before it includes this, then the C library's.
// It defines the functions themselves, so one file of a program includes it, and only that one.
namespace kronvald::testing::counted_locks
{
// Looked up on first use: the lock functions run before any static constructor of ours. dlsym
// takes the loader's own lock, which glibc does not route through these symbols.
template <typename Function>
Function next (std::atomic<Function>& slot, const char* name) noexcept
{
    auto f = slot.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (f, std::memory_order_release);
    }
    return f;
}
} // namespace kronvald::testing::counted_locks

#define KRONVALD_COUNTED_LOCK(name, Type)                                                \
    extern "C" int name (Type* lock) noexcept                                            \
    {                                                                                    \
        static std::atomic<int (*) (Type*)> real { nullptr };                            \
        countLock();                                                                     \
        return kronvald::testing::counted_locks::next (real, #name) (lock);              \
    }

KRONVALD_COUNTED_LOCK (pthread_mutex_lock, pthread_mutex_t)
KRONVALD_COUNTED_LOCK (pthread_mutex_trylock, pthread_mutex_t)
KRONVALD_COUNTED_LOCK (pthread_rwlock_rdlock, pthread_rwlock_t)
KRONVALD_COUNTED_LOCK (pthread_rwlock_wrlock, pthread_rwlock_t)
KRONVALD_COUNTED_LOCK (pthread_rwlock_tryrdlock, pthread_rwlock_t)
KRONVALD_COUNTED_LOCK (pthread_rwlock_trywrlock, pthread_rwlock_t)
KRONVALD_COUNTED_LOCK (pthread_spin_lock, pthread_spinlock_t)
KRONVALD_COUNTED_LOCK (pthread_spin_trylock, pthread_spinlock_t)
#undef KRONVALD_COUNTED_LOCK

extern "C" int pthread_mutex_timedlock (pthread_mutex_t* lock, const struct timespec* until) noexcept
{
    static std::atomic<int (*) (pthread_mutex_t*, const struct timespec*)> real { nullptr };
    countLock();
    return kronvald::testing::counted_locks::next (real, "pthread_mutex_timedlock") (lock, until);
}
