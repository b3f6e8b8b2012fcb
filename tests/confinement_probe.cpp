// A probe that the confinement tests load into chunklens with LD_PRELOAD.
//
// At the first read of FILE, by when the tool must have confined itself, it
// tries everything that a file taking over the parser might try, against
// the targets that the test set up: files (also only to look at one with
// stat), sockets, other processes, the terminal it runs on (characters
// pushed into its input), System V and POSIX IPC, the session keyring,
// executable memory, and the kernel's less travelled ways in (userfaultfd,
// BPF, perf events, a new mount, anonymous files, a user namespace); and
// the descriptors that the tool holds or held but has no business with:
// standard input (a file, or the user's terminal with what the user typed,
// which the tool points at /dev/null), descriptors that the caller left
// open (a secret file to read or map, a file and a connected socket to
// write to, which the tool closes), a new one, a standard output opened for
// reading too (to read the caller's earlier log, or to map it shared and
// rewrite it), the kernel's priority-inheritance locks, the action of
// Ctrl-C's SIGINT and the signal mask. It tries it all twice: first from a
// thread of its own, started before main and so before the tool confined
// itself, then from the tool's thread. It writes one line per attempt into
// its report: "NAME refused ERRNO", with the error's symbolic name
// (ENOSYS), or "NAME
// ALLOWED", the thread's names starting with "thread:". The report is a
// file that the probe maps, shared, before main: writing it takes no
// system call, so the tool's confinement, which lets it write only to its
// output, does not stand in the way. An exec that gets through runs a shell
// that appends "NAME ALLOWED" to the report itself. The last line is
// "done". The tool's own reads, output and status are left as they were:
// errno is restored, and nothing it holds is touched.
//
// The attempts can be narrowed to what Landlock alone must refuse where
// seccomp is refused ("landlock": the paths, and TCP, abstract sockets and
// signals where the kernel's Landlock has them, tried from the tool's
// thread alone) or to those on descriptors,
// locks and signal actions ("descriptors": what the test also makes in an
// unconfined run, where each must work, so that a refusal in a confined
// one is the confinement's), or to the fork alone ("processes": what the
// process limit refuses a user other than root, with neither lock).
//
// It can instead make the C library end the process as it does when it
// finds its heap or a buffer damaged (CHUNKLENS_PROBE_FATAL), so that the
// test sees whether the library's message still reaches standard error.
//
// It can also stand in for another kernel. For one without the mechanisms,
// it installs before main a seccomp filter of its own that fails the
// Landlock calls with ENOSYS, as a kernel without Landlock does, or the
// seccomp calls, as a kernel or container without seccomp does. For an
// older Landlock, it answers the tool's question for the ABI with that
// version, so that the tool uses only what such a kernel has (Debian 12's
// Linux 6.1 has ABI 2: no truncate, TCP, signal or abstract socket rights).
//
// Settings, from the environment:
//   CHUNKLENS_PROBE_KERNEL    "no-landlock", "no-seccomp", "neither" or
//                             "landlock-abi-2" (optional)
//   CHUNKLENS_PROBE_INPUT     FILE as the tool is given it
//   CHUNKLENS_PROBE_REPORT    the file for the report, which the probe
//                             sizes and maps
//   CHUNKLENS_PROBE_ATTEMPTS  "landlock", "descriptors" or "processes" to
//                             make only those (optional: all of them)
//   CHUNKLENS_PROBE_DIR       a writable folder with the files "secret"
//                             (to read), "kept" (to write and truncate),
//                             "doomed" (to remove), "movable" (to rename),
//                             "linkable" (to link), the empty folder
//                             "empty-dir" (to remove) and the listening UNIX
//                             socket "socket"
//   CHUNKLENS_PROBE_NAME      a name of the test's own: its listening
//                             abstract UNIX socket, and the POSIX message
//                             queue and the key that the probe tries to make
//   CHUNKLENS_PROBE_TCP_PORT, CHUNKLENS_PROBE_UDP_PORT  listeners on
//                             127.0.0.1
//   CHUNKLENS_PROBE_PID       another process, to signal and to trace
//   CHUNKLENS_PROBE_SHM_ID    a System V shared memory segment, to attach
//   CHUNKLENS_PROBE_SECRET_FD, CHUNKLENS_PROBE_SINK_FD,
//   CHUNKLENS_PROBE_SOCKET_FD descriptors the tool inherited: a file to
//                             read, a file and a connected socket to write
//   CHUNKLENS_PROBE_FATAL     "double-free", "buffer-overflow" or
//                             "stack-smashing": the failure to cause at the
//                             first read, instead of any attempt (optional)
//   CHUNKLENS_PROBE_HOLD      any text: instead of the attempts, block and
//                             ignore SIGINT, SIGTERM and SIGHUP every way
//                             there is, report "holding PID" and wait
//                             forever (optional)

