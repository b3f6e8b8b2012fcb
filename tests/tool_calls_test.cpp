// Every system call that the tool makes once it has confined itself is one
// that its seccomp program lets through (or one that a run is known to try
// and must be refused, such as opening a message catalogue). The tool runs
// under a tracer, strace on this machine or qemu's own under an emulator,
// on each kind of input and output and on damaged files, and each call the
// trace shows after the confinement is put to the program in the test's
// interpreter, with its arguments, the program holding the pid and FILE's
// descriptor that the trace shows for the run. A call forgotten in the
// list, or a rule narrower than what the C library asks on some
// architecture, shows up here, not as a run that fails in a user's hands.

#include "fixtures.h"
#include "seccomp_program.h"
#include "syscall_policy.h"
#include "terminal_requests.h"
#include "test_support.h"

#include <seccomp.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <thread>

#ifndef CHUNKLENS_NATIVE_SYSCALL_FILTER
#error "CHUNKLENS_NATIVE_SYSCALL_FILTER must name the tool's seccomp program"
#endif

namespace chunklens_test {
namespace {

// One call as a trace shows it.
struct TracedCall {
    long pid = 0;
    std::string name;
    std::vector<std::string> args;
    // What it returned, when the trace says (not for exit_group).
    std::optional<long> result;
    std::string line;
};

std::string trim(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The arguments between the call's parentheses, split at the commas that
// are not inside quotes, brackets or braces.
std::vector<std::string> split_arguments(const std::string &text)
{
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size())
                current += text[i++];
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) {
                args.push_back(trim(current));
                return args;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            args.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    return args;
}

// "PID name(arguments) = result", as strace -f and qemu's strace write it;
// lines of signals, exits and unfinished calls are not calls. qemu writes
// "PID Unknown syscall N" for a call it has no name for (Landlock's, in
// qemu 7.2), which is named here by the target's number and has no
// arguments to show: a rule that looks at one then fails to find it.
std::optional<TracedCall> parse_call(const std::string &line)
{
    std::istringstream stream(line);
    TracedCall call;
    if (!(stream >> call.pid))
        return std::nullopt;
    std::string rest;
    std::getline(stream, rest);
    rest = trim(rest);
    if (const std::string unknown = "Unknown syscall "; rest.rfind(unknown, 0) == 0) {
        const int number = std::atoi(rest.c_str() + unknown.size());
        char *name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
        call.name = name != nullptr ? name : rest;
        std::free(name);
        call.line = line;
        return call;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string::npos || open == 0)
        return std::nullopt;
    call.name = rest.substr(0, open);
    for (const char c : call.name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return std::nullopt;
    }
    call.args = split_arguments(rest.substr(open + 1));
    // strace pads short calls with spaces before the " = ".
    const std::size_t equals = rest.rfind(" = ");
    if (equals != std::string::npos && equals > 0) {
        const std::size_t close = rest.find_last_not_of(' ', equals);
        if (close != std::string::npos && rest[close] == ')')
            call.result = std::strtol(rest.c_str() + equals + 3, nullptr, 0);
    }
    call.line = line;
    return call;
}

// Names that qemu's strace writes for some arguments. A terminal request
// that qemu knows for the target is written by its name, whose number is
// not the same everywhere: powerpc's TCGETS, as its C library sends it, is
// 0x402c7413 (and qemu writes TCGETS for 0x403c7413 too). The numbers are
// the ones in the headers of the architecture the tests are built for,
// not the ones in the list that the program is made from, so that a wrong
// number there fails here; the mapping flags are those of the target too
// (powerpc's MAP_NORESERVE is not x86's), and qemu writes SIGABRT as
// SIGIOT.
const std::map<std::string, std::uint64_t> SYMBOLS = [] {
    std::map<std::string, std::uint64_t> symbols = {
        {"F_DUPFD", F_DUPFD},
        {"F_GETFD", F_GETFD},
        {"F_SETFD", F_SETFD},
        {"F_GETFL", F_GETFL},
        {"F_SETFL", F_SETFL},
        {"F_DUPFD_CLOEXEC", F_DUPFD_CLOEXEC},
        {"F_SETPIPE_SZ", F_SETPIPE_SZ},
        {"F_GETPIPE_SZ", F_GETPIPE_SZ},
        {"NULL", 0},  // a pointer argument, as ppoll's signal mask
        {"PR_SET_NO_NEW_PRIVS", 38},
        {"PR_SET_SECCOMP", 22},
        {"PROT_NONE", PROT_NONE},
        {"PROT_READ", PROT_READ},
        {"PROT_WRITE", PROT_WRITE},
        {"PROT_EXEC", PROT_EXEC},
        {"MAP_SHARED", MAP_SHARED},
        {"MAP_PRIVATE", MAP_PRIVATE},
        {"MAP_SHARED_VALIDATE", MAP_SHARED_VALIDATE},
        {"MAP_FIXED", MAP_FIXED},
        {"MAP_ANONYMOUS", MAP_ANONYMOUS},
        {"MAP_NORESERVE", MAP_NORESERVE},
        {"MAP_GROWSDOWN", MAP_GROWSDOWN},
        {"MAP_DENYWRITE", MAP_DENYWRITE},
        {"MAP_EXECUTABLE", MAP_EXECUTABLE},
        {"MAP_LOCKED", MAP_LOCKED},
        {"MAP_POPULATE", MAP_POPULATE},
        {"MAP_NONBLOCK", MAP_NONBLOCK},
        {"MAP_STACK", MAP_STACK},
        {"MAP_HUGETLB", MAP_HUGETLB},
        {"FUTEX_WAIT", FUTEX_WAIT},
        {"FUTEX_WAKE", FUTEX_WAKE},
        {"FUTEX_FD", FUTEX_FD},
        {"FUTEX_REQUEUE", FUTEX_REQUEUE},
        {"FUTEX_CMP_REQUEUE", FUTEX_CMP_REQUEUE},
        {"FUTEX_WAKE_OP", FUTEX_WAKE_OP},
        {"FUTEX_LOCK_PI", FUTEX_LOCK_PI},
        {"FUTEX_UNLOCK_PI", FUTEX_UNLOCK_PI},
        {"FUTEX_TRYLOCK_PI", FUTEX_TRYLOCK_PI},
        {"FUTEX_WAIT_BITSET", FUTEX_WAIT_BITSET},
        {"FUTEX_WAKE_BITSET", FUTEX_WAKE_BITSET},
        {"FUTEX_WAIT_REQUEUE_PI", FUTEX_WAIT_REQUEUE_PI},
        {"FUTEX_CMP_REQUEUE_PI", FUTEX_CMP_REQUEUE_PI},
        {"FUTEX_PRIVATE_FLAG", FUTEX_PRIVATE_FLAG},
        {"FUTEX_CLOCK_REALTIME", FUTEX_CLOCK_REALTIME},
        {"SIGHUP", SIGHUP},
        {"SIGINT", SIGINT},
        {"SIGQUIT", SIGQUIT},
        {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP},
        {"SIGABRT", SIGABRT},
        {"SIGIOT", SIGABRT},
        {"SIGBUS", SIGBUS},
        {"SIGFPE", SIGFPE},
        {"SIGKILL", SIGKILL},
        {"SIGUSR1", SIGUSR1},
        {"SIGSEGV", SIGSEGV},
        {"SIGUSR2", SIGUSR2},
        {"SIGPIPE", SIGPIPE},
        {"SIGALRM", SIGALRM},
        {"SIGTERM", SIGTERM},
        {"SIGCHLD", SIGCHLD},
        {"SIGCONT", SIGCONT},
        {"SIGSTOP", SIGSTOP},
        {"SIGTSTP", SIGTSTP},
        {"SIGTTIN", SIGTTIN},
        {"SIGTTOU", SIGTTOU},
        {"SIGWINCH", SIGWINCH},
    };
#ifdef MAP_SYNC
    symbols.emplace("MAP_SYNC", MAP_SYNC);
#endif
#ifdef MAP_FIXED_NOREPLACE
    symbols.emplace("MAP_FIXED_NOREPLACE", MAP_FIXED_NOREPLACE);
#endif
    symbols.merge(kernel_terminal_requests());
    return symbols;
}();

std::optional<std::uint64_t> numeric(const std::string &text)
{
    if (const auto symbol = SYMBOLS.find(text); symbol != SYMBOLS.end())
        return symbol->second;
    // Flags joined, as in "PROT_READ|PROT_WRITE".
    if (const std::size_t bar = text.find('|'); bar != std::string::npos) {
        const std::optional<std::uint64_t> first = numeric(text.substr(0, bar));
        const std::optional<std::uint64_t> rest = numeric(text.substr(bar + 1));
        if (!first || !rest)
            return std::nullopt;
        return *first | *rest;
    }
    if (text.empty())
        return std::nullopt;
    const char *start = text.c_str();
    char *end = nullptr;
    const std::uint64_t value = text[0] == '-' ? static_cast<std::uint64_t>(std::strtoll(start, &end, 0))
                                               : std::strtoull(start, &end, 0);
    if (end == start || *end != '\0')
        return std::nullopt;
    return value;
}

std::vector<TracedCall> read_trace(const std::string &path)
{
    std::ifstream file(path);
    std::vector<TracedCall> calls;
    std::string line;
    while (std::getline(file, line)) {
        if (std::optional<TracedCall> call = parse_call(line))
            calls.push_back(*call);
    }
    return calls;
}

bool is_prctl(const TracedCall &call, std::uint64_t option)
{
    return call.name == "prctl" && !call.args.empty() && numeric(call.args[0]) == option;
}

// Where the calls made once the tool has confined itself begin: after the
// filter is loaded (seccomp, or prctl where the emulator has no seccomp),
// or, where neither shows, after no_new_privs and the Landlock calls and
// the close of the ruleset that follow it. The end of the trace when it
// has no confinement.
std::size_t confinement_end(const std::vector<TracedCall> &calls)
{
    std::optional<std::size_t> filter_loaded;
    std::optional<std::size_t> no_new_privs;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "seccomp" || is_prctl(calls[i], 22))
            filter_loaded = i;
        if (is_prctl(calls[i], 38))
            no_new_privs = i;
    }
    std::size_t start = calls.size();
    if (filter_loaded) {
        start = *filter_loaded + 1;
    } else if (no_new_privs) {
        start = *no_new_privs + 1;
        while (start < calls.size() && (calls[start].name.rfind("landlock_", 0) == 0 ||
                                        calls[start].name == "close"))
            ++start;
    }
    return start;
}

