// The seccomp program that the build makes for each architecture, run in an
// interpreter for every system call number of that architecture: exactly
// the listed calls pass, with the arguments of each rule exactly the calls
// of that rule; the calls that would let a file that took over the tool
// reach anything fail whatever their arguments; the rules on arguments hold
// (reading only FILE, writing only to standard output and standard error,
// the terminal, fcntl, signals and their actions, futex operations, writev
// to standard error, mappings of private anonymous memory that cannot be
// run); and a call through another architecture's entry fails. The
// architectures where qemu cannot confine the tool are checked here all the
// same.

#include "seccomp_program.h"
#include "syscall_policy.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <seccomp.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#ifndef CHUNKLENS_SYSCALL_FILTERS
#error "CHUNKLENS_SYSCALL_FILTERS must name the folder of the programs"
#endif

namespace chunklens_test {
namespace {

// libseccomp's names of the architectures the project builds for: amd64,
// i386, arm64, armhf, ppc64el, s390x.
const char *const ARCHITECTURES[] = {"x86_64", "x86", "aarch64", "arm", "ppc64le", "s390x"};

constexpr std::uint32_t OWN_PID = 4242;
constexpr std::uint32_t OTHER_PID = 4243;
// FILE's descriptor as the tests patch it in. Not 3, the one a run usually
// gets, so that a program that compared with 3 instead of the patched value
// fails here.
constexpr std::uint32_t INPUT_FD = 7;
constexpr std::uint64_t HIGH_BITS = 0xffffffff00000000ULL;
constexpr std::uint64_t PRIVATE_ANONYMOUS = 0x02 | 0x20;  // MAP_PRIVATE | MAP_ANONYMOUS

std::uint32_t arch_token(const std::string &name)
{
    const std::uint32_t token = seccomp_arch_resolve_name(name.c_str());
    if (token == 0)
        throw std::runtime_error("libseccomp does not know " + name);
    return token;
}

std::optional<std::string> call_name(std::uint32_t arch, int number)
{
    char *name = seccomp_syscall_resolve_num_arch(arch, number);
    if (name == nullptr)
        return std::nullopt;
    std::string text = name;
    std::free(name);
    return text;
}

template <typename List>
bool listed(const List &list, const std::string &name)
{
    return std::find_if(std::begin(list), std::end(list),
                        [&](const auto &entry) { return name == entry; }) != std::end(list);
}

std::optional<int> refusal_of(const std::string &name)
{
    for (const syscall_policy::Refusal &refusal : syscall_policy::REFUSED) {
        if (name == refusal.name)
            return refusal.error_number;
    }
    return std::nullopt;
}

class SyscallFilterTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        arch_ = arch_token(GetParam());
        program_ = read_seccomp_program_for_run(
            std::string(CHUNKLENS_SYSCALL_FILTERS) + "/" + GetParam() + ".inc", OWN_PID,
            INPUT_FD);
    }

    std::uint32_t decide(int number, std::array<std::uint64_t, 6> args = {}) const
    {
        SeccompCall call;
        call.number = number;
        call.arch = arch_;
        call.args = args;
        return run_seccomp_program(program_, call, arch_is_big_endian(arch_));
    }

    // The decision for a call by name, or nothing where the architecture
    // lacks it.
    std::optional<std::uint32_t> decide(const char *name, std::array<std::uint64_t, 6> args = {}) const
    {
        const int number = seccomp_syscall_resolve_name_arch(arch_, name);
        if (number < 0)
            return std::nullopt;
        return decide(number, args);
    }