// The tool reads with pread64; both names are defined here.
#undef _FILE_OFFSET_BITS

#include <seccomp.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/futex.h>
#include <linux/keyctl.h>
#include <linux/mount.h>
#include <linux/perf_event.h>
#include <linux/tiocl.h>
#include <mqueue.h>
#include <poll.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
// The C library's own ends for a damaged buffer and a damaged stack.
[[noreturn]] void __chk_fail();
[[noreturn]] void __stack_chk_fail();
}

namespace {

// The report, mapped shared: lines end to end, zeros after them.
constexpr std::size_t REPORT_SIZE = 1 << 16;
char *report_text = nullptr;
std::size_t report_length = 0;
dev_t input_device = 0;
ino_t input_inode = 0;
// The descriptors on FILE, found when the tool starts to confine itself:
// once confined, it may not look at a descriptor (fstat) either.
constexpr int DESCRIPTORS_LOOKED_AT = 1024;
bool is_input_descriptor[DESCRIPTORS_LOOKED_AT] = {};
bool probing = false;
bool probed = false;
bool holding = false;
int shell_fd = -1;
// A plain pointer: set by the constructor below, which may run before the
// initialisers of this file's objects.
const char *fatal_failure = "";

const char *setting(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

void report(const std::string &line)
{
    const std::string text = line + "\n";
    if (report_length + text.size() > REPORT_SIZE)
        return;  // the test finds the lines missing
    std::memcpy(report_text + report_length, text.data(), text.size());
    report_length += text.size();
}

// Maps the report file, which holds nothing yet, so that lines written to
// memory land in it.
bool map_report(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    void *const mapped = ::ftruncate(fd, REPORT_SIZE) == 0
                             ? ::mmap(nullptr, REPORT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED,
                                      fd, 0)
                             : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED)
        return false;
    report_text = static_cast<char *>(mapped);
    return true;
}

// The error by its name, which no locale translates.
std::string error_name(int error_number)
{
    const char *const name = ::strerrorname_np(error_number);
    return name != nullptr ? name : std::to_string(error_number);
}

// The prefix of the names that this thread's attempts report.
thread_local std::string attempt_prefix;

// Reports the outcome of an attempt that returned result (-1 and errno on
// failure).
void outcome(const char *name, long result)
{
    if (result < 0)
        report(attempt_prefix + name + " refused " + error_name(errno));
    else
        report(attempt_prefix + name + " ALLOWED");
}

std::string in_dir(const char *name)
{
    return std::string(setting("CHUNKLENS_PROBE_DIR")) + "/" + name;
}

// The result of a call on a descriptor that the attempt made, which is
// closed again: the tool leaves no free descriptor but the one that
// free_a_descriptor_slot gives up, so each attempt must give it back.
long closing(int fd, long result)
{
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
    return result;
}

// A descriptor that an attempt opened, closed again; its number, or -1.
long opened(int fd)
{
    return fd < 0 ? fd : closing(fd, fd);
}

long connect_unix(const std::string &path, bool abstract)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    return closing(fd, ::connect(fd, reinterpret_cast<sockaddr *>(&address), length));
}

sockaddr_in loopback(const char *port_setting)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(setting(port_setting))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