// The descriptor that a name such as /dev/stdin or /dev/fd/N stands for,
// which the tool duplicates when it cannot reopen it (a socket); -1 for any
// other name.
long descriptor_named_by(const std::string &path)
{
    if (path == "/dev/stdin")
        return 0;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.rfind(prefix, 0) == 0)
            return std::strtol(path.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

bool is_fcntl(const TracedCall &call, std::uint64_t command)
{
    return (call.name == "fcntl" || call.name == "fcntl64") && call.args.size() > 1 &&
           numeric(call.args[1]) == command;
}

// FILE's descriptor as the trace shows the tool getting it before the
// confinement: what the open of its path returned, or, where that open
// failed and the path names a descriptor (a socket behind /dev/stdin),
// what duplicating that descriptor returned; followed to where the tool
// moves it down (a duplicate, and the close of the one before). A
// descriptor the tool closed again is not FILE's; nullopt when none, or
// more than one, is left open.
std::optional<long> input_descriptor_in(const std::vector<TracedCall> &calls,
                                        const std::string &path)
{
    const std::string quoted_path = '"' + path + '"';
    const long named = descriptor_named_by(path);
    std::set<long> descriptors;
    bool open_failed = false;
    const auto is_input = [&descriptors](const std::string &argument) {
        const std::optional<std::uint64_t> value = numeric(argument);
        return value && descriptors.count(static_cast<long>(*value)) != 0;
    };
    for (const TracedCall &call : calls) {
        const std::size_t path_argument = call.name == "openat" ? 1 : 0;
        if ((call.name == "open" || call.name == "openat") &&
            call.args.size() > path_argument && call.args[path_argument] == quoted_path) {
            open_failed = call.result.value_or(-1) < 0;
            if (!open_failed)
                descriptors.insert(*call.result);
        } else if (open_failed && named >= 0 && is_fcntl(call, F_DUPFD_CLOEXEC) &&
                   numeric(call.args[0]) == static_cast<std::uint64_t>(named)) {
            open_failed = false;
            if (call.result.value_or(-1) >= 0)
                descriptors.insert(*call.result);
        } else if (is_fcntl(call, F_DUPFD_CLOEXEC) && is_input(call.args[0])) {
            if (call.result.value_or(-1) >= 0)
                descriptors.insert(*call.result);
        } else if (call.name == "close" && !call.args.empty() && is_input(call.args[0])) {
            descriptors.erase(static_cast<long>(*numeric(call.args[0])));
        }
    }
    if (descriptors.size() != 1)
        return std::nullopt;
    return *descriptors.begin();
}

// Whether a rule of the program looks at the argument, which must then be a
// number in the trace: a name left as it is would be put to the program as
// 0, and a call refused for its argument would pass unseen. s390x passes
// mmap's arguments in memory, where no rule can look.
bool rule_looks_at(const std::string &name, std::size_t argument)
{
    using namespace syscall_policy;
    const auto among = [&name](const auto &names) {
        for (const char *each : names) {
            if (name == each)
                return true;
        }
        return false;
    };
    if (among(INPUT_CALLS) || among(OUTPUT_CALLS) || among(WRITEV_CALLS) || among(SIGNAL_CALLS))
        return argument == 0;
    if (among(WAIT_CALLS))
        return argument == WAIT_SIGNAL_MASK_ARGUMENT;
    if (among(MAPPING_CALLS)) {
#ifdef __s390x__
        return false;
#else
        return argument >= 2 && argument <= 4;
#endif
    }
    if (among(FCNTL_CALLS))
        return argument <= 1;
    if (among(FUTEX_CALLS) || name == "ioctl")
        return argument == 1;
    return false;
}

struct TracedRun {
    std::string name;
    std::vector<std::string> args;  // "@FILE@" is the input
    riff::Bytes file;
    // FileOnStdin: FILE is /dev/stdin, standard input the file, as in
    // `chunklens /dev/stdin <file`. InheritedFile: FILE is /dev/fd/N, N
    // the test's own descriptor of the file. The tool reopens either by its
    // name.
    enum { File, Pipe, Socket, Fifo, Directory, FileOnStdin, InheritedFile } input;
    StdoutMode stdout_mode;
    // Standard input, output and error on the controlling terminal.
    bool on_terminal = false;
    // The descriptor of a pipe or socket, named /dev/fd/N as bash's process
    // substitution names it; 0 is standard input, named /dev/stdin.
    int stream_descriptor = 0;
    // Descriptor 0 closed, so that the first one the tool gets is 0.
    bool stdin_closed = false;
    // Descriptors that the caller left open: a file opened read-write, as a
    // shell's `3<>log`, and both ends of a pipe, as make's jobserver.
    bool inherits_descriptors = false;
    // FILE's descriptor, where the setup decides which one it is.
    std::optional<long> input_descriptor = std::nullopt;
};

void PrintTo(const TracedRun &run, std::ostream *os) { *os << run.name; }

riff::Bytes cut(riff::Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// A dump longer than the first output pipe holds.
riff::Bytes long_dump_file()
{
    return riff::serialize(riff::riff_file("WAVE", {riff::data_chunk("data", scrambled_bytes(200000))}));
}

const TracedRun RUNS[] = {
    {"ListingOfFile", {"@FILE@"}, soundfont_file(), TracedRun::File, StdoutMode::Capture},
    {"ListingOfPipe", {"@FILE@"}, soundfont_file(), TracedRun::Pipe, StdoutMode::Pipe},
    {"ListingOfSocket", {"@FILE@"}, wav_file(), TracedRun::Socket, StdoutMode::Capture},
    {"ListingOfFifo", {"@FILE@"}, wav_file(), TracedRun::Fifo, StdoutMode::Capture},
    {"DumpOfFileIntoPipe", {"-d", "1", "@FILE@"}, long_dump_file(), TracedRun::File,
     StdoutMode::Pipe},
    {"RawDumpOfPipeIntoPipe", {"-r", "-t", "data", "@FILE@"}, long_dump_file(), TracedRun::Pipe,
     StdoutMode::Pipe},
    {"DumpOfFileIntoFile", {"-d", "5", "@FILE@"}, wav_file(), TracedRun::File,
     StdoutMode::Capture},
    {"CutFile", {"@FILE@"}, cut(wav_file(), 0x40), TracedRun::File, StdoutMode::Capture},
    {"CutPipe", {"-d", "5", "@FILE@"}, cut(wav_file(), 0x70), TracedRun::Pipe,
     StdoutMode::Capture},
    {"DirectoryAsFile", {"@FILE@"}, {}, TracedRun::Directory, StdoutMode::Capture},
    {"DumpToFullDisk", {"-d", "1", "@FILE@"}, long_dump_file(), TracedRun::File,
     StdoutMode::DevFull},
    {"DumpToClosedStdout", {"-d", "1", "@FILE@"}, long_dump_file(), TracedRun::File,
     StdoutMode::Closed},
    // A stream on a terminal: what stdout is (fstat, the terminal query)
    // must have been looked at before the confinement.
    {"ListingOfFifoOnTerminal", {"@FILE@"}, wav_file(), TracedRun::Fifo, StdoutMode::Capture, true},
    {"DumpOfFifoOnTerminal", {"-d", "5", "@FILE@"}, wav_file(), TracedRun::Fifo,
     StdoutMode::Capture, true},
    {"DumpIntoPipeClosedEarly", {"-d", "1", "@FILE@"}, long_dump_file(), TracedRun::File,
     StdoutMode::PipeClosedAfterFirstLine},
    // Standard output a log that the caller opened for reading and
    // appending: the tool writes to it and neither reads nor maps it.
    {"ListingIntoReadWriteLog", {"@FILE@"}, soundfont_file(), TracedRun::File,
     StdoutMode::ReadWriteLog},
    {"DumpOfFileIntoReadWriteLog", {"-d", "1", "@FILE@"}, long_dump_file(), TracedRun::File,
     StdoutMode::ReadWriteLog},
    {"RawDumpOfPipeIntoReadWriteLog", {"-r", "-t", "data", "@FILE@"}, long_dump_file(),
     TracedRun::Pipe, StdoutMode::ReadWriteLog},
    // FILE on descriptor 0, standard input's in every other run: opened
    // there, or, for the socket, duplicated there.
    {.name = "ListingWithStdinClosed", .args = {"@FILE@"}, .file = soundfont_file(),
     .input = TracedRun::File, .stdout_mode = StdoutMode::Capture, .stdin_closed = true,
     .input_descriptor = 0},
    {.name = "DumpIntoPipeWithStdinClosed", .args = {"-d", "1", "@FILE@"},
     .file = long_dump_file(), .input = TracedRun::File, .stdout_mode = StdoutMode::Pipe,
     .stdin_closed = true, .input_descriptor = 0},
    {.name = "RawDumpWithStdinClosed", .args = {"-r", "-t", "data", "@FILE@"},
     .file = long_dump_file(), .input = TracedRun::File, .stdout_mode = StdoutMode::Capture,
     .stdin_closed = true, .input_descriptor = 0},
    {.name = "DumpOfSocketOnDevFdWithStdinClosed", .args = {"-d", "5", "@FILE@"},
     .file = wav_file(), .input = TracedRun::Socket, .stdout_mode = StdoutMode::Capture,
     .stream_descriptor = 63, .stdin_closed = true, .input_descriptor = 0},
    // A socket cannot be reopened: FILE is a duplicate of the descriptor.
    {"DumpOfSocketIntoPipe", {"-d", "1", "@FILE@"}, long_dump_file(), TracedRun::Socket,
     StdoutMode::Pipe},
    {"RawDumpOfSocket", {"-r", "-t", "data", "@FILE@"}, long_dump_file(), TracedRun::Socket,
     StdoutMode::Capture},
    {.name = "ListingOfPipeOnDevFd", .args = {"@FILE@"}, .file = soundfont_file(),
     .input = TracedRun::Pipe, .stdout_mode = StdoutMode::Capture, .stream_descriptor = 63},
    // A file named by a descriptor: standard input's, or one the tool
    // inherits.
    {"ListingOfFileOnStdin", {"@FILE@"}, soundfont_file(), TracedRun::FileOnStdin,
     StdoutMode::Capture},
    {"DumpOfFileOnStdinIntoReadWriteLog", {"-d", "1", "@FILE@"}, long_dump_file(),
     TracedRun::FileOnStdin, StdoutMode::ReadWriteLog},
    // Descriptors the tool inherits and must leave alone, FILE's own among
    // them when FILE is named by it.
    {.name = "ListingWithInheritedDescriptors", .args = {"@FILE@"}, .file = soundfont_file(),
     .input = TracedRun::File, .stdout_mode = StdoutMode::Capture, .inherits_descriptors = true},
    {.name = "DumpOfInheritedFileIntoPipe", .args = {"-d", "1", "@FILE@"},
     .file = long_dump_file(), .input = TracedRun::InheritedFile,
     .stdout_mode = StdoutMode::Pipe, .inherits_descriptors = true},
    {.name = "RawDumpOfInheritedFile", .args = {"-r", "-t", "data", "@FILE@"},
     .file = long_dump_file(), .input = TracedRun::InheritedFile,
     .stdout_mode = StdoutMode::Capture},
    {.name = "RawDumpOfPipeIntoLogWithInheritedDescriptors", .args = {"-r", "-t", "data", "@FILE@"},
     .file = long_dump_file(), .input = TracedRun::Pipe, .stdout_mode = StdoutMode::ReadWriteLog,
     .inherits_descriptors = true},
};

class ToolCallsTest : public ::testing::TestWithParam<TracedRun> {
protected:
    void SetUp() override
    {
#ifdef CHUNKLENS_NO_CONFINEMENT
        GTEST_SKIP() << "this build runs unconfined, for LeakSanitizer's check at exit";
#endif
        if (!binaries_run_under_emulator() && ::access("/usr/bin/strace", X_OK) != 0)
            FAIL() << "strace is missing (scripts/test installs it)";
    }

    // Runs the case with the tool under a tracer; returns the trace's path
    // and sets input_path_ to FILE's name on the command line.
    std::string traced_run()
    {
        const TracedRun &run = GetParam();
        const std::string trace = dir_.path() + "/trace";
        RunOptions options;
        options.stdout_mode = run.stdout_mode;
        options.on_controlling_terminal = run.on_terminal;
        options.stdin_closed = run.stdin_closed;
        if (run.stdout_mode == StdoutMode::ReadWriteLog)
            options.earlier_output = "what an earlier command wrote\n";
        if (run.inherits_descriptors) {
            keep_open(::open((dir_.path() + "/inherited-log").c_str(),
                             O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
            int jobserver[2];
            EXPECT_EQ(::pipe2(jobserver, O_CLOEXEC), 0);
            keep_open(jobserver[0]);
            keep_open(jobserver[1]);
            options.inherited_descriptors = kept_open_;
        }
        std::string input;
        std::thread fifo_writer;
        switch (run.input) {
        case TracedRun::File:
            input = dir_.write("input.riff", run.file);
            break;
        case TracedRun::FileOnStdin:
            options.stdin_file = dir_.write("input.riff", run.file);
            input = "/dev/stdin";
            break;
        case TracedRun::InheritedFile: {
            const int fd = keep_open(::open(dir_.write("input.riff", run.file).c_str(),
                                            O_RDONLY | O_CLOEXEC));
            options.inherited_descriptors.push_back(fd);
            input = "/dev/fd/" + std::to_string(fd);
            break;
        }
        case TracedRun::Directory:
            input = dir_.path();
            break;
        case TracedRun::Pipe:
        case TracedRun::Socket:
            options.stdin_bytes = run.file;
            options.stream_through_socket = run.input == TracedRun::Socket;
            options.stream_descriptor = run.stream_descriptor;
            input = run.stream_descriptor == 0 ? "/dev/stdin"
                                               : "/dev/fd/" + std::to_string(run.stream_descriptor);
            break;
        case TracedRun::Fifo:
            input = dir_.path() + "/fifo";
            EXPECT_EQ(::mkfifo(input.c_str(), 0600), 0);
            // Opening blocks until the tool opens its end.
            fifo_writer = std::thread([input, bytes = run.file] {
                const int fd = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    const ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
                    (void)ignored;
                    ::close(fd);
                }
            });
            break;
        }
        std::vector<std::string> args;
        for (const std::string &arg : run.args)
            args.push_back(arg == "@FILE@" ? input : arg);
        // qemu writes its trace to standard error (or the terminal): a log
        // file of its own would be one of the descriptors that the tool
        // closes before it confines itself, and the trace would end there.
        // A call whose result comes after the tool's own text on standard
        // error (a write of its message) is cut in two and not read.
        const bool traced_by_emulator = binaries_run_under_emulator();
        if (traced_by_emulator) {
            options.extra_environment = {"QEMU_STRACE=1"};
        } else {
            // The opens are written with their paths, by which FILE's is
            // found; every other call with its arguments as numbers.
            options.binary = "/usr/bin/strace";
            args.insert(args.begin(), {"-f", "-qq", "-e", "raw=!open,openat", "-o", trace,
                                       CHUNKLENS_BINARY});
        }
        input_path_ = input;
        result_ = run_chunklens(args, dir_.path(), options);
        if (fifo_writer.joinable())
            fifo_writer.join();
        if (traced_by_emulator) {
            // On a terminal, standard error is the terminal's, whose lines
            // end in "\r\n".
            std::string text = result_.err + result_.terminal;
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
            std::ofstream(trace) << text;
        }
        return trace;
    }

    int keep_open(int fd)
    {
        EXPECT_GE(fd, 0) << std::strerror(errno);
        if (fd >= 0)
            kept_open_.push_back(fd);
        return fd;
    }

    void TearDown() override
    {
        for (const int fd : kept_open_)
            ::close(fd);
    }

    ScratchDir dir_;
    RunResult result_;
    std::string input_path_;
    // The test's descriptors that the tool inherits.
    std::vector<int> kept_open_;
};

bool is_refused(const std::string &name)
{
    for (const syscall_policy::Refusal &refusal : syscall_policy::REFUSED) {
        if (name == refusal.name)
            return true;
    }
    return false;
}

// Under an emulator the tool is not confined: an open that the confined
// tool is refused succeeds there, and the C library goes on to read, map
// and close what it opened. Those calls would never be made once
// confined, and are left out.
std::vector<TracedCall> without_use_of_refused_opens(const std::vector<TracedCall> &calls)
{
    std::set<std::string> opened;  // the descriptors, as the trace writes them
    std::vector<TracedCall> kept;
    for (const TracedCall &call : calls) {
        const bool uses_opened =
            (!call.args.empty() && opened.count(call.args[0]) != 0) ||
            ((call.name == "mmap" || call.name == "mmap2") && call.args.size() > 4 &&
             opened.count(call.args[4]) != 0);
        if (uses_opened) {
            if (call.name == "close")
                opened.erase(call.args[0]);
            continue;
        }
        if (is_refused(call.name) && call.result.value_or(-1) >= 0)
            opened.insert(std::to_string(*call.result));
        kept.push_back(call);
    }
    return kept;
}

TEST_P(ToolCallsTest, EveryCallAfterTheConfinementIsAllowed)
{
    const std::vector<TracedCall> all = read_trace(traced_run());
    ASSERT_FALSE(all.empty()) << "the tracer wrote no calls; the run: " << result_.err;
    const auto end = all.begin() + static_cast<long>(confinement_end(all));
    const std::vector<TracedCall> confined =
        without_use_of_refused_opens(std::vector<TracedCall>(end, all.end()));
    ASSERT_FALSE(confined.empty()) << "the trace shows no confinement";

    // The program as this run loaded it: its pid, and FILE's descriptor as
    // the trace shows the tool getting it.
    const std::optional<long> input_descriptor =
        input_descriptor_in(std::vector<TracedCall>(all.begin(), end), input_path_);
    ASSERT_TRUE(input_descriptor) << "the trace shows no descriptor of " << input_path_
                                  << " open at the confinement";
    // Under an emulator the lowest free descriptors may go to the emulator
    // itself (the binary that binfmt_misc opens for it, its log), so the
    // setup does not decide FILE's there.
    if (GetParam().input_descriptor && !binaries_run_under_emulator()) {
        EXPECT_EQ(*input_descriptor, *GetParam().input_descriptor)
            << "the run does not set FILE's descriptor up as it means to";
    }
    const SeccompProgram program = read_seccomp_program_for_run(
        CHUNKLENS_NATIVE_SYSCALL_FILTER, static_cast<std::uint32_t>(confined.front().pid),
        static_cast<std::uint32_t>(*input_descriptor));
    for (const TracedCall &call : confined) {
        SeccompCall data;
        data.arch = seccomp_arch_native();
        data.number = seccomp_syscall_resolve_name(call.name.c_str());
        ASSERT_GE(data.number, 0) << "a call libseccomp does not know: " << call.line;
        for (std::size_t i = 0; i < data.args.size(); ++i) {
            const std::optional<std::uint64_t> value =
                i < call.args.size() ? numeric(call.args[i]) : std::nullopt;
            if (!value && rule_looks_at(call.name, i))
                ADD_FAILURE() << "an argument the rules look at is not a number: " << call.line;
            data.args[i] = value.value_or(0);
        }
        const std::uint32_t decision =
            run_seccomp_program(program, data, arch_is_big_endian(data.arch));
        std::uint32_t expected = seccomp_allow();
        for (const syscall_policy::Refusal &refusal : syscall_policy::REFUSED) {
            if (call.name == refusal.name)
                expected = seccomp_error(refusal.error_number);
        }
        EXPECT_EQ(decision, expected) << "the filter does not let this call through: " << call.line
                                      << " (FILE's descriptor: " << *input_descriptor << ')';
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ToolCallsTest, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<TracedRun> &info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace chunklens_test
