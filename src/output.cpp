#include "output.h"

#include "pipes.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The listing's buffer when the input is a file (bench/README.md).
constexpr std::size_t LISTING_BUFFER_SIZE = 128 * 1024;
// Text shorter than this joins the listing lines in stdio's buffer; longer
// text is written to the descriptor in one call, which saves stdio's copy
// and its split of the text into a buffer's worth and the rest.
constexpr std::size_t DIRECT_WRITE_MIN = 8192;

[[noreturn]] void exit_on_write_error(int error_number)
{
    std::fprintf(stderr, "chunklens: write error: %s\n", std::strerror(error_number));
    std::exit(1);
}

// A descriptor that another program left non-blocking refuses a write when
// it is full instead of waiting; wait here for room, as a blocking one would.
void wait_until_writable(int descriptor)
{
    pollfd watched = {descriptor, POLLOUT, 0};
    while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
    }
}

void write_all(int descriptor, const char *text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, text, length);
        if (written > 0) {
            text += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_writable(descriptor);
        } else {
            exit_on_write_error(written < 0 ? errno : EIO);
        }
    }
}

// What standard output is, as far as the size of its writes goes.
struct OutputKind {
    bool is_terminal = false;
    // A file or a device other than a terminal: no one watches it grow.
    bool is_file = false;
    bool is_pipe = false;
    // What stdio would give it: its block size, at most BUFSIZ.
    std::size_t stdio_buffer_size = BUFSIZ;
};

// Set by prepare_output, before the first line is written.
OutputKind output_kind;
bool reading_a_stream = false;

OutputKind look_at_output()
{
    OutputKind kind;
    struct stat status;
    // A descriptor that cannot be looked at gets the plain path; its first
    // write says what is wrong with it.
    if (::fstat(STDOUT_FILENO, &status) != 0)
        return kind;
    kind.is_terminal = S_ISCHR(status.st_mode) && ::isatty(STDOUT_FILENO);
    kind.is_pipe = S_ISFIFO(status.st_mode);
    if (status.st_blksize > 0 && status.st_blksize < BUFSIZ)
        kind.stdio_buffer_size = static_cast<std::size_t>(status.st_blksize);
    kind.is_file = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) ||
                   (S_ISCHR(status.st_mode) && !kind.is_terminal);
    return kind;
}

// The size of the output pipe, enlarged at the first dump only: a listing
// writes little, and a pipe enlarged for it would pin kernel memory for
// nothing. A block of dump text is larger than the default pipe of 64 KiB,
// so with it every write would wait for the reader.
std::size_t dump_pipe_size = 0;
bool dump_pipe_enlarged = false;

std::size_t enlarge_dump_pipe()
{
    if (!dump_pipe_enlarged) {
        dump_pipe_size = enlarge_pipe(STDOUT_FILENO);
        dump_pipe_enlarged = true;
    }
    return dump_pipe_size;
}

}  // namespace

void prepare_output(bool input_is_stream)
{
    // stdio gives a stream its buffer at the first write and looks at the
    // descriptor then (fstat, and isatty for a device), which the confined
    // process may no longer do; so every case gets its buffer here, of the
    // kind stdio would choose: line by line on a terminal, whole buffers
    // elsewhere.
    static char buffer[LISTING_BUFFER_SIZE];
    reading_a_stream = input_is_stream;
    output_kind = look_at_output();
    const OutputKind &kind = output_kind;
    if (kind.is_terminal)
        std::setvbuf(stdout, buffer, _IOLBF, kind.stdio_buffer_size);
    else if (reading_a_stream)
        std::setvbuf(stdout, buffer, _IOFBF, kind.stdio_buffer_size);
    else
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void flush_output()
{
    if (std::fflush(stdout) != 0)
        exit_on_write_error(errno);
}

std::size_t output_batch_size()
{
    const OutputKind &kind = output_kind;
    if (kind.is_file)
        return OUTPUT_BATCH_LIMIT;
    // A quarter of the pipe: its reader empties one batch while the next is
    // made (bench/README.md has the other shares that were measured).
    if (kind.is_pipe && !reading_a_stream)
        return std::min(enlarge_dump_pipe() / 4, OUTPUT_BATCH_LIMIT);
    return 0;
}

void write_output(const char *text, std::size_t length)
{
    if (length < DIRECT_WRITE_MIN) {
        if (std::fwrite(text, 1, length, stdout) != length)
            exit_on_write_error(errno);
        return;
    }
    // What stdio holds was printed first, so it goes first.
    flush_output();
    write_all(STDOUT_FILENO, text, length);
}
