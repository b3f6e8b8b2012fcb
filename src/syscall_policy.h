// The system calls that chunklens may make once FILE is open, with the
// arguments it may give them, by the names of libseccomp's tables, for
// every architecture the tool is built for: the one statement of the
// policy (the man page's SECURITY section says what users see of it, and
// tests/policy_words_test.cpp fails when the two part ways). The
// build turns this list into the seccomp program that the tool loads for
// every thread of the process (syscall_filter_maker.cpp); the tests check
// that program against it.
//
// Everything not named here fails with ENOSYS, what a kernel without the
// call answers, so that a library that tries something new falls back as it
// does on an older kernel, and nothing is killed. A name that an
// architecture does not have is passed over there (arm64 has no poll, its C
// library calls ppoll; 32-bit ones add the *64 forms).
#pragma once

#include <cerrno>
#include <cstdint>

namespace syscall_policy {

// Allowed whatever their arguments.
inline constexpr const char *ANY_ARGUMENTS[] = {
    // Waiting for a stream: FILE when it is one, standard output when it is
    // a pipe. poll takes its descriptors in an array in memory, which a
    // filter cannot read; it only waits, and a descriptor it reports ready
    // can be read or written only as the rules below allow. (ppoll, which
    // can also change the signal mask, is below.)
    "poll",
    // Memory, as malloc gets it and gives it back (mmap below).
    "brk", "munmap", "mremap",
    // The clock, where the vDSO does not answer it (some emulators).
    "clock_gettime", "clock_gettime64",
    // The end of the run, and what abort() needs on its way there (signals
    // below).
    "exit", "exit_group", "getpid", "gettid",
    // A call interrupted by a stop (Ctrl-Z) and resumed.
    "restart_syscall",
};

// No call changes how a signal is handled or which signals are blocked:
// not rt_sigaction, rt_sigprocmask, sigaltstack, nor rt_sigreturn, which
// takes the mask to restore from memory, so Ctrl-C's SIGINT, SIGTERM and
// a hung-up terminal's SIGHUP end the run as they would have. The tool
// installs no handler, and abort() needs none of them: the confinement
// leaves SIGABRT at its default and unblocked, so abort()'s first raise
// ends the run. ppoll, which arm64's C library calls for poll, only
// without a signal mask of its own: the mask (the fourth argument) is a
// null pointer, as the C library passes it for poll.
inline constexpr const char *WAIT_CALLS[] = {"ppoll", "ppoll_time64"};
inline constexpr unsigned WAIT_SIGNAL_MASK_ARGUMENT = 3;

// Every descriptor argument below is compared on its low 32 bits, which is
// all the kernel reads of an int: a descriptor with high bits set is the
// descriptor of its low bits.

// Reading only from FILE. What FILE and standard output are was looked at
// before; no stat call is listed, as each of them takes a path (fstat is
// newfstatat(fd, "", AT_EMPTY_PATH) in the C library) and a filter cannot
// read one. Standard input, the user's terminal perhaps, and whatever the
// caller left open are out of reach. FILE's descriptor is known only to the
// run: the program compares the first argument with
// INPUT_DESCRIPTOR_PLACEHOLDER, which the tool replaces with it before it
// loads the program.
inline constexpr const char *INPUT_CALLS[] = {"read", "pread64"};
inline constexpr std::uint32_t INPUT_DESCRIPTOR_PLACEHOLDER = 0x7e1fd35c;

// Writing only to standard output and standard error.
inline constexpr const char *OUTPUT_CALLS[] = {"write"};
inline constexpr std::uint32_t OUTPUT_DESCRIPTORS[] = {1, 2};

// Calls that a run makes and must not get, refused with the error they get
// from the path rules: the C library and GLib look for message catalogues,
// locale files and character set modules when they first build an error
// message, and handle EACCES as "not there". The other ways to open a path
// (creat, openat2) are refused the same way, so that every open of a path
// fails alike.
struct Refusal {
    const char *name;
    int error_number;
};
inline constexpr Refusal REFUSED[] = {
    {"open", EACCES},
    {"openat", EACCES},
    {"openat2", EACCES},
    {"creat", EACCES},
};

// writev only to standard error: the C library writes its fatal messages
// with it ("free(): double free detected in tcache 2", "*** buffer
// overflow detected ***") just before abort(), and never asks for the
// terminal instead (glibc 2.36).
inline constexpr const char *WRITEV_CALLS[] = {"writev"};
inline constexpr std::uint32_t WRITEV_DESCRIPTOR = 2;

// mmap only for private anonymous memory that cannot be run, which is all
// malloc's large blocks and the C library's message area ask for: the
// protection (the third argument) has no bit outside PROT_READ |
// PROT_WRITE, and mprotect is not listed, so no mapping becomes executable
// later; the flags (the fourth) have MAP_PRIVATE as their type and
// MAP_ANONYMOUS set, so that no file, standard output opened read-write
// included, is mapped, and nothing is shared; the descriptor (the fifth) is
// -1, as the C library passes it. All three are compared on their low 32
// bits, which is all the kernel reads of them. Two architectures pass
// mmap's arguments in memory, where the filter cannot look: i386's old mmap
// is never used (its C library calls mmap2) and stays refused; s390x's mmap
// is the only one its C library has, and is let through whatever it asks
// for.
inline constexpr const char *MAPPING_CALLS[] = {"mmap", "mmap2"};
inline constexpr std::uint32_t MAPPING_PROTECTION_ALLOWED = 0x1 | 0x2;  // PROT_READ | PROT_WRITE
inline constexpr std::uint32_t MAPPING_FLAGS_CHECKED = 0x0f | 0x20;     // MAP_TYPE | MAP_ANONYMOUS
inline constexpr std::uint32_t MAPPING_FLAGS_REQUIRED = 0x02 | 0x20;    // MAP_PRIVATE | MAP_ANONYMOUS
inline constexpr std::uint32_t MAPPING_NO_DESCRIPTOR = 0xffffffff;      // -1

// fcntl only for the size of standard output's pipe, which the first dump
// enlarges (FILE's pipe is enlarged before the confinement).
inline constexpr std::uint32_t PIPE_SIZE_DESCRIPTOR = 1;
inline constexpr std::uint32_t PIPE_SIZE_SET = 1031;  // F_SETPIPE_SZ
inline constexpr std::uint32_t PIPE_SIZE_GET = 1032;  // F_GETPIPE_SZ
inline constexpr const char *FCNTL_CALLS[] = {"fcntl", "fcntl64"};
inline constexpr std::uint32_t FCNTL_COMMANDS[] = {PIPE_SIZE_SET, PIPE_SIZE_GET};

// ioctl only for asking whether a descriptor is a terminal (isatty, stdio
// choosing its buffering): TCGETS, and TCGETS2, which newer C libraries
// ask instead. The request is compared on its low 32 bits, which is all the
// kernel reads of it: a request with high bits set is the request of its
// low bits. powerpc numbers its terminal requests differently and has no
// TCGETS2.
inline constexpr std::uint32_t TCGETS_GENERIC = 0x5401;
inline constexpr std::uint32_t TCGETS2_GENERIC = 0x802c542a;
inline constexpr std::uint32_t TCGETS_POWERPC = 0x402c7413;
inline constexpr std::uint32_t TERMINAL_REQUESTS_GENERIC[] = {TCGETS_GENERIC, TCGETS2_GENERIC};
inline constexpr std::uint32_t TERMINAL_REQUESTS_POWERPC[] = {TCGETS_POWERPC};

// Signals only to the process itself, which abort() sends with tgkill (kill
// and tkill are the older ways to the same). The pid is known only to the
// run: the program compares the first argument with OWN_PID_PLACEHOLDER,
// which the tool replaces with its pid before it loads it. The placeholder
// is above any pid Linux gives (at most 2^22) and no other constant of the
// program has its value.
inline constexpr const char *SIGNAL_CALLS[] = {"kill", "tkill", "tgkill"};
inline constexpr std::uint32_t OWN_PID_PLACEHOLDER = 0x7e1f5e1f;

// futex only for the private wait and wake forms, which the C library's
// and GLib's locks use (a lock left to another thread, pthread_once, a
// condition's wait with or without its realtime clock); not the
// priority-inheritance, requeue or shared operations. The operation (the
// second argument) is compared on its low 32 bits.
inline constexpr const char *FUTEX_CALLS[] = {"futex", "futex_time64"};
inline constexpr std::uint32_t FUTEX_PRIVATE = 128;
inline constexpr std::uint32_t FUTEX_CLOCK_REALTIME = 256;
inline constexpr std::uint32_t FUTEX_OPERATIONS[] = {
    FUTEX_PRIVATE | 0,                         // FUTEX_WAIT_PRIVATE
    FUTEX_PRIVATE | 1,                         // FUTEX_WAKE_PRIVATE
    FUTEX_PRIVATE | 9,                         // FUTEX_WAIT_BITSET_PRIVATE
    FUTEX_PRIVATE | 10,                        // FUTEX_WAKE_BITSET_PRIVATE
    FUTEX_PRIVATE | FUTEX_CLOCK_REALTIME | 9,  // the same wait, timed by the realtime clock
};

// The error of every call not allowed above, and of calls made through
// another architecture's entry (i386 or x32 on amd64).
inline constexpr int DEFAULT_ERROR = ENOSYS;

}  // namespace syscall_policy