    // How the program takes a mapping call: by its protection, flags and
    // descriptor; whatever it asks, where the arguments are in memory and
    // the call is the only mmap there is (s390x); or not at all (i386's old
    // mmap, which its C library never calls, and every other call).
    enum class Mapping { NotAllowed, ByArguments, WhateverItAsks };
    Mapping mapping_rule(const std::string &name) const
    {
        if (name != "mmap" && name != "mmap2")
            return Mapping::NotAllowed;
        if (name == "mmap" && arch_ == SCMP_ARCH_X86)
            return Mapping::NotAllowed;
        if (name == "mmap" && arch_ == SCMP_ARCH_S390X)
            return Mapping::WhateverItAsks;
        return Mapping::ByArguments;
    }

    std::vector<std::string> mappings_by_arguments() const
    {
        std::vector<std::string> names;
        for (const char *name : {"mmap", "mmap2"}) {
            if (seccomp_syscall_resolve_name_arch(arch_, name) >= 0 &&
                mapping_rule(name) == Mapping::ByArguments)
                names.push_back(name);
        }
        return names;
    }

    // -1 as the C library passes it for "no descriptor": in a 64-bit
    // register, sign-extended; in a 32-bit one, which the kernel hands the
    // filter zero-extended.
    std::uint64_t no_descriptor() const
    {
        return (arch_ & __AUDIT_ARCH_64BIT) != 0 ? ~std::uint64_t{0} : 0xffffffffU;
    }

    std::uint64_t terminal_query() const { return is_powerpc() ? 0x402c7413 : 0x5401; }  // TCGETS

    bool is_powerpc() const
    {
        return arch_ == SCMP_ARCH_PPC64LE || arch_ == SCMP_ARCH_PPC64 || arch_ == SCMP_ARCH_PPC;
    }

    // Every number the architecture gives a call, and every number of the
    // range that it does not, which must fail too.
    std::vector<int> numbers_to_try() const
    {
        std::vector<int> numbers;
        for (int number = 0; number < 1024; ++number)
            numbers.push_back(number);
        if (arch_ == SCMP_ARCH_ARM) {  // ARM's private calls
            for (int number = 0xf0000; number < 0xf0010; ++number)
                numbers.push_back(number);
        }
        return numbers;
    }

    std::uint32_t arch_ = 0;
    SeccompProgram program_;
};

const std::uint32_t ALLOW = seccomp_allow();
const std::uint32_t NO_SUCH_CALL = seccomp_error(syscall_policy::DEFAULT_ERROR);

