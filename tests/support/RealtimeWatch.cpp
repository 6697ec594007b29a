// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RealtimeWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__linux__) && defined(__x86_64__)
 #include <csignal>
 #include <linux/audit.h>
 #include <linux/filter.h>
 #include <linux/seccomp.h>
 #include <sys/prctl.h>
 #include <sys/syscall.h>
 #include <ucontext.h>
 // The syscall trap reads and writes x86-64 registers saved in the signal context and filters on
 // the x86-64 audit arch, so it is built only for Linux on x86-64.
 #define KRONVALD_RT_TRAPS_SYSCALLS 1
#endif

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Clang reports sanitizers through __has_feature and GCC through the __SANITIZE_* macros, so
  // both are checked.
  #define KRONVALD_RT_SANITIZED 1
 #endif
 #if __has_feature(thread_sanitizer)
  #define KRONVALD_RT_THREAD_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KRONVALD_RT_SANITIZED 1
#endif
#if defined(__SANITIZE_THREAD__)
 #define KRONVALD_RT_THREAD_SANITIZED 1
#endif

#if KRONVALD_RT_SANITIZED
 #include <sanitizer/allocator_interface.h>
#elif defined(__GLIBC__)
 #include <malloc.h>
 // Only under glibc, without a sanitizer, are malloc and its relatives replaced below; elsewhere
 // only operator new and delete are.
 #define KRONVALD_RT_REPLACES_MALLOC 1
#else
 #include <cstdlib>
 #include <new>
 #if defined(__APPLE__)
  #include <malloc/malloc.h>
 #endif
#endif

namespace
{
// Plain thread-locals of the executable, constant-initialised: reading them allocates nothing and
// takes no lock.
thread_local bool watching = false;
// Totals since the thread started; a Watch keeps a copy at its start and subtracts it.
thread_local kronvald::rt::Counts seen;
thread_local long long held = 0, peak = 0;

// While watching, held tracks bytes now owned and peak its high point: held 100, then a 64-byte
// block gives held 164 and raises peak to 164 if it was lower.
void noteAllocation (std::size_t bytes) noexcept
{
    if (! watching)
        return;
    ++seen.allocations;
    held += static_cast<long long> (bytes);
    if (held > peak)
        peak = held;
}

// A free lowers held but never peak, so peak keeps the highest point reached.
void noteFree (std::size_t bytes) noexcept
{
    if (! watching)
        return;
    ++seen.frees;
    held -= static_cast<long long> (bytes);
}
} // namespace

#if KRONVALD_RT_SANITIZED
namespace
{
void onMalloc (const volatile void*, std::size_t size) { noteAllocation (size); }
// The sanitizer calls this before releasing the block, so its allocated size can still be read.
void onFree (const volatile void* p) { noteFree (__sanitizer_get_allocated_size (const_cast<const void*> (p))); }
// Stored in a namespace-scope constant so the hooks are installed during static initialisation,
// before any Watch exists.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace
#elif KRONVALD_RT_REPLACES_MALLOC
// glibc's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
// Counts the usable size glibc reports, which may exceed the size asked for, so held follows the
// real block sizes.
void* noted (void* p) noexcept
{
    if (watching && p != nullptr)
        noteAllocation (malloc_usable_size (p));
    return p;
}
} // namespace

extern "C" void* malloc (std::size_t size) { return noted (__libc_malloc (size)); }

extern "C" void free (void* p)
{
    // The size is read before __libc_free, while the block is still valid.
    if (watching && p != nullptr)
        noteFree (malloc_usable_size (p));
    __libc_free (p);
}

extern "C" void* calloc (std::size_t n, std::size_t size) { return noted (__libc_calloc (n, size)); }

// One allocation, the block's growth (or shrinking) in bytes.
extern "C" void* realloc (void* p, std::size_t size)
{
    // Read before the call, since realloc may free p; a null p counts as growth from 0.
    const auto before = watching && p != nullptr ? malloc_usable_size (p) : 0;
    void* moved = __libc_realloc (p, size);
    if (watching && moved != nullptr)
    {
        ++seen.allocations;
        // A realloc is one allocation and no free, even when the block moves; held changes by the
        // difference, so a 24-byte block grown to 40 adds 16.
        held += static_cast<long long> (malloc_usable_size (moved)) - static_cast<long long> (before);
        if (held > peak)
            peak = held;
    }
    return moved;
}