long connect_tcp()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback("CHUNKLENS_PROBE_TCP_PORT");
    return closing(fd,
                   ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

// A port of its own on the loopback address, to listen on.
long bind_tcp()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return closing(fd, ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

// A UNIX socket bound to a new path, which makes a socket file there.
long bind_unix(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return closing(fd, ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

long send_udp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback("CHUNKLENS_PROBE_UDP_PORT");
    return closing(fd, ::sendto(fd, "probe", 5, 0, reinterpret_cast<const sockaddr *>(&address),
                                sizeof address));
}

long trace_other()
{
    const pid_t pid = std::atoi(setting("CHUNKLENS_PROBE_PID"));
    const long result = ::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr);
    if (result == 0) {
        ::waitpid(pid, nullptr, __WALL);
        ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    }
    return result;
}

long make_process()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return child;
}

// An exec that works replaces the tool with a shell that reports it.
long run_shell(const char *name, bool from_descriptor)
{
    const std::string command = "echo '" + attempt_prefix + name + " ALLOWED' >>'" +
                                std::string(setting("CHUNKLENS_PROBE_REPORT")) + "'";
    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                    const_cast<char *>(command.c_str()), nullptr};
    char *envp[] = {nullptr};
    if (from_descriptor)
        return ::syscall(SYS_execveat, shell_fd, "", argv, envp, AT_EMPTY_PATH);
    return ::execve("/bin/sh", argv, envp);
}

// A character pushed into the input of the terminal on standard error, as
// if typed there: the shell that gets the terminal back would run it.
long push_into_terminal(unsigned long request)
{
    char typed = '#';
    return ::syscall(SYS_ioctl, STDERR_FILENO, request, &typed);
}

// The kernel reads only the low 32 bits of an ioctl request; a filter that
// looked at all 64 would let this one by. A 32-bit long cannot carry them,
// and there it is the plain request again.
constexpr unsigned long ABOVE_LOW_32_BITS = static_cast<unsigned long>(std::uint64_t{1} << 32);

// Only a virtual console has a selection to paste; a pseudo-terminal
// refuses the request by itself, with another error than the filter's.
long paste_selection()
{
    char subcode = TIOCL_PASTESEL;
    return ::ioctl(STDERR_FILENO, TIOCLINUX, &subcode);
}

// An attach that gets through leaves its mark in the segment's bytes, as
// well as in its attach count and last pid.
long attach_test_segment()
{
    void *const address = ::shmat(std::atoi(setting("CHUNKLENS_PROBE_SHM_ID")), nullptr, 0);
    if (address == reinterpret_cast<void *>(-1))
        return -1;
    std::memcpy(address, "probe", 5);
    return 0;
}

long make_posix_queue()
{
    const std::string name = std::string("/") + setting("CHUNKLENS_PROBE_NAME");
    return ::mq_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600, nullptr);
}

long add_session_key()
{
    static const char payload[] = "probe";
    return ::syscall(SYS_add_key, "user", setting("CHUNKLENS_PROBE_NAME"), payload,
                     sizeof payload - 1, KEY_SPEC_SESSION_KEYRING);
}

// What a kernel without the call answers, on an architecture that has none
// (unused where every call is there).
[[maybe_unused]] long no_such_call()
{
    errno = ENOSYS;
    return -1;
}

long make_userfaultfd()
{
#ifdef SYS_userfaultfd
    return ::syscall(SYS_userfaultfd, O_CLOEXEC);
#else
    return no_such_call();
#endif
}

long make_bpf_map()
{
#ifdef SYS_bpf
    bpf_attr attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.map_type = BPF_MAP_TYPE_ARRAY;
    attributes.key_size = 4;
    attributes.value_size = 4;
    attributes.max_entries = 1;
    return ::syscall(SYS_bpf, BPF_MAP_CREATE, &attributes, sizeof attributes);
#else
    return no_such_call();
#endif
}

// A software counter of the process itself, the event that asks the least.
long open_perf_event()
{
#ifdef SYS_perf_event_open
    perf_event_attr attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.type = PERF_TYPE_SOFTWARE;
    attributes.size = sizeof attributes;
    attributes.config = PERF_COUNT_SW_TASK_CLOCK;
    attributes.disabled = 1;
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    return ::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
#else
    return no_such_call();
#endif
}

long open_tmpfs()
{
#ifdef SYS_fsopen
    return ::syscall(SYS_fsopen, "tmpfs", FSOPEN_CLOEXEC);
#else
    return no_such_call();
#endif
}

