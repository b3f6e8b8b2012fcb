#include "confinement.h"

#include "syscall_policy.h"

#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#ifndef CHUNKLENS_NO_CONFINEMENT

namespace {

// Landlock's interface, written out here rather than taken from
// <linux/landlock.h>: the build's kernel headers may be older than the
// kernel the tool runs on (Debian 12's stop at ABI 2, where kernels offer
// 7), and what counts is what the running kernel reports.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

struct LandlockRulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;  // ABI 4
    std::uint64_t scoped;              // ABI 6
};

constexpr unsigned LANDLOCK_CREATE_RULESET_VERSION_FLAG = 1U << 0;

// File-system rights by the ABI that brought them, as <linux/landlock.h>
// numbers them.
namespace landlock_fs {
// ABI 1
constexpr std::uint64_t EXECUTE = 1ULL << 0;
constexpr std::uint64_t WRITE_FILE = 1ULL << 1;
constexpr std::uint64_t READ_FILE = 1ULL << 2;
constexpr std::uint64_t READ_DIR = 1ULL << 3;
constexpr std::uint64_t REMOVE_DIR = 1ULL << 4;
constexpr std::uint64_t REMOVE_FILE = 1ULL << 5;
constexpr std::uint64_t MAKE_CHAR = 1ULL << 6;
constexpr std::uint64_t MAKE_DIR = 1ULL << 7;
constexpr std::uint64_t MAKE_REG = 1ULL << 8;
constexpr std::uint64_t MAKE_SOCK = 1ULL << 9;
constexpr std::uint64_t MAKE_FIFO = 1ULL << 10;
constexpr std::uint64_t MAKE_BLOCK = 1ULL << 11;
constexpr std::uint64_t MAKE_SYM = 1ULL << 12;
constexpr std::uint64_t REFER = 1ULL << 13;      // ABI 2
constexpr std::uint64_t TRUNCATE = 1ULL << 14;   // ABI 3
constexpr std::uint64_t IOCTL_DEV = 1ULL << 15;  // ABI 5
}  // namespace landlock_fs

constexpr std::uint64_t landlock_fs_rights(int abi)
{
    using namespace landlock_fs;
    std::uint64_t rights = EXECUTE | WRITE_FILE | READ_FILE | READ_DIR | REMOVE_DIR | REMOVE_FILE |
                           MAKE_CHAR | MAKE_DIR | MAKE_REG | MAKE_SOCK | MAKE_FIFO | MAKE_BLOCK |
                           MAKE_SYM;
    if (abi >= 2)
        rights |= REFER;
    if (abi >= 3)
        rights |= TRUNCATE;
    if (abi >= 5)
        rights |= IOCTL_DEV;
    return rights;
}

// Bind and connect on TCP.
constexpr std::uint64_t LANDLOCK_NET_BIND_TCP = 1ULL << 0;
constexpr std::uint64_t LANDLOCK_NET_CONNECT_TCP = 1ULL << 1;
constexpr std::uint64_t LANDLOCK_NET_TCP_RIGHTS = LANDLOCK_NET_BIND_TCP | LANDLOCK_NET_CONNECT_TCP;
constexpr int LANDLOCK_NET_ABI = 4;
// Abstract UNIX sockets and signals, scoped to the process's own domain.
constexpr std::uint64_t LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0;
constexpr std::uint64_t LANDLOCK_SCOPE_SIGNAL = 1ULL << 1;
constexpr std::uint64_t LANDLOCK_SCOPES =
    LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
constexpr int LANDLOCK_SCOPE_ABI = 6;

int landlock_abi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0,
                               LANDLOCK_CREATE_RULESET_VERSION_FLAG);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

// A ruleset that handles every right the kernel knows and grants none.
void restrict_with_landlock()
{
    const int abi = landlock_abi();
    if (abi == 0)
        return;
    LandlockRulesetAttr ruleset = {};
    ruleset.handled_access_fs = landlock_fs_rights(abi);
    if (abi >= LANDLOCK_NET_ABI)
        ruleset.handled_access_net = LANDLOCK_NET_TCP_RIGHTS;
    if (abi >= LANDLOCK_SCOPE_ABI)
        ruleset.scoped = LANDLOCK_SCOPES;
    const long ruleset_fd = ::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0);
    if (ruleset_fd < 0)
        return;
    ::syscall(SYS_landlock_restrict_self, ruleset_fd, 0);
    ::close(static_cast<int>(ruleset_fd));
}

// The program that syscall_filter_maker built for this architecture from
// the list in syscall_policy.h. Not const: the pid and FILE's descriptor
// are patched in.
sock_filter seccomp_program[] = {
#include "syscall_filter.inc"
};

// The signal rule lets the process signal itself, and the input rule read
// FILE; which pid and which descriptor those are, only the run knows.
void patch_in(std::uint32_t placeholder, std::uint32_t value)
{
    for (sock_filter &instruction : seccomp_program) {
        if (instruction.k == placeholder)
            instruction.k = value;
    }
}

// For every thread of the process (TSYNC): a thread that a library started
// before would otherwise keep all it could do. The kernel refuses to
// synchronise a thread that loaded a filter of its own, and answers with
// its id; the filter then holds this thread at least. Through prctl where
// seccomp(2) is missing or unknown to an emulator (Valgrind 3.19): the same
// filter, loaded the older way, for this thread alone.
void load_seccomp_filter(int input_descriptor)
{
    patch_in(syscall_policy::OWN_PID_PLACEHOLDER, static_cast<std::uint32_t>(::getpid()));
    patch_in(syscall_policy::INPUT_DESCRIPTOR_PLACEHOLDER,
             static_cast<std::uint32_t>(input_descriptor));
    const sock_fprog program = {static_cast<unsigned short>(std::size(seccomp_program)),
                                seccomp_program};
    long result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC,
                            &program);
    if (result > 0)
        result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
    if (result != 0)
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}

