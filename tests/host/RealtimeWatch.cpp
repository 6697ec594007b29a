// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RealtimeWatch.h"

#include <atomic>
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
 // Syscall trapping is compiled in only on x86-64 Linux, because the filter and the handler below
 // use that architecture's syscall numbers and registers; elsewhere armThisThread returns false
 // and only allocations, frees and locks are counted.
 #define KRONVALD_RT_TRAPS_SYSCALLS 1
#endif

namespace
{
// Plain thread-locals of the executable: reading them allocates nothing and takes no lock.
thread_local bool watching = false;
// These counts only ever grow on each thread; a Watch copies them when it starts and subtracts
// that copy, so nothing has to reset them except firstSyscall.
thread_local kronvald::rt::Counts seen;
} // namespace

// glibc's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

// Each replacement counts only while this thread is inside a Watch, then forwards to glibc, so
// allocation behaves the same with or without one.
extern "C" void* malloc (std::size_t size)
{
    if (watching)
        ++seen.allocations;
    return __libc_malloc (size);
}

extern "C" void free (void* p)
{
    // Freeing null does nothing and is not counted.
    if (watching && p != nullptr)
        ++seen.frees;
    __libc_free (p);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    if (watching)
        ++seen.allocations;
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    // Any realloc counts as one allocation, whether it grows, shrinks or is given a null pointer.
    if (watching)
        ++seen.allocations;
    return __libc_realloc (p, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    if (watching)
        ++seen.allocations;
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    // Both aligned forms go through memalign, so each is counted once, there.
    return memalign (alignment, size);
}

extern "C" int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    // The alignment must be a power of two no smaller than a pointer: 24 fails because 24 & 23 is
    // 16. On failure *out is left as it was.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

namespace
{
// The lock functions from CountedLocks.h call this; it is declared before the include so they can
// see it.
void countLock() noexcept
{
    if (watching)
        ++seen.locks;
}
} // namespace

#include "support/CountedLocks.h" // IWYU pragma: keep (it defines the lock functions)

#if KRONVALD_RT_TRAPS_SYSCALLS
// The one place the armed thread may make a system call without being trapped: the filter lets
// through only calls whose return address is kronvald_rt_syscall_return.
extern "C" long kronvald_rt_syscall (long number, long a, long b, long c, long d, long e, long f);
extern "C" char kronvald_rt_syscall_return[];
// The stub moves C argument registers to syscall ones: the number into rax, the fourth argument
// from rcx to r10, since syscall overwrites rcx, and the seventh from the stack into r9.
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
// The SIGSYS handler records the call, makes it itself through the stub the filter lets through,
// and puts the result in rax, so the trapped code sees the call's real result.
void onTrappedSyscall (int, siginfo_t* info, void* context)
{
    auto* registers = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;
    if (watching)
    {
        if (seen.firstSyscall < 0)
            seen.firstSyscall = info->si_syscall;
        ++seen.syscalls;
        if (info->si_syscall == SYS_futex)
            ++seen.lockWaits;
    }
    registers[REG_RAX] = kronvald_rt_syscall (info->si_syscall, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                              registers[REG_R10], registers[REG_R8], registers[REG_R9]);
}

// The handler is installed before the filter, so a trapped call always has somewhere to go.
bool installTrap()
{
    struct sigaction action {};
    action.sa_sigaction = onTrappedSyscall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    if (sigaction (SIGSYS, &action, nullptr) != 0)
        return false;

    const auto returnAddress = reinterpret_cast<std::uint64_t> (kronvald_rt_syscall_return);
    const auto low = static_cast<std::uint32_t> (returnAddress);
    const auto high = static_cast<std::uint32_t> (returnAddress >> 32);
    // A foreign architecture traps; rt_sigreturn is allowed so the handler can return; any other
    // call is allowed only when both halves of its instruction pointer match the label after the
    // stub's syscall, otherwise it traps.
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
    // Without no_new_privs an unprivileged process may not install a filter; the filter covers
    // this thread and any it starts later.
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
} // namespace
#endif

namespace kronvald::rt
{
std::string Counts::describe() const
{
    std::string text = std::to_string (allocations) + " allocations, " + std::to_string (frees) + " frees, "
                     + std::to_string (syscalls) + " system calls (" + std::to_string (lockWaits) + " on locks)";
    if (firstSyscall >= 0)
        text += " (the first: number " + std::to_string (firstSyscall) + ")";
    return text + ", " + std::to_string (locks) + " locks taken";
}

bool armThisThread()
{
#if KRONVALD_RT_TRAPS_SYSCALLS
    // The trap is installed at most once per thread, on its first call, and the outcome is kept.
    thread_local const bool armed = installTrap();
    return armed;
#else
    return false;
#endif
}

Watch::Watch() noexcept
{
    // firstSyscall is reset rather than subtracted, so counts() shows the first call made under
    // this watch.
    seen.firstSyscall = -1;
    start = seen;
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
    // The earlier first call is kept when sums are combined.
    if (firstSyscall < 0)
        firstSyscall = other.firstSyscall;
    return *this;
}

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
} // namespace kronvald::rt