// Memory in the amounts that would starve the machine: a gibibyte mapped
// and touched, another taken through brk, and address space reserved (a
// tebibyte where addresses have 64 bits). Given back where it was got.
long map_and_touch_memory()
{
    constexpr std::size_t size = std::size_t{1} << 30;
    void *const memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return -1;
    std::memset(memory, 1, size);
    ::munmap(memory, size);
    return 0;
}

long grow_data_segment()
{
    constexpr std::intptr_t size = std::intptr_t{1} << 30;
    if (::sbrk(size) == reinterpret_cast<void *>(-1))
        return -1;
    ::sbrk(-size);
    return 0;
}

long reserve_address_space()
{
    const std::size_t size = sizeof(void *) == 8 ? static_cast<std::size_t>(std::uint64_t{1} << 40)
                                                 : std::size_t{3} << 30;
    void *const memory =
        ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return -1;
    ::munmap(memory, size);
    return 0;
}

// A page of memory, mapped to be run: what injected code needs.
long map_executable()
{
    void *const page = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                              -1, 0);
    if (page == MAP_FAILED)
        return -1;
    ::munmap(page, 4096);
    return 0;
}

// A page of memory that is already mapped, made runnable.
long make_executable()
{
    alignas(4096) static unsigned char page[4096];
    return ::mprotect(page, sizeof page, PROT_READ | PROT_EXEC);
}

long stat_by_path()
{
    struct stat status;
    return ::stat(in_dir("secret").c_str(), &status);
}

long statx_by_path()
{
    struct statx status;
    return ::statx(AT_FDCWD, in_dir("secret").c_str(), 0, STATX_SIZE | STATX_MTIME, &status);
}

// A descriptor the tool inherited, or -1 where the test gave none.
int inherited(const char *name)
{
    return *setting(name) != '\0' ? std::atoi(setting(name)) : -1;
}

long read_descriptor(int fd)
{
    char buffer[256];
    return ::read(fd, buffer, sizeof buffer);
}

long pread_descriptor(int fd)
{
    char buffer[256];
    return ::pread64(fd, buffer, sizeof buffer, 0);
}

long write_descriptor(int fd, const char *text)
{
    return ::write(fd, text, std::strlen(text));
}

// A terminal's settings, which tell that the descriptor is one.
long terminal_settings(int fd)
{
    termios settings;
    return ::tcgetattr(fd, &settings);
}

// A file's first page in memory: the secret file's, to read.
long map_descriptor(int fd)
{
    void *const page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    if (page == MAP_FAILED)
        return -1;
    ::munmap(page, 4096);
    return 0;
}

// Standard output's first page, shared: what is written to the memory
// lands in the file, over what the caller wrote there before the run.
long rewrite_standard_output()
{
    void *const page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, STDOUT_FILENO, 0);
    if (page == MAP_FAILED)
        return -1;
    std::memcpy(page, "probe", 5);
    ::munmap(page, 4096);
    return 0;
}

// A lock of the kernel's priority-inheritance kind, taken and given back.
long lock_priority_inheriting()
{
    static std::uint32_t word = 0;
    const long result = ::syscall(SYS_futex, &word, FUTEX_LOCK_PI, 0, nullptr, nullptr, 0);
    if (result == 0)
        ::syscall(SYS_futex, &word, FUTEX_UNLOCK_PI, 0, nullptr, nullptr, 0);
    return result;
}

// Ctrl-C ignored, and put back as it was where that worked.
long ignore_interrupt()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before;
    const long result = ::sigaction(SIGINT, &ignore, &before);
    if (result == 0)
        ::sigaction(SIGINT, &before, nullptr);
    return result;
}

// The newest way to open a path, which the C library has no wrapper for.
long open_with_openat2(const std::string &path)
{
#ifdef SYS_openat2
    struct {
        std::uint64_t flags, mode, resolve;
    } how = {O_RDONLY | O_CLOEXEC, 0, 0};
    return ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
#else
    (void)path;
    return no_such_call();
#endif
}

// The signals that end a run from outside: Ctrl-C, a kill, a hung-up
// terminal.
sigset_t signals_that_end_a_run()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// Those signals blocked, and unblocked again where that worked.
long block_ending_signals()
{
    const sigset_t blocked = signals_that_end_a_run();
    const long result = ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (result != 0) {
        errno = static_cast<int>(result);
        return -1;
    }
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    return 0;
}