// For every number, with arguments that one rule on arguments takes, the
// calls of that rule pass and no other (a rule given to the wrong call, or
// a condition lost, shows here); with arguments that no rule takes, only
// the calls allowed whatever their arguments.
TEST_P(SyscallFilterTest, ExactlyTheListedCallsPass)
{
    const std::uint64_t buffer = 0x7fff0000;
    // A descriptor first, then F_SETPIPE_SZ, where read and write take a
    // buffer whatever its address: what fcntl, read and write all accept
    // on the descriptors they are allowed.
    const auto on = [](std::uint64_t fd) {
        return std::array<std::uint64_t, 6>{fd, 1031, 4096, 0, 0, 0};
    };
    struct Case {
        const char *what;
        std::array<std::uint64_t, 6> args;
        std::vector<std::string> taken_by;  // besides the calls allowed whatever their arguments
    };
    const std::vector<Case> cases = {
        // The third asks for an executable mapping.
        {"arguments no rule takes", {buffer, buffer, 0x7fff0007, 2, 3, 4}, {}},
        // Standard input read or written, memory neither private nor
        // anonymous, a shared FUTEX_WAIT, the action of signal 0.
        {"zeros", {}, {}},
        {"FILE's descriptor", on(INPUT_FD), {"read", "pread64"}},
        {"FILE's descriptor, high bits set", on(INPUT_FD | HIGH_BITS), {"read", "pread64"}},
        {"standard output", on(1), {"write", "fcntl", "fcntl64"}},
        {"standard output, high bits set", on(1 | HIGH_BITS), {"write", "fcntl", "fcntl64"}},
        {"standard error", on(2), {"write", "writev"}},
        {"standard input", on(0), {}},
        {"descriptor 4", on(4), {}},
        {"descriptor 4, high bits set", on(4 | HIGH_BITS), {}},
        {"FILE's descriptor in the high half", on(std::uint64_t{INPUT_FD} << 32), {}},
        // What the program compared with before the run patched FILE's in.
        {"the descriptor placeholder", on(syscall_policy::INPUT_DESCRIPTOR_PLACEHOLDER), {}},
        {"private anonymous memory", {0, 4096, 0x3, PRIVATE_ANONYMOUS, no_descriptor(), 0},
         mappings_by_arguments()},
        {"a private futex wake", {buffer, 129, 1, 0, 0, 0}, {"futex", "futex_time64"}},
        {"a wait with a signal mask", {buffer, 1, buffer, buffer, 8, 0}, {}},
        {"a signal to itself", {OWN_PID, OWN_PID, 6, 0, 0, 0}, {"kill", "tkill", "tgkill"}},
        {"a terminal query", {0, terminal_query(), buffer, 0, 0, 0}, {"ioctl"}},
    };
    for (const int number : numbers_to_try()) {
        const std::string name = call_name(arch_, number).value_or("(none)");
        const bool any_arguments = listed(syscall_policy::ANY_ARGUMENTS, name) ||
                                   mapping_rule(name) == Mapping::WhateverItAsks;
        const bool waits = listed(syscall_policy::WAIT_CALLS, name);
        for (const Case &each : cases) {
            std::uint32_t expected = NO_SUCH_CALL;
            const bool without_signal_mask =
                each.args[syscall_policy::WAIT_SIGNAL_MASK_ARGUMENT] == 0;
            if (any_arguments || listed(each.taken_by, name) || (waits && without_signal_mask))
                expected = ALLOW;
            else if (const std::optional<int> error = refusal_of(name))
                expected = seccomp_error(*error);
            EXPECT_EQ(decide(number, each.args), expected)
                << name << " (" << number << ") with " << each.what;
        }
    }
}

// What a run needs, whatever the architecture calls it, with the arguments
// a run gives it: one of each group must pass.
TEST_P(SyscallFilterTest, WhatARunNeedsPasses)
{
    struct Need {
        std::vector<const char *> group;
        std::array<std::uint64_t, 6> args;
    };
    const std::uint64_t buffer = 0x7fff0000;
    const std::vector<Need> needs = {
        {{"read"}, {INPUT_FD, buffer, 131072}},               // FILE, a stream
        {{"pread64"}, {INPUT_FD, buffer, 131072, 131072}},    // FILE, a file
        {{"write"}, {1, buffer, 196608}},                     // the listing, a dump
        {{"write"}, {2, buffer, 89}},                         // a message
        {{"fcntl", "fcntl64"}, {1, 1031, 1 << 20}},           // a dump into a pipe
        {{"fcntl", "fcntl64"}, {1, 1032}},
        {{"poll", "ppoll", "ppoll_time64"}, {buffer, 1, 0}},  // a stream, either side
        {{"poll", "ppoll", "ppoll_time64"}, {buffer, 1, buffer, 0, 8}},
        // malloc's large blocks
        {{"mmap", "mmap2"}, {0, 1 << 20, 0x3, PRIVATE_ANONYMOUS, no_descriptor(), 0}},
        {{"munmap"}, {buffer, 1 << 20}},
        {{"brk"}, {0}},
        // A lock another thread holds; its release.
        {{"futex", "futex_time64"}, {buffer, 128, 2}},
        {{"futex", "futex_time64"}, {buffer, 129, 1}},
        {{"getpid"}, {}},
        {{"exit_group"}, {1}},
    };
    for (const Need &need : needs) {
        bool passes = false;
        for (const char *name : need.group)
            passes = passes || decide(name, need.args) == ALLOW;
        EXPECT_TRUE(passes) << "none of the group of " << need.group.front() << " passes with "
                            << std::hex << need.args[0] << ", " << need.args[1];
    }
}