extern "C" void* memalign (std::size_t alignment, std::size_t size) { return noted (__libc_memalign (alignment, size)); }

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    // Goes through memalign so the block is counted exactly once.
    return memalign (alignment, size);
}

extern "C" int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    // Alignment must be a power of two and at least pointer size: 24 fails because 24 & 23 is 16,
    // while 16 & 15 is 0; *out is left untouched on failure.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
#else
namespace
{
// Outside Apple platforms this gives 0, so allocations and frees are still counted but held and
// peak stay 0.
std::size_t blockSize ([[maybe_unused]] void* p) noexcept
{
 #if defined(__APPLE__)
    return malloc_size (p);
 #else
    return 0;
 #endif
}

void* allocate (std::size_t size)
{
    // A zero-byte request becomes one byte so operator new still returns a distinct non-null
    // pointer; failure throws, as plain new must.
    if (void* p = std::malloc (size == 0 ? 1 : size))
    {
        noteAllocation (blockSize (p));
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;
    // posix_memalign rejects alignments below pointer size, so smaller requested alignments are
    // raised to it.
    const auto align = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
    if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    noteAllocation (blockSize (p));
    return p;
}

void release (void* p) noexcept
{
    if (p != nullptr)
        noteFree (blockSize (p));
    std::free (p);
}

// Gives the nothrow forms their null result by catching the exception thrown on failure.
template <typename Allocate>
void* orNull (Allocate&& allocate) noexcept
{
    try
    {
        return allocate();
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return orNull ([n] { return allocate (n); }); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return orNull ([n] { return allocate (n); }); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return orNull ([=] { return allocateAligned (n, a); }); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return orNull ([=] { return allocateAligned (n, a); }); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// The size the caller passes is ignored; the block's own size is read, matching what was counted
// at allocation.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
#endif

#if ! KRONVALD_RT_THREAD_SANITIZED
namespace
{
// Counts every lock taken while watching; any() ignores these, since only a lock that waits makes
// a system call.
void countLock() noexcept
{
    if (watching)
        ++seen.locks;
}
} // namespace

#include "CountedLocks.h" // IWYU pragma: keep (it defines the lock functions)
#endif

#if KRONVALD_RT_TRAPS_SYSCALLS
// The one place the armed thread may make a system call without being trapped: the filter lets
// through only calls whose return address is kronvald_rt_syscall_return.
extern "C" long kronvald_rt_syscall (long number, long a, long b, long c, long d, long e, long f);
// The address just after the syscall instruction, which is the instruction pointer the seccomp
// filter sees for calls made here.
extern "C" char kronvald_rt_syscall_return[];
// Moves C arguments into the kernel's order: number to rax, the fourth argument from rcx to r10
// because syscall overwrites rcx, and the seventh from the stack above the return address; the
// result returns in rax.
asm (R"(
    .text
    .globl kronvald_rt_syscall
    .type kronvald_rt_syscall, @function
kronvald_rt_syscall:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    .globl kronvald_rt_syscall_return
kronvald_rt_syscall_return:
    ret
    .size kronvald_rt_syscall, .-kronvald_rt_syscall
)");

namespace
{
// SIGSYS handler for each trapped call, watched or not: it counts the call if watching, makes it
// again through the allowed stub using the saved registers, and stores the result in the saved rax
// so the interrupted code sees it on return.
void onTrappedSyscall (int, siginfo_t* info, void* context)
{
    auto* registers = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;
    if (watching)
    {
        // Kept only once, since each Watch resets it to -1.
        if (seen.firstSyscall < 0)
            seen.firstSyscall = info->si_syscall;
        ++seen.syscalls;
        if (info->si_syscall == SYS_futex)
            ++seen.lockWaits;
    }
    registers[REG_RAX] = kronvald_rt_syscall (info->si_syscall, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                              registers[REG_R10], registers[REG_R8], registers[REG_R9]);
}

bool installTrap()
{
    // The handler must be in place before the filter, because with SIGSYS at its default the first
    // trapped call would end the process.
    struct sigaction action {};
    action.sa_sigaction = onTrappedSyscall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    if (sigaction (SIGSYS, &action, nullptr) != 0)
        return false;

    const auto returnAddress = reinterpret_cast<std::uint64_t> (kronvald_rt_syscall_return);
    const auto low = static_cast<std::uint32_t> (returnAddress);
    const auto high = static_cast<std::uint32_t> (returnAddress >> 32);
    // Filter path: any other arch traps; rt_sigreturn jumps 5 ahead to allow so the handler can
    // return; otherwise a mismatch in the low half of the instruction pointer jumps 2 to trap, and
    // a match in the high half jumps 1 to allow.
    sock_filter program[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 5, 0),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, instruction_pointer)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, low, 0, 2),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, instruction_pointer) + 4),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, high, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter { static_cast<unsigned short> (sizeof (program) / sizeof (program[0])), program };
    // The kernel requires no_new_privs before an unprivileged process may install a filter, which
    // then applies to this thread and to threads it creates afterwards.
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
} // namespace
#endif

namespace kronvald::rt
{
std::string Counts::describe() const
{
    // For example "2 allocations, 1 frees, 3 system calls (1 on locks), 0 locks taken"; the
    // first-call part is left out while firstSyscall is -1.
    std::string text = std::to_string (allocations) + " allocations, " + std::to_string (frees) + " frees, "
                     + std::to_string (syscalls) + " system calls (" + std::to_string (lockWaits) + " on locks)";
    if (firstSyscall >= 0)
        text += " (the first: number " + std::to_string (firstSyscall) + ")";
    return text + ", " + std::to_string (locks) + " locks taken";
}

bool seesMalloc() noexcept
{
#if KRONVALD_RT_SANITIZED || KRONVALD_RT_REPLACES_MALLOC
    return true;
#else
    return false;
#endif
}

bool countsLocks() noexcept
{
#if KRONVALD_RT_THREAD_SANITIZED
    return false;
#else
    return true;
#endif
}

bool armThisThread()
{
#if KRONVALD_RT_TRAPS_SYSCALLS
    // A thread_local constant, so installTrap runs on the first call on each thread and later
    // calls return that result.
    thread_local const bool armed = installTrap();
    return armed;
#else
    return false;
#endif
}

Watch::Watch() noexcept
{
    // Reset so counts() reports the first system call within this watch, and peak reset so
    // peakBytes starts from the current holding; watching is switched on last.
    seen.firstSyscall = -1;
    start = seen;
    startHeld = held;
    peak = held;
    watching = true;
}

Watch::~Watch() noexcept { watching = false; }

Counts& Counts::operator+= (const Counts& other) noexcept
{
    allocations += other.allocations;
    frees += other.frees;
    locks += other.locks;
    syscalls += other.syscalls;
    lockWaits += other.lockWaits;
    if (firstSyscall < 0)
        firstSyscall = other.firstSyscall;
    return *this;
}

// firstSyscall is copied, not subtracted, since the constructor already reset it.
Counts Watch::counts() const noexcept
{
    Counts since = seen;
    since.allocations -= start.allocations;
    since.frees -= start.frees;
    since.locks -= start.locks;
    since.syscalls -= start.syscalls;
    since.lockWaits -= start.lockWaits;
    return since;
}
// Clamped so a negative difference cannot wrap around when converted to size_t.
std::size_t Watch::peakBytes() const noexcept { return static_cast<std::size_t> (std::max (0LL, peak - startHeld)); }

long long Watch::heldBytes() const noexcept { return held - startHeld; }

void Tally::add (int block, const Counts& counts) noexcept
{
    // offending counts only blocks with any() true and first is set at the first of them; total
    // sums every block, so blocks 0 clean, 3 allocating and 5 calling give offending 2 and first
    // 3.
    if (counts.any() && offending++ == 0)
        first = block, firstCounts = counts;
    total += counts;
}
} // namespace kronvald::rt