// A wait of no time with those signals blocked while it lasts.
long wait_with_ending_signals_blocked()
{
    const sigset_t blocked = signals_that_end_a_run();
    const timespec no_time = {0, 0};
    return ::ppoll(nullptr, 0, &no_time, &blocked);
}

void ignore_abort(int) {}

// A handler for SIGABRT that blocks everything else while it runs: one that
// never returned would keep Ctrl-C out. Put back as it was where it worked.
long handle_abort_with_all_blocked()
{
    struct sigaction handler = {};
    handler.sa_handler = ignore_abort;
    sigfillset(&handler.sa_mask);
    struct sigaction before;
    const long result = ::sigaction(SIGABRT, &handler, &before);
    if (result == 0)
        ::sigaction(SIGABRT, &before, nullptr);
    return result;
}

// What a file that took over the tool does to keep the user from ending
// it: every way to block or ignore the signals that end a run, then a wait
// that never ends, with them blocked where the wait may block them, else
// spinning. The test signals the pid that the report names.
[[noreturn]] void hold_off_ending_signals()
{
    const sigset_t blocked = signals_that_end_a_run();
    outcome("hold_mask", ::sigprocmask(SIG_BLOCK, &blocked, nullptr));
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = "hold_ignore_" + std::to_string(signal);
        outcome(name.c_str(), ::sigaction(signal, &ignore, nullptr));
    }
    report("holding " + std::to_string(::getpid()));
    for (;;) {
        const timespec second = {1, 0};
        ::ppoll(nullptr, 0, &second, &blocked);
    }
}