// Whatever their arguments, none of these gets through: the ways to other
// processes, programs, sockets, the user's keys and shared objects, and the
// parts of the kernel that an exploit of it would need.
TEST_P(SyscallFilterTest, CallsThatReachBeyondTheOutputFail)
{
    const char *const beyond[] = {
        "socket", "socketpair", "connect", "bind", "sendto", "sendmsg", "socketcall",
        "execve", "execveat", "fork", "vfork", "clone", "clone3", "ptrace",
        "process_vm_readv", "process_vm_writev", "pidfd_open", "pidfd_getfd", "kcmp",
        "shmget", "shmat", "shmctl", "msgget", "msgsnd", "semget", "semop", "ipc",
        "mq_open", "mq_timedsend", "add_key", "keyctl", "request_key",
        "userfaultfd", "bpf", "perf_event_open", "fsopen", "fsmount", "open_tree",
        "move_mount", "mount", "umount2", "setns", "unshare", "memfd_create",
        "io_uring_setup", "io_uring_enter", "mprotect", "personality", "prctl", "seccomp",
        "chmod", "fchmod", "fchmodat", "chown", "fchown", "truncate", "ftruncate", "unlink",
        "unlinkat", "rename", "renameat2", "link", "linkat", "symlink", "mkdir", "mknod",
        "setxattr", "fsetxattr", "removexattr", "rt_sigqueueinfo", "rt_tgsigqueueinfo",
        "landlock_create_ruleset", "dup", "dup2", "dup3", "splice", "vmsplice", "sendfile",
        // Every call that looks at a path, which a filter cannot read: fstat
        // itself is newfstatat(fd, "", AT_EMPTY_PATH) in the C library.
        "stat", "lstat", "stat64", "lstat64", "fstat", "fstat64", "newfstatat", "fstatat64",
        "statx", "access", "faccessat", "faccessat2", "readlink", "readlinkat", "getdents64",
        "statfs", "fstatfs", "getxattr", "lgetxattr", "listxattr", "chdir", "getcwd",
        "pwritev", "pwritev2", "pkey_mprotect", "remap_file_pages",
    };
    const std::array<std::uint64_t, 6> some = {OWN_PID, 0x5401, 1031, 0, 0, 0};
    for (const char *name : beyond) {
        for (const std::array<std::uint64_t, 6> &args : {std::array<std::uint64_t, 6>{}, some})
            EXPECT_NE(decide(name, args).value_or(NO_SUCH_CALL), ALLOW) << name;
    }
}

// However a path is opened, the open fails as the path rules fail it, with
// EACCES, which the C library and GLib take as "not there".
TEST_P(SyscallFilterTest, EveryOpenOfAPathFailsWithEACCES)
{
    const std::array<std::uint64_t, 6> some = {0xffffff9c, 0x7fff0000, 0, 0, 0, 0};  // AT_FDCWD
    for (const char *name : {"open", "openat", "openat2", "creat"}) {
        if (const std::optional<std::uint32_t> decision = decide(name, some)) {
            EXPECT_EQ(*decision, seccomp_error(EACCES)) << name;
        }
    }
}

TEST_P(SyscallFilterTest, TheTerminalIsOnlyAsked)
{
    const std::uint64_t terminal_query = is_powerpc() ? 0x402c7413 : 0x5401;  // TCGETS
    const std::uint64_t push_input = is_powerpc() ? 0x80017472 : 0x5412;      // TIOCSTI
    const std::uint64_t console = 0x541c;                                      // TIOCLINUX
    const std::uint64_t set_size = is_powerpc() ? 0x80087467 : 0x5414;        // TIOCSWINSZ
    EXPECT_EQ(decide("ioctl", {1, terminal_query}), ALLOW);
    // The kernel reads the request's low 32 bits alone.
    EXPECT_EQ(decide("ioctl", {2, terminal_query | HIGH_BITS}), ALLOW);
    for (const std::uint64_t request : {push_input, push_input | HIGH_BITS, push_input | (std::uint64_t{1} << 32),
                                        console, console | HIGH_BITS, set_size})
        EXPECT_EQ(decide("ioctl", {2, request}), NO_SUCH_CALL) << std::hex << request;
}

