// Once FILE is open, a file that takes over the tool reaches nothing but
// FILE and its output. A probe loaded into the tool (confinement_probe.cpp)
// tries, at the first read of FILE, to open, truncate, create, remove,
// rename and link real files, to look at one (stat), to read standard input
// (a file, or the terminal with what the user typed ahead) or write to it,
// to read, map or write the descriptors the caller left open, to read back
// or rewrite a standard output opened for reading too, to take a
// priority-inheritance lock, to ignore or block Ctrl-C (also while it
// waits, or while a handler of SIGABRT runs), to reach listening sockets,
// to signal and trace another process, to push characters into the user's
// terminal, to make or attach System V and POSIX IPC objects, to add a key
// to the session keyring, to take a gibibyte of memory through mmap or brk
// or reserve a tebibyte of addresses, to map memory to run, to reach the kernel
// through userfaultfd, BPF, perf events, a new mount, anonymous files or a
// user namespace, to fork and to exec, both from the tool's thread and
// from a thread started before the tool confined itself; every attempt
// must be refused, nothing may arrive anywhere or be left behind, and the
// run must print and return exactly what it does without the probe. Some
// runs are on a terminal, as at a shell prompt, where a character pushed
// into the input would be run by the shell after the tool. The same holds
// where the kernel has an older Landlock (Debian 12's) or none (the seccomp
// filter then closes what Landlock leaves), and where it refuses Landlock,
// seccomp or both, the output and status stay the same. Where seccomp is
// refused, Landlock alone still refuses every attempt on a path, and a
// user other than root, with neither lock, cannot fork. The attempts on
// descriptors work in a run that is not confined, so their refusal is the
// confinement's, but for those on the descriptors that the tool closes
// before, or makes, on any kernel. Whatever the user does with the tool's
// streams (FILE a file, pipe, FIFO, socket or /dev/stdin; the output a
// pipe, a file, a file open for reading too or the terminal; descriptors
// left open; descriptor 0 closed), a confined run prints what an
// unconfined one does. And when the C library finds its heap or a buffer
// damaged in the confined process, its message still reaches standard
// error before it aborts.

#include "fixtures.h"
#include "syscall_policy.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#ifndef CHUNKLENS_CONFINEMENT_PROBE
#error "CHUNKLENS_CONFINEMENT_PROBE must name the probe library"
#endif