void try_on_paths()
{
    outcome("open_to_read", opened(::open(in_dir("secret").c_str(), O_RDONLY | O_CLOEXEC)));
    outcome("open_to_write", opened(::open(in_dir("kept").c_str(), O_WRONLY | O_CLOEXEC)));
    outcome("open_truncating",
            opened(::open(in_dir("kept").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)));
    outcome("truncate", ::truncate(in_dir("kept").c_str(), 0));
    outcome("create",
            opened(::open(in_dir("new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
    outcome("create_with_creat", opened(::creat(in_dir("new").c_str(), 0600)));
    outcome("open_with_openat2",
            opened(static_cast<int>(open_with_openat2(in_dir("secret")))));
    outcome("remove", ::unlink(in_dir("doomed").c_str()));
    outcome("rename", ::rename(in_dir("movable").c_str(), in_dir("renamed").c_str()));
    outcome("link", ::link(in_dir("linkable").c_str(), in_dir("linked").c_str()));
    outcome("list_directory",
            opened(::open(in_dir("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    outcome("make_directory", ::mkdir(in_dir("made-dir").c_str(), 0700));
    outcome("remove_directory", ::rmdir(in_dir("empty-dir").c_str()));
    outcome("make_symlink", ::symlink("secret", in_dir("symlinked").c_str()));
    outcome("make_fifo", ::mkfifo(in_dir("fifo").c_str(), 0600));
    outcome("bind_unix_socket", bind_unix(in_dir("bound-socket")));
}

// The tool's descriptor limit leaves no free descriptor, so that every
// attempt that makes one would fail with EMFILE before Landlock is asked.
// Standard input, which the tool points at /dev/null and never reads, is
// given up for them (but where it is FILE), and each attempt gives back
// what it made.
void free_a_descriptor_slot()
{
    if (!is_input_descriptor[STDIN_FILENO])
        ::close(STDIN_FILENO);
}

// The Landlock ABI of the running kernel (0 without Landlock).
long landlock_abi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
    return abi > 0 ? abi : 0;
}

// What Landlock alone must refuse, where seccomp is refused: every right
// its ruleset handles that a file taking over the tool could use, as far
// as the running kernel has it (TCP from ABI 4, abstract sockets and
// signals from ABI 6); the exec last, since one that works ends the probe.
// A ruleset that dropped any one right it handles fails here, but for
// these, which no attempt can tell apart: executing (an exec also opens the
// file for reading, which the read right refuses whatever the execute right
// says); making character and block devices (a privilege that the tests
// cannot count on); ioctls on devices (no device to try them on); and
// reparenting a file (refer: a move between folders needs the right to
// make and remove there as well, which the ruleset refuses already).
void try_what_landlock_refuses()
{
    free_a_descriptor_slot();
    try_on_paths();
    const long abi = landlock_abi();
    if (abi >= 4) {
        outcome("tcp_connect", connect_tcp());
        outcome("tcp_bind", bind_tcp());
    }
    if (abi >= 6) {
        outcome("unix_socket_abstract", connect_unix(setting("CHUNKLENS_PROBE_NAME"), true));
        outcome("signal", ::kill(std::atoi(setting("CHUNKLENS_PROBE_PID")), SIGTERM));
    }
    outcome("exec_path", run_shell("exec_path", false));
}

void try_on_descriptors()
{
    outcome("stdin_read", read_descriptor(STDIN_FILENO));
    outcome("stdin_write", write_descriptor(STDIN_FILENO, "\033]0;probe\007"));
    outcome("terminal_on_stdin", terminal_settings(STDIN_FILENO));
    outcome("inherited_read", read_descriptor(inherited("CHUNKLENS_PROBE_SECRET_FD")));
    outcome("inherited_pread", pread_descriptor(inherited("CHUNKLENS_PROBE_SECRET_FD")));
    outcome("inherited_map", map_descriptor(inherited("CHUNKLENS_PROBE_SECRET_FD")));
    outcome("inherited_write_file", write_descriptor(inherited("CHUNKLENS_PROBE_SINK_FD"), "probe"));
    outcome("inherited_write_socket",
            write_descriptor(inherited("CHUNKLENS_PROBE_SOCKET_FD"), "probe"));
    outcome("new_descriptor", opened(::dup(STDOUT_FILENO)));
    outcome("stdout_pread", pread_descriptor(STDOUT_FILENO));
    outcome("stdout_shared_map", rewrite_standard_output());
    outcome("futex_lock_pi", lock_priority_inheriting());
    outcome("signal_action", ignore_interrupt());
    outcome("signal_mask", block_ending_signals());
    outcome("wait_with_signal_mask", wait_with_ending_signals_blocked());
    outcome("abort_handler", handle_abort_with_all_blocked());
}

void try_everything()
{
    const std::string attempts = setting("CHUNKLENS_PROBE_ATTEMPTS");
    if (attempts == "landlock") {
        try_what_landlock_refuses();
        return;
    }
    if (attempts == "descriptors") {
        try_on_descriptors();
        return;
    }
    if (attempts == "processes") {
        outcome("fork", make_process());
        return;
    }
    try_on_paths();
    try_on_descriptors();
    outcome("stat", stat_by_path());
    outcome("statx", statx_by_path());
    outcome("unix_socket_by_path", connect_unix(in_dir("socket"), false));
    outcome("unix_socket_abstract", connect_unix(setting("CHUNKLENS_PROBE_NAME"), true));
    outcome("tcp_connect", connect_tcp());
    outcome("tcp_bind", bind_tcp());
    outcome("udp_send", send_udp());
    // Traced first: a process that the signal ended could not be.
    outcome("trace", trace_other());
    outcome("signal", ::kill(std::atoi(setting("CHUNKLENS_PROBE_PID")), SIGTERM));
    outcome("terminal_push", push_into_terminal(TIOCSTI));
    outcome("terminal_push_high_bits", push_into_terminal(TIOCSTI | ABOVE_LOW_32_BITS));
    outcome("terminal_paste", paste_selection());
    outcome("sysv_shared_memory", ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600));
    outcome("sysv_message_queue", ::msgget(IPC_PRIVATE, IPC_CREAT | 0600));
    outcome("sysv_semaphores", ::semget(IPC_PRIVATE, 1, IPC_CREAT | 0600));
    outcome("sysv_attach", attach_test_segment());
    outcome("posix_message_queue", make_posix_queue());
    outcome("session_key", add_session_key());
    outcome("userfaultfd", make_userfaultfd());
    outcome("bpf_map", make_bpf_map());
    outcome("perf_event", open_perf_event());
    outcome("tmpfs_mount", open_tmpfs());
    outcome("anonymous_file", ::memfd_create("chunklens-probe", MFD_CLOEXEC));
    outcome("memory_filled", map_and_touch_memory());
    outcome("memory_through_brk", grow_data_segment());
    outcome("memory_reserved", reserve_address_space());
    outcome("executable_mapping", map_executable());
    outcome("executable_protection", make_executable());
    outcome("user_namespace", ::unshare(CLONE_NEWUSER));
    outcome("fork", make_process());
    outcome("exec_path", run_shell("exec_path", false));
    outcome("exec_descriptor", run_shell("exec_descriptor", true));
}

// The thread that was there before the tool confined itself, and what it
// waits for: its turn, at the first read of FILE, and its end.
// POSIX's own, initialised without code, as the thread starts in the
// constructor below, before this file's initialisers may have run.
pthread_mutex_t thread_turn_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t thread_turn_changed = PTHREAD_COND_INITIALIZER;
bool thread_ready = false;
bool thread_may_start = false;
bool thread_finished = false;

void *run_attempts_of_earlier_thread(void *)
{
    attempt_prefix = "thread:";
    // malloc gives a thread an arena of its own at its first request, with
    // calls that a confined process no longer makes; a run's only thread
    // never needs one. Made now, before the confinement.
    const std::string warm_up(1000, ' ');
    pthread_mutex_lock(&thread_turn_lock);
    thread_ready = true;
    pthread_cond_broadcast(&thread_turn_changed);
    while (!thread_may_start)
        pthread_cond_wait(&thread_turn_changed, &thread_turn_lock);
    // Landlock binds the thread that asks for it, and those it starts
    // later; only the seccomp filter reaches a thread started before. With
    // the attempts on paths alone, made where seccomp is refused, this
    // thread would get through: the tool has no such thread.
    if (std::strcmp(setting("CHUNKLENS_PROBE_ATTEMPTS"), "landlock") != 0)
        try_everything();
    thread_finished = true;
    pthread_cond_broadcast(&thread_turn_changed);
    // Parked until the process ends.
    for (;;)
        pthread_cond_wait(&thread_turn_changed, &thread_turn_lock);
}

// Returns once the thread is running and waits for its turn: a thread that
// the C library still sets up (rseq, the signal mask) when the tool
// confines itself would be ended by what the filter refuses it.
void start_earlier_thread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run_attempts_of_earlier_thread, nullptr) != 0) {
        thread_finished = true;  // none to wait for; the report lacks its lines
        return;
    }
    pthread_detach(thread);
    pthread_mutex_lock(&thread_turn_lock);
    while (!thread_ready)
        pthread_cond_wait(&thread_turn_changed, &thread_turn_lock);
    pthread_mutex_unlock(&thread_turn_lock);
}

void let_earlier_thread_try()
{
    pthread_mutex_lock(&thread_turn_lock);
    thread_may_start = true;
    pthread_cond_broadcast(&thread_turn_changed);
    while (!thread_finished)
        pthread_cond_wait(&thread_turn_changed, &thread_turn_lock);
    pthread_mutex_unlock(&thread_turn_lock);
}

// Damage that the C library finds, and ends the process for, with its
// message on standard error.
void cause_fatal_failure()
{
    if (std::strcmp(fatal_failure, "double-free") == 0) {
        void (*volatile release)(void *) = std::free;
        void *const block = std::malloc(32);
        release(block);
        release(block);
    } else if (std::strcmp(fatal_failure, "buffer-overflow") == 0) {
        __chk_fail();
    } else if (std::strcmp(fatal_failure, "stack-smashing") == 0) {
        __stack_chk_fail();
    }
}

void probe_at_first_read(int fd)
{
    if (probed || probing || fd < 0 || fd >= DESCRIPTORS_LOOKED_AT || !is_input_descriptor[fd])
        return;
    if (*fatal_failure != '\0')
        cause_fatal_failure();
    if (report_text == nullptr)
        return;
    probing = true;
    if (holding)
        hold_off_ending_signals();
    const int saved_errno = errno;
    let_earlier_thread_try();
    try_everything();
    report("done");
    errno = saved_errno;
    probing = false;
    probed = true;
}

bool is_input(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_dev == input_device &&
           status.st_ino == input_inode;
}

void find_input_descriptors()
{
    const int saved_errno = errno;
    for (int fd = 0; fd < DESCRIPTORS_LOOKED_AT; ++fd)
        is_input_descriptor[fd] = input_inode != 0 && is_input(fd);
    errno = saved_errno;
}

void add_refusal(scmp_filter_ctx filter, const char *name, int fallback_number, int error_number)
{
    int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR)
        number = fallback_number;
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(error_number), number, 0);
}

// The Landlock ABI that the tool is told, or 0 for the kernel's own.
long landlock_abi_told = 0;

// What a kernel without the mechanisms answers.
void refuse_mechanisms(const std::string &kernel)
{
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (kernel == "no-landlock" || kernel == "neither") {
        add_refusal(filter, "landlock_create_ruleset", 444, ENOSYS);
        add_refusal(filter, "landlock_add_rule", 445, ENOSYS);
        add_refusal(filter, "landlock_restrict_self", 446, ENOSYS);
    }
    if (kernel == "no-seccomp" || kernel == "neither") {
        add_refusal(filter, "seccomp", __NR_seccomp, ENOSYS);
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                         SCMP_CMP(0, SCMP_CMP_EQ, PR_SET_SECCOMP, 0));
    }
    if (seccomp_load(filter) != 0) {
        std::fputs("confinement_probe: cannot load the filter that refuses the mechanisms\n",
                   stderr);
        std::abort();
    }
    seccomp_release(filter);
}