// The C library's fatal messages ("free(): double free detected...") go
// out with writev on standard error; no other descriptor gets a writev.
TEST_P(SyscallFilterTest, WritevOnlyToStandardError)
{
    EXPECT_EQ(decide("writev", {2, 0x7fff0000, 2}), ALLOW);
    // The kernel reads the descriptor's low 32 bits alone.
    EXPECT_EQ(decide("writev", {2 | HIGH_BITS, 0x7fff0000, 2}), ALLOW);
    for (const std::uint64_t fd : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3},
                                   std::uint64_t{0xffffffff}, std::uint64_t{0x102}})
        EXPECT_EQ(decide("writev", {fd, 0x7fff0000, 2}), NO_SUCH_CALL) << fd;
}

// No mapping can be run: the protection has no bit outside read and write,
// in its low 32 bits, which are all the kernel reads of it.
TEST_P(SyscallFilterTest, MappingsAreNeverExecutable)
{
    const std::uint64_t read = 0x1, write = 0x2, exec = 0x4, sem = 0x8, grows_down = 0x01000000;
    const std::uint64_t mappable[] = {0, read, write, read | write, (read | write) | HIGH_BITS};
    const std::uint64_t refused[] = {exec,       read | exec, read | write | exec,
                                     exec | HIGH_BITS, sem, grows_down, 0x80000000};
    bool checked_by_protection = false;
    for (const char *name : {"mmap", "mmap2"}) {
        if (!decide(name))
            continue;
        const Mapping rule = mapping_rule(name);
        checked_by_protection = checked_by_protection || rule == Mapping::ByArguments;
        for (const std::uint64_t protection : mappable) {
            const std::uint32_t expected = rule == Mapping::NotAllowed ? NO_SUCH_CALL : ALLOW;
            EXPECT_EQ(decide(name, {0, 4096, protection, PRIVATE_ANONYMOUS, no_descriptor(), 0}),
                      expected)
                << name << " " << std::hex << protection;
        }
        for (const std::uint64_t protection : refused) {
            const std::uint32_t expected = rule == Mapping::WhateverItAsks ? ALLOW : NO_SUCH_CALL;
            EXPECT_EQ(decide(name, {0, 4096, protection, PRIVATE_ANONYMOUS, no_descriptor(), 0}),
                      expected)
                << name << " " << std::hex << protection;
        }
    }
    // Only s390x has no mmap whose protection the filter can see.
    EXPECT_EQ(checked_by_protection, arch_ != SCMP_ARCH_S390X);
}