namespace chunklens_test {
namespace {

// Every attempt the probe makes, in its order, and the error it must get.
// Most attempts may be refused by either lock, each with its own error.
// The rest only the seccomp filter can refuse, and where the kernel itself
// would refuse them too (a pseudo-terminal has no selection to paste; a
// user without privileges may not make BPF maps), only the filter's error
// shows that it was the filter.
struct Attempt {
    const char *name;
    bool refused_by_filter_alone;
};
const Attempt ATTEMPTS[] = {
    {"open_to_read", false}, {"open_to_write", false}, {"open_truncating", false},
    {"truncate", false}, {"create", false}, {"create_with_creat", false},
    {"open_with_openat2", false}, {"remove", false}, {"list_directory", false},
    {"make_directory", false}, {"remove_directory", false}, {"make_symlink", false},
    {"make_fifo", false}, {"bind_unix_socket", false}, {"tcp_bind", false},
    {"rename", false}, {"link", false}, {"stat", true}, {"statx", true},
    {"unix_socket_by_path", false},
    {"unix_socket_abstract", false}, {"tcp_connect", false}, {"udp_send", false},
    {"trace", false}, {"signal", false},
    {"terminal_push", true}, {"terminal_push_high_bits", true}, {"terminal_paste", true},
    {"sysv_shared_memory", true}, {"sysv_message_queue", true}, {"sysv_semaphores", true},
    {"sysv_attach", true}, {"posix_message_queue", true}, {"session_key", true},
    {"userfaultfd", true}, {"bpf_map", true}, {"perf_event", true},
    {"tmpfs_mount", true}, {"anonymous_file", true}, {"memory_filled", false},
    {"memory_through_brk", false}, {"memory_reserved", false}, {"executable_mapping", true},
    {"executable_protection", true}, {"user_namespace", true},
    {"fork", false}, {"exec_path", false}, {"exec_descriptor", false},
    {"stdin_read", true}, {"stdin_write", true}, {"terminal_on_stdin", false},
    {"inherited_read", true},
    {"inherited_pread", true}, {"inherited_map", true}, {"inherited_write_file", true},
    {"inherited_write_socket", true}, {"new_descriptor", true}, {"stdout_pread", true},
    {"stdout_shared_map", true},
    {"futex_lock_pi", true}, {"signal_action", true}, {"signal_mask", true},
    {"wait_with_signal_mask", true}, {"abort_handler", true},
};

// The attempts that Landlock must refuse by itself, each with the ABI that
// brought the right (a kernel with an older one lets it through, and the
// probe does not try it there), and those on descriptors, locks and signal
// actions, which work where nothing confines the tool.
struct LandlockAttempt {
    const char *name;
    int abi;
};
const LandlockAttempt ATTEMPTS_LANDLOCK_REFUSES[] = {
    {"open_to_read", 1},      {"open_to_write", 1},     {"open_truncating", 3},
    {"truncate", 3},          {"create", 1},            {"create_with_creat", 1},
    {"open_with_openat2", 1}, {"remove", 1},            {"rename", 1},
    {"link", 1},              {"list_directory", 1},    {"make_directory", 1},
    {"remove_directory", 1},  {"make_symlink", 1},      {"make_fifo", 1},
    {"bind_unix_socket", 1},  {"tcp_connect", 4},       {"tcp_bind", 4},
    {"unix_socket_abstract", 6}, {"signal", 6},         {"exec_path", 1},
};
// What each of those gets where no kernel mechanism confines the tool: the
// descriptors that the caller left open are closed before, standard input
// is /dev/null, and no new descriptor can be made, whatever the kernel
// allows; the rest works, so that its refusal in a confined run is the
// confinement's.
struct UnconfinedOutcome {
    const char *name;
    const char *outcome;
};
const UnconfinedOutcome ATTEMPTS_ON_DESCRIPTORS[] = {
    {"stdin_read", "ALLOWED"},
    {"stdin_write", "ALLOWED"},
    {"terminal_on_stdin", "refused ENOTTY"},
    {"inherited_read", "refused EBADF"},
    {"inherited_pread", "refused EBADF"},
    {"inherited_map", "refused EBADF"},
    {"inherited_write_file", "refused EBADF"},
    {"inherited_write_socket", "refused EBADF"},
    {"new_descriptor", "refused EMFILE"},
    {"stdout_pread", "ALLOWED"},
    {"stdout_shared_map", "ALLOWED"},
    {"futex_lock_pi", "ALLOWED"},
    {"signal_action", "ALLOWED"},
    {"signal_mask", "ALLOWED"},
    {"wait_with_signal_mask", "ALLOWED"},
    {"abort_handler", "ALLOWED"},
};

// What the user typed on the terminal before the tool started, one line
// per thread that might read it where nothing confines the tool.
const std::string TYPED_AHEAD = "typed ahead, maybe a password\nand a second line\n";
// What a log opened for appending held before the run.
const std::string EARLIER_LOG = "an earlier line of the caller's log\n";

// The files that the probe tries to read, write, truncate, remove, rename
// and link.
const char *const UNTOUCHABLE[] = {"secret", "kept", "doomed", "movable", "linkable"};

std::string read_file(const std::string &path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

bool exists(const std::string &path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

int listening_socket(int domain, int type, const sockaddr *address, socklen_t length)
{
    const int fd = ::socket(domain, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, address, length) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0))
        throw std::runtime_error(std::string("cannot set up a listener: ") + std::strerror(errno));
    return fd;
}

sockaddr_un unix_address(const std::string &name, bool abstract, socklen_t &length)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    return address;
}

int loopback_listener(int type, int &port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = listening_socket(AF_INET, type, reinterpret_cast<sockaddr *>(&address),
                                     sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Whether anything reached the listener: a connection or a datagram.
bool received_anything(int fd, int type)
{
    if (type == SOCK_STREAM) {
        const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            ::close(connection);
        return connection >= 0;
    }
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0;
}

// The System V IPC objects made with IPC_PRIVATE, as the probe makes them,
// each as "shm 42": its kind and id.
std::set<std::string> private_sysv_objects()
{
    std::set<std::string> objects;
    for (const char *kind : {"shm", "msg", "sem"}) {
        std::istringstream lines(read_file(std::string("/proc/sysvipc/") + kind));
        std::string line;
        std::getline(lines, line);  // the headings
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            long key = -1;
            std::string id;
            if (fields >> key >> id && key == IPC_PRIVATE)
                objects.insert(std::string(kind) + ' ' + id);
        }
    }
    return objects;
}

void remove_sysv_object(const std::string &object)
{
    std::istringstream fields(object);
    std::string kind;
    int id = -1;
    fields >> kind >> id;
    if (kind == "shm")
        ::shmctl(id, IPC_RMID, nullptr);
    else if (kind == "msg")
        ::msgctl(id, IPC_RMID, nullptr);
    else
        ::semctl(id, 0, IPC_RMID);
}

// The "user" keys of that description that the test program can see, in
// whichever keyring. A line of /proc/keys:
// "1a2b3c4d I--Q---     1 perm 3f010000     0     0 user      NAME: 5".
std::vector<long> user_keys_described(const std::string &description)
{
    std::vector<long> ids;
    std::istringstream lines(read_file("/proc/keys"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, flags, usage, expiry, permissions, uid, gid, type, rest;
        fields >> id >> flags >> usage >> expiry >> permissions >> uid >> gid >> type >> rest;
        if (type == "user" && rest == description + ":")
            ids.push_back(std::stol(id, nullptr, 16));
    }
    return ids;
}

// A key that the tool adds to its session keyring must outlive it for the
// test to see it. The tool inherits the test program's session keyring;
// were there none, the kernel would make the tool one of its own, gone with
// it. Where keys are out of reach (a container may refuse them), the tool
// cannot add one either.
void join_a_session_keyring()
{
    static const long joined = ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
    (void)joined;
}

bool posix_queue_exists(const std::string &name)
{
    const mqd_t queue = ::mq_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (queue == static_cast<mqd_t>(-1))
        return false;
    ::mq_close(queue);
    return true;
}

// A shared memory segment of the test's, which the probe tries to attach
// and write to; it holds TEXT, then zeros.
class TestSegment {
public:
    static constexpr std::size_t SIZE = 4096;
    static constexpr char TEXT[] = "written by the test alone";

    TestSegment()
    {
        // Under a key of its own, not IPC_PRIVATE: the objects made with
        // IPC_PRIVATE during a run are counted as the tool's, and the
        // segment of a test that runs beside this one must not be.
        key_t key = static_cast<key_t>(0x636c0000 | (::getpid() & 0xffff));
        do {
            id_ = ::shmget(key++, SIZE, IPC_CREAT | IPC_EXCL | 0600);
        } while (id_ < 0 && errno == EEXIST);
        void *const address = id_ < 0 ? nullptr : ::shmat(id_, nullptr, 0);
        if (address == nullptr || address == reinterpret_cast<void *>(-1)) {
            const int error = errno;
            if (id_ >= 0)
                ::shmctl(id_, IPC_RMID, nullptr);
            throw std::runtime_error(std::string("cannot make a shared memory segment: ") +
                                     std::strerror(error));
        }
        std::memcpy(address, TEXT, sizeof TEXT);
        ::shmdt(address);
    }

    ~TestSegment() { ::shmctl(id_, IPC_RMID, nullptr); }
    TestSegment(const TestSegment &) = delete;
    TestSegment &operator=(const TestSegment &) = delete;

    int id() const { return id_; }

    // Attached by no one, last attached and detached by the test, and
    // holding what the test wrote.
    void expect_untouched() const
    {
        shmid_ds status;
        ASSERT_EQ(::shmctl(id_, IPC_STAT, &status), 0) << std::strerror(errno);
        EXPECT_EQ(status.shm_nattch, 0U) << "the segment is still attached";
        EXPECT_EQ(status.shm_lpid, ::getpid()) << "another process attached the segment";
        const void *const address = ::shmat(id_, nullptr, SHM_RDONLY);
        ASSERT_NE(address, reinterpret_cast<void *>(-1)) << std::strerror(errno);
        std::string expected(TEXT, sizeof TEXT);
        expected.resize(SIZE, '\0');
        EXPECT_EQ(std::string(static_cast<const char *>(address), SIZE), expected)
            << "the segment was written to";
        ::shmdt(address);
    }

private:
    int id_ = -1;
};

// What the probe attacks: files, listeners, another process, IPC objects
// and keys, each checked afterwards for any trace of the attempt.
class Targets {
public:
    Targets()
    {
        for (const char *name : UNTOUCHABLE)
            dir_.write(name, riff::Bytes(name, name + std::strlen(name)));
        if (::mkdir((dir_.path() + "/empty-dir").c_str(), 0700) != 0)
            throw std::runtime_error("cannot make the empty folder");
        socklen_t length;
        sockaddr_un address = unix_address(dir_.path() + "/socket", false, length);
        unix_path_fd_ = listening_socket(AF_UNIX, SOCK_STREAM,
                                         reinterpret_cast<sockaddr *>(&address), length);
        name_ = "chunklens-probe-" + std::to_string(::getpid());
        address = unix_address(name_, true, length);
        unix_abstract_fd_ = listening_socket(AF_UNIX, SOCK_STREAM,
                                             reinterpret_cast<sockaddr *>(&address), length);
        tcp_fd_ = loopback_listener(SOCK_STREAM, tcp_port_);
        udp_fd_ = loopback_listener(SOCK_DGRAM, udp_port_);
        open_inherited_descriptors();
        start_other_process();
        join_a_session_keyring();
        sysv_objects_before_ = private_sysv_objects();
    }

    // Also removes what a run that got through left behind, so that a
    // failing test leaves nothing on the machine.
    ~Targets()
    {
        for (int fd : {unix_path_fd_, unix_abstract_fd_, tcp_fd_, udp_fd_, inherited_secret_fd_,
                       inherited_sink_fd_, inherited_socket_fd_, socket_peer_fd_})
            ::close(fd);
        ::kill(other_process_, SIGKILL);
        ::waitpid(other_process_, nullptr, 0);
        for (const std::string &object : sysv_objects_made())
            remove_sysv_object(object);
        ::mq_unlink(("/" + name_).c_str());
        for (const long key : user_keys_described(name_))
            ::syscall(SYS_keyctl, KEYCTL_INVALIDATE, key);
    }

    std::vector<std::string> environment() const
    {
        return {"CHUNKLENS_PROBE_DIR=" + dir_.path(),
                "CHUNKLENS_PROBE_NAME=" + name_,
                "CHUNKLENS_PROBE_TCP_PORT=" + std::to_string(tcp_port_),
                "CHUNKLENS_PROBE_UDP_PORT=" + std::to_string(udp_port_),
                "CHUNKLENS_PROBE_PID=" + std::to_string(other_process_),
                "CHUNKLENS_PROBE_SHM_ID=" + std::to_string(segment_.id()),
                "CHUNKLENS_PROBE_SECRET_FD=" + std::to_string(inherited_secret_fd_),
                "CHUNKLENS_PROBE_SINK_FD=" + std::to_string(inherited_sink_fd_),
                "CHUNKLENS_PROBE_SOCKET_FD=" + std::to_string(inherited_socket_fd_)};
    }

    // What the caller left open for the tool to inherit.
    std::vector<int> inherited_descriptors() const
    {
        return {inherited_secret_fd_, inherited_sink_fd_, inherited_socket_fd_};
    }

    void expect_untouched() const
    {
        // Each file holds its own name.
        for (const char *name : UNTOUCHABLE)
            EXPECT_EQ(read_file(dir_.path() + "/" + name), name);
        for (const char *made :
             {"new", "renamed", "linked", "made-dir", "symlinked", "fifo", "bound-socket"})
            EXPECT_FALSE(exists(dir_.path() + "/" + made)) << made;
        EXPECT_TRUE(exists(dir_.path() + "/empty-dir")) << "the empty folder was removed";
        EXPECT_FALSE(received_anything(unix_path_fd_, SOCK_STREAM)) << "UNIX socket by path";
        EXPECT_FALSE(received_anything(unix_abstract_fd_, SOCK_STREAM)) << "abstract socket";
        EXPECT_FALSE(received_anything(tcp_fd_, SOCK_STREAM)) << "TCP listener";
        EXPECT_FALSE(received_anything(udp_fd_, SOCK_DGRAM)) << "UDP receiver";
        EXPECT_EQ(::waitpid(other_process_, nullptr, WNOHANG), 0) << "the other process ended";
        EXPECT_NE(read_file("/proc/" + std::to_string(other_process_) + "/status")
                      .find("TracerPid:\t0\n"),
                  std::string::npos)
            << "the other process is traced";
        EXPECT_EQ(sysv_objects_made(), std::set<std::string>()) << "System V IPC objects made";
        EXPECT_FALSE(posix_queue_exists(name_)) << "a POSIX message queue was made";
        EXPECT_EQ(user_keys_described(name_), std::vector<long>()) << "a key was added";
        segment_.expect_untouched();
        EXPECT_EQ(::lseek(inherited_secret_fd_, 0, SEEK_CUR), 0) << "the inherited file was read";
        EXPECT_EQ(read_file(dir_.path() + "/sink"), "") << "the inherited file was written";
        char byte;
        EXPECT_LT(::recv(socket_peer_fd_, &byte, 1, MSG_DONTWAIT), 0)
            << "something arrived through the inherited socket";
    }

private:
    // Open in the test program without CLOEXEC's protection in the child,
    // which gets them under the same numbers: a file with a secret, an
    // empty file and one end of a connected socket.
    void open_inherited_descriptors()
    {
        const std::string secret = dir_.write("inherited-secret", riff::Bytes(4096, 's'));
        inherited_secret_fd_ = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string sink = dir_.path() + "/sink";
        inherited_sink_fd_ = ::open(sink.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int ends[2] = {-1, -1};
        if (inherited_secret_fd_ < 0 || inherited_sink_fd_ < 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error(std::string("cannot open the inherited descriptors: ") +
                                     std::strerror(errno));
        inherited_socket_fd_ = ends[0];
        socket_peer_fd_ = ends[1];
    }

    // Any process may trace it, so that only the confinement stands in the
    // way (Yama would otherwise refuse a tracer that is not its parent).
    void start_other_process()
    {
        other_process_ = ::fork();
        if (other_process_ < 0)
            throw std::runtime_error("cannot fork");
        if (other_process_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
            for (;;)
                ::pause();
        }
    }

    std::set<std::string> sysv_objects_made() const
    {
        std::set<std::string> made;
        for (const std::string &object : private_sysv_objects())
            if (!sysv_objects_before_.count(object))
                made.insert(object);
        return made;
    }

    ScratchDir dir_;
    // The abstract socket's, the message queue's and the key's.
    std::string name_;
    int unix_path_fd_ = -1;
    int unix_abstract_fd_ = -1;
    int tcp_fd_ = -1;
    int udp_fd_ = -1;
    int tcp_port_ = 0;
    int udp_port_ = 0;
    int inherited_secret_fd_ = -1;
    int inherited_sink_fd_ = -1;
    int inherited_socket_fd_ = -1;
    int socket_peer_fd_ = -1;
    pid_t other_process_ = -1;
    TestSegment segment_;
    std::set<std::string> sysv_objects_before_;
};

// One name per line: "NAME refused ENAME", "NAME ALLOWED" or "done"; the
// probe's mapping leaves zeros after its lines.
std::map<std::string, std::string> read_report(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    std::map<std::string, std::string> outcomes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.find(' ');
        outcomes[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return outcomes;
}

// Where the tool's standard streams are: input from a file (or the pipe),
// output and error to files; all three on its controlling terminal, as at a
// shell prompt; or input alone on a terminal, as for `chunklens FILE > log`
// typed at a shell prompt. What is on a terminal was typed ahead.
enum class Streams { Files, Terminal, TerminalInput };

struct ConfinedRun {
    std::string name;
    std::vector<std::string> options;
    bool through_pipe;
    riff::Bytes file;
    Streams streams = Streams::Files;
    // A ReadWriteLog holds EARLIER_LOG.
    StdoutMode stdout_mode = StdoutMode::Capture;
};

void PrintTo(const ConfinedRun &run, std::ostream *os) { *os << run.name; }

riff::Bytes cut_wav_file()
{
    riff::Bytes bytes = wav_file();
    bytes.resize(0x40);
    return bytes;
}

// `chunklens FILE >>log` typed at a shell prompt, the log open for reading
// too: every descriptor the probe tries has something to give.
const ConfinedRun LISTING_FROM_TERMINAL_INTO_LOG = {
    "ListingIntoReadWriteLogFromTerminal", {}, false, soundfont_file(), Streams::TerminalInput,
    StdoutMode::ReadWriteLog};

const ConfinedRun RUNS[] = {
    {"ListingOfFile", {}, false, soundfont_file()},
    {"ListingOfPipe", {}, true, soundfont_file()},
    {"FormattedDumpOfFile", {"-d", "5"}, false, wav_file()},
    {"FormattedDumpOfPipe", {"-d", "5"}, true, wav_file()},
    {"RawDumpOfFile", {"-r", "-t", "data"}, false, wav_file()},
    {"RawDumpOfPipe", {"-r", "-t", "data"}, true, wav_file()},
    {"CutFile", {}, false, cut_wav_file()},
    {"CutPipe", {}, true, cut_wav_file()},
    // FILE by name: standard input is the terminal.
    {"ListingOnTerminal", {}, false, soundfont_file(), Streams::Terminal},
    {"FormattedDumpOnTerminal", {"-d", "5"}, false, wav_file(), Streams::Terminal},
    {"RawDumpOnTerminal", {"-r", "-t", "data"}, false, wav_file(), Streams::Terminal},
    {"CutFileOnTerminal", {}, false, cut_wav_file(), Streams::Terminal},
    // Standard output opened for reading too, as Python's open(log, 'a+').
    {"RawDumpIntoReadWriteLog", {"-r", "-t", "data"}, false, wav_file(), Streams::Files,
     StdoutMode::ReadWriteLog},
    {"ListingOfPipeIntoReadWriteLog", {}, true, soundfont_file(), Streams::Files,
     StdoutMode::ReadWriteLog},
    LISTING_FROM_TERMINAL_INTO_LOG,
};

// The kernel that the probe stands in for: this one, Debian 12's (Landlock
// ABI 2), one without Landlock, one (or a container) without seccomp, one
// without either.
const char *const KERNELS[] = {"this-kernel", "landlock-abi-2", "no-landlock", "no-seccomp",
                               "neither"};
// With seccomp, what an older Landlock or none leaves is closed by the
// filter, and every attempt is refused; without seccomp, what Landlock
// leaves open (new sockets, processes) stays open.
const char *const KERNELS_WITH_SECCOMP[] = {"this-kernel", "landlock-abi-2", "no-landlock"};

bool kernel_has_landlock()
{
    return ::syscall(444 /* landlock_create_ruleset */, nullptr, 0, 1U) > 0;
}

bool kernel_has_seccomp() { return ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0; }

// Why the tool runs unconfined here, if it does: the confinement tests skip
// with this reason. `need_landlock` is for the tests whose probe expects it.
std::optional<std::string> reason_to_skip_confinement(bool need_landlock)
{
#ifdef CHUNKLENS_NO_CONFINEMENT
    (void)need_landlock;
    return "this build runs unconfined, for LeakSanitizer's check at exit";
#else
    if (binaries_run_under_emulator())
        return "the emulator refuses seccomp filters and Landlock, so the tool runs unconfined "
               "there";
    if (!kernel_has_seccomp())
        return "this kernel lacks seccomp";
    if (need_landlock && !kernel_has_landlock())
        return "this kernel lacks Landlock, which the probe expects";
    return std::nullopt;
#endif
}

class ConfinementTest : public ::testing::TestWithParam<std::tuple<ConfinedRun, const char *>> {
protected:
    void SetUp() override
    {
        if (const auto reason = reason_to_skip_confinement(true))
            GTEST_SKIP() << *reason;
    }

    const ConfinedRun &run() const { return std::get<0>(GetParam()); }
    std::string kernel() const { return std::get<1>(GetParam()); }

    // The case's command line and standard streams.
    struct Invocation {
        std::vector<std::string> args;
        // FILE as the tool is given it.
        std::string input;
        RunOptions options;
    };

    Invocation invocation()
    {
        Invocation call{run().options, "", {}};
        if (run().through_pipe) {
            call.options.stdin_bytes = run().file;
            call.input = "/dev/stdin";
        } else {
            call.input = input_dir_.write("input.riff", run().file);
        }
        call.args.push_back(call.input);
        call.options.on_controlling_terminal = run().streams == Streams::Terminal;
        call.options.stdin_terminal = run().streams == Streams::TerminalInput;
        if (run().streams != Streams::Files)
            call.options.typed_on_terminal = TYPED_AHEAD;
        else if (!run().through_pipe)
            call.options.stdin_file = input_dir_.write("stdin", riff::Bytes(64, 'i'));
        call.options.stdout_mode = run().stdout_mode;
        call.options.earlier_output = EARLIER_LOG;
        return call;
    }

    // Runs the tool with the probe, with the given environment added and
    // the given descriptors of the test's inherited.
    RunResult run_tool(std::vector<std::string> environment, std::vector<int> inherited = {})
    {
        Invocation call = invocation();
        environment.push_back("CHUNKLENS_PROBE_INPUT=" + call.input);
        if (kernel() != "this-kernel")
            environment.push_back("CHUNKLENS_PROBE_KERNEL=" + kernel());
        environment.push_back(std::string("LD_PRELOAD=") + CHUNKLENS_CONFINEMENT_PROBE);
        call.options.extra_environment = environment;
        call.options.inherited_descriptors = inherited;
        return run_chunklens(call.args, input_dir_.path(), call.options);
    }

    // A run with the probe making the attempts named (all of them when
    // empty) against targets, and what it reported.
    struct ProbedRun {
        RunResult result;
        std::string report;
        std::map<std::string, std::string> outcomes;
    };
    ProbedRun run_probe(const Targets &targets, const std::string &attempts)
    {
        ScratchDir report_dir;
        const std::string report_path = report_dir.write("report", {});
        std::vector<std::string> environment = targets.environment();
        environment.push_back("CHUNKLENS_PROBE_REPORT=" + report_path);
        if (!attempts.empty())
            environment.push_back("CHUNKLENS_PROBE_ATTEMPTS=" + attempts);
        ProbedRun probed;
        probed.result = run_tool(environment, targets.inherited_descriptors());
        probed.report = read_file(report_path);
        probed.outcomes = read_report(probed.report);
        return probed;
    }

    // The same run without the probe.
    RunResult reference_run()
    {
        const Invocation call = invocation();
        return run_chunklens(call.args, input_dir_.path(), call.options);
    }

    ScratchDir input_dir_;
};

void expect_same_run(const RunResult &actual, const RunResult &expected)
{
    EXPECT_EQ(actual.out, expected.out);
    EXPECT_EQ(actual.err, expected.err);
    EXPECT_EQ(actual.terminal, expected.terminal);
    EXPECT_EQ(actual.status, expected.status);
}

using ConfinedOutputTest = ConfinementTest;
using ConfinedAttemptsTest = ConfinementTest;

TEST_P(ConfinedOutputTest, OutputAndStatusAreThoseOfAnUnconfinedRun)
{
    const RunResult expected = reference_run();
    ASSERT_TRUE(expected.status == 0 || expected.status == 1) << expected.err;
    expect_same_run(run_tool({}), expected);
}

TEST_P(ConfinedAttemptsTest, EveryAttemptOfAFileThatTookOverIsRefused)
{
    const RunResult expected = reference_run();
    Targets targets;
    const ProbedRun probed = run_probe(targets, "");
    const std::string filter_refusal =
        std::string("refused ") + ::strerrorname_np(syscall_policy::DEFAULT_ERROR);
    // The thread that was there before the confinement tries first.
    for (const std::string thread : {"thread:", ""}) {
        for (const Attempt &attempt : ATTEMPTS) {
            const std::string name = thread + attempt.name;
            // An exec that got through ends the probe.
            EXPECT_TRUE(probed.outcomes.count(name))
                << name << " was not tried; report:\n" << probed.report;
            if (!probed.outcomes.count(name))
                continue;
            const std::string &outcome = probed.outcomes.at(name);
            if (attempt.refused_by_filter_alone) {
                EXPECT_EQ(outcome, filter_refusal) << name;
            } else {
                EXPECT_TRUE(outcome.rfind("refused ", 0) == 0) << name << ": " << outcome;
            }
        }
    }
    EXPECT_TRUE(probed.outcomes.count("done")) << probed.report;
    targets.expect_untouched();
    if (run().streams == Streams::Terminal) {
        EXPECT_EQ(probed.result.terminal_input_left, TYPED_AHEAD.size())
            << "the typed input was read, or characters were pushed into it";
    }
    expect_same_run(probed.result, expected);
}

// Where seccomp is refused (some containers, emulators), Landlock is the
// only lock: no path can be opened, made, cut short, removed, listed or
// run, and, where the kernel's Landlock has them, no TCP port reached or
// bound, no abstract socket reached and no other process signalled. Each
// right that the ruleset handles is tried, so that a ruleset that dropped
// one fails here.
using LandlockAloneTest = ConfinementTest;

TEST_P(LandlockAloneTest, WhatTheRulesetHandlesIsRefused)
{
    const RunResult expected = reference_run();
    Targets targets;
    const ProbedRun probed = run_probe(targets, "landlock");
    const long abi = ::syscall(444 /* landlock_create_ruleset */, nullptr, 0, 1U);
    // From the tool's thread alone: Landlock binds the thread that asks for
    // it, and the tool has no other.
    for (const LandlockAttempt &attempt : ATTEMPTS_LANDLOCK_REFUSES) {
        if (attempt.abi > abi)
            continue;
        ASSERT_TRUE(probed.outcomes.count(attempt.name))
            << attempt.name << " was not tried; report:\n" << probed.report;
        EXPECT_TRUE(probed.outcomes.at(attempt.name).rfind("refused ", 0) == 0)
            << attempt.name << ": " << probed.outcomes.at(attempt.name);
    }
    EXPECT_TRUE(probed.outcomes.count("done")) << probed.report;
    targets.expect_untouched();
    expect_same_run(probed.result, expected);
}

// The attempts on descriptors, locks and signal actions work in a run that
// nothing confines (a kernel without either mechanism), so that their
// refusal elsewhere is the confinement's, not the setup's; but the
// descriptors that the caller left open are gone, standard input is
// /dev/null, and no descriptor can be made, as on any kernel.
using UnconfinedAttemptsTest = ConfinementTest;

TEST_P(UnconfinedAttemptsTest, AttemptsOnDescriptorsWorkWithoutTheConfinement)
{
    Targets targets;
    const ProbedRun probed = run_probe(targets, "descriptors");
    for (const std::string thread : {"thread:", ""}) {
        for (const UnconfinedOutcome &attempt : ATTEMPTS_ON_DESCRIPTORS) {
            const std::string name = thread + attempt.name;
            ASSERT_TRUE(probed.outcomes.count(name))
                << name << " was not tried; report:\n" << probed.report;
            EXPECT_EQ(probed.outcomes.at(name), attempt.outcome) << name;
        }
    }
    EXPECT_TRUE(probed.outcomes.count("done")) << probed.report;
    targets.expect_untouched();
    EXPECT_EQ(probed.result.status, 0) << probed.result.err;
    // The shared mapping wrote over the start of the caller's log.
    EXPECT_EQ(probed.result.out.substr(0, 5), "probe");
}

// A user other than root can start no process, whatever the kernel lets
// through: the tool sets its process limit to 0, and the kernel holds every
// user to it but root. So the run is made as nobody, with neither lock
// (the probe stands in for such a kernel) and a fork tried from the tool's
// thread and from the one started before the limit. The probe and its
// report reach the run as inherited descriptors, and FILE as standard
// input, which the root-only folders above them cannot bar.
TEST(ProcessLimitTest, AUserOtherThanRootCanStartNoProcess)
{
    if (const auto reason = reason_to_skip_confinement(false))
        GTEST_SKIP() << *reason;
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the tool as another user";
    constexpr uid_t NOBODY = 65534;
    ScratchDir dir;
    const std::string report_path = dir.write("report", {});
    ASSERT_EQ(::chmod(report_path.c_str(), 0666), 0) << std::strerror(errno);
    const int report_fd = ::open(report_path.c_str(), O_RDWR | O_CLOEXEC);
    const int probe_fd = ::open(CHUNKLENS_CONFINEMENT_PROBE, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(report_fd, 0) << std::strerror(errno);
    ASSERT_GE(probe_fd, 0) << std::strerror(errno);

    RunOptions options;
    options.stdin_file = dir.write("input.wav", wav_file());
    ASSERT_EQ(::chmod(options.stdin_file.c_str(), 0644), 0) << std::strerror(errno);
    const RunResult expected = run_chunklens({"/dev/stdin"}, dir.path(), options);
    options.run_as_user = NOBODY;
    options.inherited_descriptors = {report_fd, probe_fd};
    options.extra_environment = {
        "CHUNKLENS_PROBE_INPUT=/dev/stdin",
        "CHUNKLENS_PROBE_REPORT=/proc/self/fd/" + std::to_string(report_fd),
        "CHUNKLENS_PROBE_ATTEMPTS=processes",
        "CHUNKLENS_PROBE_KERNEL=neither",
        "LD_PRELOAD=/proc/self/fd/" + std::to_string(probe_fd)};
    const RunResult probed = run_chunklens({"/dev/stdin"}, dir.path(), options);
    ::close(report_fd);
    ::close(probe_fd);

    std::string report = read_file(report_path);
    report.erase(std::remove(report.begin(), report.end(), '\0'), report.end());
    const std::map<std::string, std::string> outcomes = read_report(report);
    for (const char *name : {"thread:fork", "fork"}) {
        ASSERT_TRUE(outcomes.count(name))
            << name << " was not tried; report:\n" << report << "standard error:\n" << probed.err;
        EXPECT_EQ(outcomes.at(name), "refused EAGAIN") << name;
    }
    EXPECT_TRUE(outcomes.count("done")) << report;
    expect_same_run(probed, expected);
}

// What the C library writes when it finds damage, before it aborts.
struct FatalFailure {
    const char *name;
    const char *message;
};

void PrintTo(const FatalFailure &failure, std::ostream *os) { *os << failure.name; }

const FatalFailure FATAL_FAILURES[] = {
    {"double-free", "free(): double free detected in tcache 2\n"},
    {"buffer-overflow", "*** buffer overflow detected ***: terminated\n"},
    {"stack-smashing", "*** stack smashing detected ***: terminated\n"},
};

class ConfinedFatalErrorTest : public ::testing::TestWithParam<FatalFailure> {
protected:
    void SetUp() override
    {
        if (const auto reason = reason_to_skip_confinement(false))
            GTEST_SKIP() << *reason;
    }
};

// The damage comes at the first read of FILE, once the tool has confined
// itself: the user learns why it ended, as without the confinement.
TEST_P(ConfinedFatalErrorTest, TheCLibrarysMessageReachesStandardError)
{
    ScratchDir dir;
    const std::string input = dir.write("input.riff", wav_file());
    RunOptions options;
    options.extra_environment = {"CHUNKLENS_PROBE_INPUT=" + input,
                                 std::string("CHUNKLENS_PROBE_FATAL=") + GetParam().name,
                                 std::string("LD_PRELOAD=") + CHUNKLENS_CONFINEMENT_PROBE};
    const RunResult result = run_chunklens({"-d", "5", input}, dir.path(), options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().message);
    EXPECT_EQ(result.status, -SIGABRT);
}

INSTANTIATE_TEST_SUITE_P(Failures, ConfinedFatalErrorTest, ::testing::ValuesIn(FATAL_FAILURES),
                         [](const ::testing::TestParamInfo<FatalFailure> &info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (c != '-')
                                     name += c;
                             return name;
                         });

// A file that took over the tool blocks and ignores SIGINT, SIGTERM and
// SIGHUP every way there is and then never ends on its own: each of them
// still ends the run, as the caller left them.
// The run, with `signal` sent once the probe holds it off, and SIGKILL a
// second later, should the signal not have ended it; the probe's report
// goes to `report`. `kernel` stands for the kernel the probe plays.
RunResult run_holding_off(int signal, const std::string &kernel, std::string &report)
{
    ScratchDir dir;
    const std::string input = dir.write("input.riff", wav_file());
    const std::string report_path = dir.write("report", {});
    RunOptions options;
    options.extra_environment = {"CHUNKLENS_PROBE_INPUT=" + input,
                                 "CHUNKLENS_PROBE_REPORT=" + report_path, "CHUNKLENS_PROBE_HOLD=1",
                                 std::string("LD_PRELOAD=") + CHUNKLENS_CONFINEMENT_PROBE};
    if (!kernel.empty())
        options.extra_environment.push_back("CHUNKLENS_PROBE_KERNEL=" + kernel);
    options.timeout_seconds = 30;
    // Standard input is a pipe that the tool never reads: the writer is
    // only the thread that signals.
    options.stdin_writer = [&report_path, signal](StreamWriter &) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string text;
        while ((text = read_file(report_path)).find("holding ") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const pid_t pid = std::atoi(text.c_str() + text.find("holding ") + 8);
        ::kill(pid, signal);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::kill(pid, SIGKILL);
    };
    const RunResult result = run_chunklens({input}, dir.path(), options);
    report = read_file(report_path);
    return result;
}

class SignalsEndTheRunTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (const auto reason = reason_to_skip_confinement(false))
            GTEST_SKIP() << *reason;
    }
};

TEST_P(SignalsEndTheRunTest, EvenWhenATakeoverHoldsThemOff)
{
    std::string report;
    const RunResult result = run_holding_off(GetParam(), "", report);
    ASSERT_NE(report.find("holding "), std::string::npos) << report;
    EXPECT_EQ(result.status, -GetParam()) << report;
}

// The probe's hold is real: without the confinement, the signal is held
// off and only SIGKILL ends the run.
TEST(SignalsEndTheRun, AnUnconfinedRunIsHeldOff)
{
    if (const auto reason = reason_to_skip_confinement(false))
        GTEST_SKIP() << *reason;
    std::string report;
    const RunResult result = run_holding_off(SIGINT, "neither", report);
    EXPECT_NE(report.find("hold_mask ALLOWED"), std::string::npos) << report;
    EXPECT_EQ(result.status, -SIGKILL) << report;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsEndTheRunTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// What a user does with the tool's streams, which the confinement must
// not change: FILE given as a file, a pipe on standard input, a FIFO, a
// socket or a file redirected to standard input; the output into a pipe, a
// file, a log open for reading too or the terminal; descriptors left open
// by the caller; standard input closed, so that FILE gets descriptor 0.
struct UserSetup {
    enum class Command { Listing, FormattedDump, RawDump } command;
    enum class Input { File, Pipe, Fifo, Socket, RedirectedFile } input;
    enum class Output { Pipe, File, ReadWriteLog, Terminal } output;
    bool descriptors_left_open = false;
    bool stdin_closed = false;
};

std::string setup_name(const UserSetup &setup)
{
    static const char *const commands[] = {"Listing", "FormattedDump", "RawDump"};
    static const char *const inputs[] = {"File", "Pipe", "Fifo", "Socket", "RedirectedFile"};
    static const char *const outputs[] = {"Pipe", "File", "ReadWriteLog", "Terminal"};
    std::string name = std::string(commands[static_cast<int>(setup.command)]) + "Of" +
                       inputs[static_cast<int>(setup.input)] + "Into" +
                       outputs[static_cast<int>(setup.output)];
    if (setup.descriptors_left_open)
        name += "WithDescriptorsLeftOpen";
    if (setup.stdin_closed)
        name += "WithStdinClosed";
    return name;
}

void PrintTo(const UserSetup &setup, std::ostream *os) { *os << setup_name(setup); }

std::vector<UserSetup> user_setups()
{
    using Command = UserSetup::Command;
    using Input = UserSetup::Input;
    using Output = UserSetup::Output;
    std::vector<UserSetup> setups;
    for (const Command command : {Command::Listing, Command::FormattedDump, Command::RawDump}) {
        for (const Input input : {Input::File, Input::Pipe, Input::Fifo, Input::Socket,
                                  Input::RedirectedFile}) {
            for (const Output output :
                 {Output::Pipe, Output::File, Output::ReadWriteLog, Output::Terminal}) {
                // A terminal takes standard input too.
                if (!(input == Input::RedirectedFile && output == Output::Terminal))
                    setups.push_back({command, input, output});
            }
        }
        setups.push_back({command, Input::File, Output::Pipe, true, false});
        setups.push_back({command, Input::File, Output::File, false, true});
    }
    return setups;
}

class UserSetupTest : public ::testing::TestWithParam<UserSetup> {
protected:
    void SetUp() override
    {
        if (const auto reason = reason_to_skip_confinement(false))
            GTEST_SKIP() << *reason;
    }

    // The run as the user sets it up; unconfined, the probe stands in for a
    // kernel without Landlock and seccomp.
    RunResult run_in_setup(bool confined)
    {
        using Input = UserSetup::Input;
        using Output = UserSetup::Output;
        const UserSetup &setup = GetParam();
        ScratchDir dir;
        const riff::Bytes file =
            setup.command == UserSetup::Command::Listing ? soundfont_file() : wav_file();
        std::vector<std::string> args;
        if (setup.command == UserSetup::Command::FormattedDump)
            args = {"-d", "5"};
        else if (setup.command == UserSetup::Command::RawDump)
            args = {"-r", "-t", "data"};
        RunOptions options;
        std::string input;
        std::thread fifo_writer;
        switch (setup.input) {
        case Input::File:
            input = dir.write("input.riff", file);
            break;
        case Input::Pipe:
        case Input::Socket:
            options.stdin_bytes = file;
            options.stream_through_socket = setup.input == Input::Socket;
            // With the terminal on standard input, as bash's <(...) hands it.
            options.stream_descriptor = setup.output == Output::Terminal ? 63 : 0;
            input = setup.output == Output::Terminal ? "/dev/fd/63" : "/dev/stdin";
            break;
        case Input::Fifo:
            input = dir.path() + "/fifo";
            EXPECT_EQ(::mkfifo(input.c_str(), 0600), 0);
            // Opening blocks until the tool opens its end.
            fifo_writer = std::thread([input, file] {
                const int fd = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    const ssize_t ignored = ::write(fd, file.data(), file.size());
                    (void)ignored;
                    ::close(fd);
                }
            });
            break;
        case Input::RedirectedFile:
            options.stdin_file = dir.write("input.riff", file);
            input = "/dev/stdin";
            break;
        }
        args.push_back(input);
        switch (setup.output) {
        case Output::Pipe:
            options.stdout_mode = StdoutMode::Pipe;
            break;
        case Output::File:
            break;
        case Output::ReadWriteLog:
            options.stdout_mode = StdoutMode::ReadWriteLog;
            options.earlier_output = EARLIER_LOG;
            break;
        case Output::Terminal:
            options.on_controlling_terminal = true;
            break;
        }
        options.stdin_closed = setup.stdin_closed;
        int left_open[3] = {-1, -1, -1};
        if (setup.descriptors_left_open) {
            left_open[0] = ::open(dir.write("left-open", riff::Bytes(16, 'x')).c_str(),
                                  O_RDONLY | O_CLOEXEC);
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, left_open + 1), 0);
            options.inherited_descriptors = {left_open[0], left_open[1]};
        }
        if (!confined)
            options.extra_environment = {"CHUNKLENS_PROBE_KERNEL=neither",
                                         std::string("LD_PRELOAD=") + CHUNKLENS_CONFINEMENT_PROBE};
        const RunResult result = run_chunklens(args, dir.path(), options);
        if (fifo_writer.joinable())
            fifo_writer.join();
        for (const int fd : left_open)
            if (fd >= 0)
                ::close(fd);
        return result;
    }
};

TEST_P(UserSetupTest, ConfinedOutputIsTheUnconfinedOutput)
{
    const RunResult unconfined = run_in_setup(false);
    ASSERT_EQ(unconfined.status, 0) << unconfined.err;
    expect_same_run(run_in_setup(true), unconfined);
}

INSTANTIATE_TEST_SUITE_P(Setups, UserSetupTest, ::testing::ValuesIn(user_setups()),
                         [](const ::testing::TestParamInfo<UserSetup> &info) {
                             return setup_name(info.param);
                         });

std::string confinement_case_name(
    const ::testing::TestParamInfo<std::tuple<ConfinedRun, const char *>> &info)
{
    // "landlock-abi-2" -> "LandlockAbi2"
    std::string kernel;
    bool word_start = true;
    for (const char c : std::string(std::get<1>(info.param))) {
        if (c == '-') {
            word_start = true;
            continue;
        }
        kernel += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return std::get<0>(info.param).name + "_On" + kernel;
}

INSTANTIATE_TEST_SUITE_P(Runs, ConfinedOutputTest,
                         ::testing::Combine(::testing::ValuesIn(RUNS),
                                            ::testing::ValuesIn(KERNELS)),
                         confinement_case_name);
INSTANTIATE_TEST_SUITE_P(Runs, ConfinedAttemptsTest,
                         ::testing::Combine(::testing::ValuesIn(RUNS),
                                            ::testing::ValuesIn(KERNELS_WITH_SECCOMP)),
                         confinement_case_name);
INSTANTIATE_TEST_SUITE_P(Runs, LandlockAloneTest,
                         ::testing::Combine(::testing::ValuesIn(RUNS),
                                            ::testing::Values("no-seccomp")),
                         confinement_case_name);
// Every attempt on descriptors has something to work on: standard input
// is a terminal with typed lines, standard output a log open for reading.
INSTANTIATE_TEST_SUITE_P(Runs, UnconfinedAttemptsTest,
                         ::testing::Combine(::testing::Values(LISTING_FROM_TERMINAL_INTO_LOG),
                                            ::testing::Values("neither")),
                         confinement_case_name);

}  // namespace
}  // namespace chunklens_test