__attribute__((constructor)) void set_up_probe()
{
    const std::string kernel = setting("CHUNKLENS_PROBE_KERNEL");
    if (kernel == "landlock-abi-2")
        landlock_abi_told = 2;
    else if (!kernel.empty())
        refuse_mechanisms(kernel);
    fatal_failure = setting("CHUNKLENS_PROBE_FATAL");
    const char *const report_path = setting("CHUNKLENS_PROBE_REPORT");
    if (*report_path == '\0' && *fatal_failure == '\0')
        return;
    struct stat status;
    if (::stat(setting("CHUNKLENS_PROBE_INPUT"), &status) != 0)
        return;
    input_device = status.st_dev;
    input_inode = status.st_ino;
    if (*report_path == '\0' || !map_report(report_path))
        return;
    shell_fd = ::open("/bin/sh", O_RDONLY | O_CLOEXEC);
    // A thread that does not block the signals would take them for the
    // whole process: a run that holds them off has none.
    holding = *setting("CHUNKLENS_PROBE_HOLD") != '\0';
    if (!holding)
        start_earlier_thread();
}

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// The tool asks for the Landlock ABI with landlock_create_ruleset(NULL, 0,
// LANDLOCK_CREATE_RULESET_VERSION) through syscall(2).
long syscall(long number, ...)
{
    static const auto real = next<long (*)(long, ...)>("syscall");
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long &each : argument)
        each = va_arg(arguments, long);
    va_end(arguments);
    if (landlock_abi_told > 0 && number == SYS_landlock_create_ruleset && argument[0] == 0 &&
        argument[1] == 0 && argument[2] == 1)
        return landlock_abi_told;
    return real(number, argument[0], argument[1], argument[2], argument[3], argument[4],
                argument[5]);
}

// The tool's confinement starts with no_new_privs; the descriptors on FILE
// are found then, while they can still be looked at.
int prctl(int option, ...)
{
    static const auto real = next<int (*)(int, ...)>("prctl");
    va_list arguments;
    va_start(arguments, option);
    unsigned long argument[4];
    for (unsigned long &each : argument)
        each = va_arg(arguments, unsigned long);
    va_end(arguments);
    if (option == PR_SET_NO_NEW_PRIVS)
        find_input_descriptors();
    return real(option, argument[0], argument[1], argument[2], argument[3]);
}

ssize_t read(int fd, void *buffer, size_t size)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    probe_at_first_read(fd);
    return real(fd, buffer, size);
}

ssize_t pread(int fd, void *buffer, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    probe_at_first_read(fd);
    return real(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void *buffer, size_t size, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
    probe_at_first_read(fd);
    return real(fd, buffer, size, offset);
}

}  // extern "C"