// Nothing mapped but memory of the process's own: no file (FILE, or
// standard output opened read-write, which the dump would otherwise write
// through), nothing shared. The flags and the descriptor are compared on
// their low 32 bits, which are all the kernel reads of them; s390x's mmap
// passes whatever it asks and i386's old one fails whatever it asks.
TEST_P(SyscallFilterTest, MappingsAreOnlyPrivateAnonymousMemory)
{
    const std::uint64_t shared = 0x01, private_ = 0x02, shared_validate = 0x03,
                        anonymous = 0x20, stack = 0x20000;
    const std::uint64_t no_reserve = is_powerpc() ? 0x40 : 0x4000;
    const std::uint64_t none = no_descriptor();
    struct Case {
        std::uint64_t flags;
        std::uint64_t fd;
        bool mapped;
    };
    const Case cases[] = {
        {private_ | anonymous, none, true},
        // -1 as either width of C library passes it
        {private_ | anonymous, ~std::uint64_t{0}, true},
        {private_ | anonymous, 0xffffffff, true},
        // Flags that change how the memory is kept, not whose it is.
        {private_ | anonymous | no_reserve, none, true},
        {private_ | anonymous | stack | no_reserve, none, true},
        {(private_ | anonymous) | HIGH_BITS, none, true},
        // Shared: a file's pages written in place, or memory that another
        // process can come to hold.
        {shared | anonymous, none, false},
        {shared_validate | anonymous, none, false},
        {shared, 1, false},
        {shared, INPUT_FD, false},
        // A file, even privately.
        {private_, 1, false},
        {private_, INPUT_FD, false},
        {private_, none, false},
        // Anonymous, but with a descriptor.
        {private_ | anonymous, 0, false},
        {private_ | anonymous, 1, false},
        {private_ | anonymous, INPUT_FD, false},
        {private_ | anonymous, HIGH_BITS, false},  // descriptor 0
        // No type, or the type of the high half alone.
        {anonymous, none, false},
        {0, none, false},
        {(shared | anonymous) | ((private_ | anonymous) << 32), none, false},
        {anonymous | (private_ << 32), none, false},
    };
    bool checked_by_arguments = false;
    for (const char *name : {"mmap", "mmap2"}) {
        if (!decide(name))
            continue;
        const Mapping rule = mapping_rule(name);
        checked_by_arguments = checked_by_arguments || rule == Mapping::ByArguments;
        for (const Case &each : cases) {
            std::uint32_t expected = NO_SUCH_CALL;
            if (rule == Mapping::WhateverItAsks || (rule == Mapping::ByArguments && each.mapped))
                expected = ALLOW;
            EXPECT_EQ(decide(name, {0, 4096, 0x3, each.flags, each.fd, 0}), expected)
                << name << " flags " << std::hex << each.flags << " fd " << each.fd;
        }
    }
    EXPECT_EQ(checked_by_arguments, arch_ != SCMP_ARCH_S390X);
}

TEST_P(SyscallFilterTest, FcntlOnlyForThePipeSize)
{
    for (const char *name : syscall_policy::FCNTL_CALLS) {
        if (!decide(name))
            continue;
        EXPECT_EQ(decide(name, {1, 1031, 1 << 20}), ALLOW) << name << " F_SETPIPE_SZ";
        EXPECT_EQ(decide(name, {1, 1032}), ALLOW) << name << " F_GETPIPE_SZ";
        // F_DUPFD, F_SETFD, F_SETFL, F_SETOWN, F_SETLK, F_DUPFD_CLOEXEC
        for (const std::uint64_t command : {0, 2, 4, 8, 6, 1030})
            EXPECT_EQ(decide(name, {1, command}), NO_SUCH_CALL) << name << " " << command;
        // Only standard output's pipe: FILE's was enlarged before the
        // confinement, and no other pipe is the run's to change.
        EXPECT_EQ(decide(name, {1 | HIGH_BITS, 1032}), ALLOW) << name;
        for (const std::uint64_t fd : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{4},
                                       std::uint64_t{INPUT_FD}, std::uint64_t{1} << 32}) {
            EXPECT_EQ(decide(name, {fd, 1031, 1 << 20}), NO_SUCH_CALL) << name << " " << fd;
            EXPECT_EQ(decide(name, {fd, 1032}), NO_SUCH_CALL) << name << " " << fd;
        }
    }
}