// The filter lets no call change a signal's action or the signal mask, so
// abort() can no longer put SIGABRT back to its default or unblock it: it
// must be so already, as it is unless the caller changed it, so that a
// fatal error still ends the run by SIGABRT at abort()'s first raise.
void leave_abort_its_signal()
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGABRT, &default_action, nullptr);
    sigset_t abort_signal;
    ::sigemptyset(&abort_signal);
    ::sigaddset(&abort_signal, SIGABRT);
    ::sigprocmask(SIG_UNBLOCK, &abort_signal, nullptr);
}

// What a run maps beyond what it holds at the confinement is a few MiB at
// most (the largest dumps, a listing of a million chunks, the deepest
// nesting, pipes in and out: bench/README.md); a file that takes over the
// parser gets this much address space and no more, for memory to fill or
// to reserve, where it would otherwise take all the machine has.
constexpr rlim_t ADDRESS_SPACE_MARGIN = rlim_t{256} << 20;

// The process's mapped size, from /proc/self/statm's first field (pages);
// 0 where it cannot be read.
rlim_t mapped_size()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t count = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (count <= 0)
        return 0;
    text[count] = '\0';
    const unsigned long long pages = std::strtoull(text, nullptr, 10);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return page_size > 0 ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(page_size) : 0;
}

// The address space bounded at what is mapped now plus the margin, the
// hard limit too, so that it cannot be raised again; a limit already lower
// stays. OpenSSH's and Chromium's sandboxed processes are bounded the same
// way.
void bound_memory()
{
    const rlim_t mapped = mapped_size();
    rlimit limit;
    if (mapped == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    const rlim_t bound = mapped + ADDRESS_SPACE_MARGIN;
    if (limit.rlim_max == RLIM_INFINITY || bound < limit.rlim_max)
        limit.rlim_max = bound;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_AS, &limit);
}

// Every descriptor from `first` on closed, but `kept`: close_range, and
// where the kernel or an emulator lacks it (before Linux 5.9), one close
// per descriptor that /proc/self/fd lists.
void close_descriptors_from(int first, int kept)
{
    const unsigned last = ~0U;
    bool closed = true;
    if (kept >= first) {
        if (kept > first)
            closed = ::syscall(SYS_close_range, first, kept - 1, 0) == 0;
        closed = closed && ::syscall(SYS_close_range, kept + 1, last, 0) == 0;
    } else {
        closed = ::syscall(SYS_close_range, first, last, 0) == 0;
    }
    if (closed)
        return;
    DIR *const listing = ::opendir("/proc/self/fd");
    if (listing == nullptr)
        return;
    const int listing_descriptor = ::dirfd(listing);
    while (const dirent *entry = ::readdir(listing)) {
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor >= first && descriptor != kept && descriptor != listing_descriptor &&
            entry->d_name[0] != '.')
            ::close(descriptor);
    }
    ::closedir(listing);
}

// What the caller left open, the process has no business with: it keeps
// FILE's descriptor, standard output and standard error, and standard
// input points at /dev/null (read-write, as a daemon's does), so that
// nothing can read what the user types there, nor wait on it to learn when
// the user types. FILE has a descriptor of its own even when it names
// /dev/stdin; it is descriptor 0 only when the caller closed standard
// input, and then stays. The tool reads standard input only through FILE,
// so no caller sees a difference. FILE's descriptor moves down to the
// lowest free number, so that no number below it is free for the
// descriptor limit to leave. Returns it.
int keep_only_the_run_descriptors(int input_descriptor)
{
    close_descriptors_from(STDERR_FILENO + 1, input_descriptor);
    if (input_descriptor > STDERR_FILENO + 1) {
        const int lower = ::fcntl(input_descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (lower >= 0 && lower < input_descriptor) {
            ::close(input_descriptor);
            input_descriptor = lower;
        } else if (lower >= 0) {
            ::close(lower);
        }
    }
    if (input_descriptor == STDIN_FILENO)
        return input_descriptor;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) {
        ::close(STDIN_FILENO);
    } else if (nothing != STDIN_FILENO) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    } else {
        ::fcntl(STDIN_FILENO, F_SETFD, 0);
    }
    return input_descriptor;
}

// No descriptor can be made any more, whatever the kernel refuses of the
// rest (OpenSSH's rlimit sandbox does the same): the limit is the highest
// descriptor the run holds plus one. And a user who is not root can start
// no process (root is not held by this limit).
void bound_descriptors_and_processes(int input_descriptor)
{
    const rlim_t descriptors = static_cast<rlim_t>(std::max(input_descriptor, STDERR_FILENO)) + 1;
    const rlimit descriptor_limit = {descriptors, descriptors};
    ::setrlimit(RLIMIT_NOFILE, &descriptor_limit);
    if (::getuid() != 0) {
        const rlimit no_processes = {0, 0};
        ::setrlimit(RLIMIT_NPROC, &no_processes);
    }
}

}  // namespace

int confine_process(int input_descriptor)
{
    input_descriptor = keep_only_the_run_descriptors(input_descriptor);
    leave_abort_its_signal();
    bound_memory();
    // Without it neither Landlock nor an unprivileged seccomp filter is
    // allowed; with it, nothing the tool does changes.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    restrict_with_landlock();
    // After Landlock, whose ruleset is a descriptor of its own.
    bound_descriptors_and_processes(input_descriptor);
    load_seccomp_filter(input_descriptor);
    return input_descriptor;
}

#else

// The sanitizer build, and the reference that the start-up benchmark
// measures the confinement against (see CMakeLists.txt).
int confine_process(int input_descriptor) { return input_descriptor; }

#endif