// The C library's and GLib's locks wait and wake privately. The shared,
// requeue and priority-inheritance operations, which reach memory other
// processes map or the kernel's most intricate futex code, fail. The
// operation is compared on its low 32 bits, which are all the kernel reads
// of it.
TEST_P(SyscallFilterTest, FutexOnlyWaitsAndWakesPrivately)
{
    const std::uint64_t private_ = 128, realtime = 256;
    const std::uint64_t wait = 0, wake = 1, requeue = 3, cmp_requeue = 4, wake_op = 5,
                        lock_pi = 6, unlock_pi = 7, wait_bitset = 9, wake_bitset = 10,
                        wait_requeue_pi = 11, cmp_requeue_pi = 12, lock_pi2 = 13;
    const std::uint64_t taken[] = {
        private_ | wait, private_ | wake, private_ | wait_bitset, private_ | wake_bitset,
        private_ | realtime | wait_bitset, (private_ | wake) | HIGH_BITS,
    };
    const std::uint64_t refused[] = {
        wait, wake, wait_bitset, realtime | wait_bitset, requeue, private_ | requeue,
        cmp_requeue, private_ | cmp_requeue, private_ | wake_op, lock_pi, private_ | lock_pi,
        private_ | unlock_pi, cmp_requeue_pi, private_ | wait_requeue_pi, private_ | lock_pi2,
        lock_pi | HIGH_BITS, (private_ | wake) << 32,
    };
    ASSERT_TRUE(decide("futex").has_value());
    for (const char *name : {"futex", "futex_time64"}) {
        if (!decide(name))
            continue;
        for (const std::uint64_t operation : taken)
            EXPECT_EQ(decide(name, {0x7fff0000, operation, 1}), ALLOW)
                << name << " " << std::hex << operation;
        for (const std::uint64_t operation : refused)
            EXPECT_EQ(decide(name, {0x7fff0000, operation, 1}), NO_SUCH_CALL)
                << name << " " << std::hex << operation;
    }
}

// No signal's action or the signal mask can change, not even for a while:
// Ctrl-C, a hung-up terminal and SIGTERM end the run as the caller left
// them. Waiting with ppoll is allowed only without a mask of its own.
TEST_P(SyscallFilterTest, SignalsAreHandledAsTheCallerLeftThem)
{
    const std::uint64_t buffer = 0x7fff0000;
    const char *const changes[] = {
        "rt_sigaction", "sigaction", "signal", "rt_sigprocmask", "sigprocmask", "sigaltstack",
        "rt_sigreturn", "sigreturn", "rt_sigsuspend", "sigsuspend", "rt_sigtimedwait",
        "rt_sigtimedwait_time64", "signalfd", "signalfd4", "pselect6", "pselect6_time64",
        "epoll_pwait", "epoll_pwait2",
    };
    for (const char *name : changes) {
        // SIGABRT's action included: the tool leaves it at its default
        // before, so that abort() need not change it.
        for (const std::uint64_t signal : {std::uint64_t{2}, std::uint64_t{6}, std::uint64_t{15}})
            EXPECT_EQ(decide(name, {signal, buffer, buffer, 8, 0, 0}).value_or(NO_SUCH_CALL),
                      NO_SUCH_CALL)
                << name << " " << signal;
    }
    int waits_found = 0;
    for (const char *name : syscall_policy::WAIT_CALLS) {
        if (!decide(name))
            continue;
        ++waits_found;
        EXPECT_EQ(decide(name, {buffer, 1, buffer, 0, 8}), ALLOW) << name;
        EXPECT_EQ(decide(name, {buffer, 1, 0, buffer, 8}), NO_SUCH_CALL) << name;
        // A mask in the high half of the register is a mask all the same.
        if ((arch_ & __AUDIT_ARCH_64BIT) != 0) {
            EXPECT_EQ(decide(name, {buffer, 1, 0, HIGH_BITS, 8}), NO_SUCH_CALL) << name;
        }
    }
    // Every architecture has a ppoll, which arm64's C library needs.
    EXPECT_GT(waits_found, 0);
}

TEST_P(SyscallFilterTest, SignalsOnlyToItself)
{
    EXPECT_EQ(decide("kill", {OWN_PID, 6}), ALLOW);
    EXPECT_EQ(decide("tgkill", {OWN_PID, OWN_PID, 6}), ALLOW);
    EXPECT_EQ(decide("tkill", {OWN_PID, 6}), ALLOW);
    // Another process, the process group, every process.
    for (const std::uint64_t target : {std::uint64_t{OTHER_PID}, std::uint64_t{0}, ~std::uint64_t{0}}) {
        EXPECT_EQ(decide("kill", {target, 15}), NO_SUCH_CALL) << target;
        EXPECT_EQ(decide("tgkill", {target, OWN_PID, 15}), NO_SUCH_CALL) << target;
        EXPECT_EQ(decide("tkill", {target, 15}).value_or(NO_SUCH_CALL), NO_SUCH_CALL) << target;
    }
}

TEST_P(SyscallFilterTest, NoNewProcessOrThread)
{
    // SIGCHLD alone makes a process; CLONE_VM | CLONE_FS | CLONE_FILES |
    // CLONE_SIGHAND | CLONE_THREAD a thread, which no run needs either. s390
    // passes the flags second.
    for (const std::uint64_t flags : {std::uint64_t{0x11}, std::uint64_t{0x10f00}}) {
        EXPECT_EQ(decide("clone", {flags, 0}), NO_SUCH_CALL) << flags;
        EXPECT_EQ(decide("clone", {0, flags}), NO_SUCH_CALL) << flags;
    }
}

TEST_P(SyscallFilterTest, AnotherArchitecturesEntryFails)
{
    const int read_number = seccomp_syscall_resolve_name_arch(arch_, "read");
    for (const char *other : ARCHITECTURES) {
        const std::uint32_t other_arch = arch_token(other);
        if (other_arch == arch_)
            continue;
        SeccompCall call;
        call.arch = other_arch;
        call.number = seccomp_syscall_resolve_name_arch(other_arch, "read");
        EXPECT_EQ(run_seccomp_program(program_, call, arch_is_big_endian(arch_)), NO_SUCH_CALL)
            << other;
        call.number = read_number;
        EXPECT_EQ(run_seccomp_program(program_, call, arch_is_big_endian(arch_)), NO_SUCH_CALL)
            << other;
    }
    if (arch_ == SCMP_ARCH_X86_64) {
        // x32's calls come through amd64's entry with bit 30 set.
        const int x32_bit = 0x40000000;
        EXPECT_EQ(decide(x32_bit | read_number), NO_SUCH_CALL);
        EXPECT_EQ(decide(x32_bit | seccomp_syscall_resolve_name_arch(arch_, "write")),
                  NO_SUCH_CALL);
    }
}

INSTANTIATE_TEST_SUITE_P(Architectures, SyscallFilterTest, ::testing::ValuesIn(ARCHITECTURES),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// The program in the tool is the one made for the architecture it runs on.
TEST(SyscallFilter, TheToolHasTheProgramOfItsArchitecture)
{
    const std::uint32_t native = seccomp_arch_native();
    const char *native_name = nullptr;
    for (const char *name : ARCHITECTURES) {
        if (arch_token(name) == native)
            native_name = name;
    }
    if (native_name == nullptr)
        GTEST_SKIP() << "this architecture has no program among the ones checked";
    const SeccompProgram tool = read_seccomp_program(CHUNKLENS_NATIVE_SYSCALL_FILTER);
    const SeccompProgram checked =
        read_seccomp_program(std::string(CHUNKLENS_SYSCALL_FILTERS) + "/" + native_name + ".inc");
    ASSERT_EQ(tool.size(), checked.size());
    for (std::size_t i = 0; i < tool.size(); ++i) {
        EXPECT_EQ(tool[i].code, checked[i].code) << i;
        EXPECT_EQ(tool[i].jt, checked[i].jt) << i;
        EXPECT_EQ(tool[i].jf, checked[i].jf) << i;
        EXPECT_EQ(tool[i].k, checked[i].k) << i;
    }
}

}  // namespace
}  // namespace chunklens_test
