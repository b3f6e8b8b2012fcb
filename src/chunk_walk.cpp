#include "chunk_walk.h"

#include "chunk_dump.h"
#include "output.h"
#include "run_state.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

GQuark walk_error_quark()
{
    return g_quark_from_static_string("chunklens-walk-error");
}

bool is_data_chunk(const IpatchRiffChunk *chunk)
{
    return chunk->type == IPATCH_RIFF_CHUNK_SUB;
}

// Size of a RIFF chunk header (ID and size), and of the type that begins
// the body of a list chunk.
constexpr std::uint32_t CHUNK_HEADER_SIZE = IPATCH_RIFF_HEADER_SIZE;
constexpr std::uint32_t LIST_TYPE_SIZE = IPATCH_RIFF_FOURCC_SIZE;

// The reader's current chunk (level -1), read from its chain directly:
// ipatch_riff_get_chunk brings the position of every open chunk up to date
// first, work that grows with the depth, and each chunk would pay for it
// again. The record's position is current only after a call that updates
// them all (ipatch_riff_read_chunk, ipatch_riff_get_position).
const IpatchRiffChunk *current_chunk(IpatchRiff *reader)
{
    return &g_array_index(reader->chunks, IpatchRiffChunk, reader->chunks->len - 1);
}

// File offset at which the header of the reader's current chunk begins.
// The position is asked for first: the reader brings the chunk's own
// position up to date with it. The reader's positions are 32-bit and wrap
// past 4 GiB, but their difference is exact: every chunk shown lies inside
// the top-level chunk, which ends at most 4 GiB + 7 bytes into the file, so
// its header starts below 4 GiB. Since only the first top-level chunk is
// walked, nothing past that end is ever read either.
std::uint64_t current_chunk_header_offset(IpatchRiff *reader, const IpatchRiffChunk *chunk)
{
    const std::uint32_t position = ipatch_riff_get_position(reader);
    return position - static_cast<std::uint32_t>(chunk->position) - CHUNK_HEADER_SIZE;
}

// Grows the indentation by one level for a list chunk's children. The text
// has room for 127 levels; a file nested deeper ends the walk with failure
// rather than writing past it.
bool indent_one_level_deeper(char *indent, GError **error)
{
    const std::size_t length = std::strlen(indent);
    if (length + 2 > MAX_INDENT_LENGTH) {
        g_set_error(error, walk_error_quark(), 0, "chunk nesting deeper than %d levels",
                    MAX_NESTING_LEVEL);
        return false;
    }
    std::memcpy(indent + length, "  ", 3);
    return true;
}

void indent_one_level_less(char *indent)
{
    indent[std::strlen(indent) - 2] = '\0';
}

// The chunk chosen by index: a data chunk is dumped, a list chunk is shown
// with all of its contents. Either way the walk ends after it.
bool handle_chunk_selected_by_index(IpatchRiff *reader, const IpatchRiffChunk *chunk, char *indent,
                                    GError **error)
{
    bool completed;
    if (is_data_chunk(chunk)) {
        completed = print_chunk_bytes(reader, current_chunk_header_offset(reader, chunk), error);
    } else {
        show_chunk_line(reader, indent);
        run_state.chunk_counter++;
        if (!indent_one_level_deeper(indent, error))
            return false;
        run_state.listing_on = 1;
        completed = walk_children(reader, indent, error);
    }
    run_state.walk_done = 1;
    return completed;
}

// A chunk chosen by ID takes no line but keeps its place in the count, so
// that every index shown is the one the plain listing gives, and --dump
// with it reaches the same chunk: a data chunk is dumped in place and
// counted after its dump, a list chunk is counted and has its contents
// listed. After them the listing is as it was before the list: still on
// inside an outer list chosen by ID, so that its remaining chunks are not
// dropped.
bool handle_chunk_selected_by_type(IpatchRiff *reader, const IpatchRiffChunk *chunk, char *indent,
                                   GError **error)
{
    if (is_data_chunk(chunk)) {
        if (!print_chunk_bytes(reader, current_chunk_header_offset(reader, chunk), error))
            return false;
        run_state.chunk_counter++;
        return true;
    }
    run_state.chunk_counter++;
    const int listing_before = run_state.listing_on;
    run_state.listing_on = 1;
    if (!indent_one_level_deeper(indent, error) || !walk_children(reader, indent, error))
        return false;
    indent_one_level_less(indent);
    run_state.listing_on = listing_before;
    return true;
}

bool handle_ordinary_chunk(IpatchRiff *reader, const IpatchRiffChunk *chunk, char *indent,
                           GError **error)
{
    if (run_state.listing_on)
        show_chunk_line(reader, indent);
    run_state.chunk_counter++;
    if (is_data_chunk(chunk))
        return true;
    if (!indent_one_level_deeper(indent, error) || !walk_children(reader, indent, error))
        return false;
    indent_one_level_less(indent);
    return true;
}

// The reader moves past a chunk with a single seek by a signed 32-bit
// offset, which fails for 2 GiB or more; such a distance is covered here in
// smaller steps first, so that the close has only a short way left.
bool skip_rest_of_large_chunk(IpatchRiff *reader, GError **error)
{
    constexpr std::uint32_t SAFE_SEEK_DISTANCE = 1u << 30;
    if (current_chunk(reader)->size <= SAFE_SEEK_DISTANCE)
        return true;
    const IpatchRiffChunk *chunk = ipatch_riff_get_chunk(reader, -1);
    std::uint32_t remaining = chunk->size - static_cast<std::uint32_t>(chunk->position);
    for (; remaining > SAFE_SEEK_DISTANCE; remaining -= SAFE_SEEK_DISTANCE) {
        if (!ipatch_file_seek(reader->handle, SAFE_SEEK_DISTANCE, G_SEEK_CUR, error))
            return false;
    }
    return true;
}

// The listing line is put together here rather than by printf, whose
// reading of the format for every line took half the time of a listing of
// a million chunks. Longest line: the indentation, the ID and its brackets,
// and the widest index, offset and size.
constexpr std::size_t MAX_CHUNK_LINE_LENGTH =
    MAX_INDENT_LENGTH + 6 + std::size("[-2147483648] (ofs = 0xffffffffffffffff, size = 4294967295)\n");

char *append_text(char *line, const char *text, std::size_t length)
{
    std::memcpy(line, text, length);
    return line + length;
}

char *append_decimal(char *line, std::uint32_t value)
{
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *line++ = digits[--count];
    return line;
}

// As "%*d": right-aligned in at least `width` columns, with a minus sign
// when negative.
char *append_padded_decimal(char *line, std::int32_t value, std::size_t width)
{
    char text[12];
    char *end = text;
    if (value < 0)
        *end++ = '-';
    end = append_decimal(end, value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                        : static_cast<std::uint32_t>(value));
    const std::size_t length = static_cast<std::size_t>(end - text);
    for (std::size_t i = length; i < width; ++i)
        *line++ = ' ';
    return append_text(line, text, length);
}

// As "%x": lower-case hexadecimal without leading zeros.
char *append_hexadecimal(char *line, std::uint64_t value)
{
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count > 0)
        *line++ = digits[--count];
    return line;
}

// A chunk as the refusal of one too large for its parent names it.
struct ChunkSizeAndLevel {
    char id[4];
    std::uint32_t size;
    unsigned level;
};

// The reader's own refusal, with the sizes printed as the listing prints
// them: unsigned.
void set_size_exceeded_error(GError **error, const ChunkSizeAndLevel &child,
                             const ChunkSizeAndLevel &parent)
{
    g_set_error(error, IPATCH_RIFF_ERROR, IPATCH_RIFF_ERROR_SIZE_EXCEEDED,
                "Child chunk '%.4s' (size = %u, level = %u) exceeds parent chunk '%.4s' (size = "
                "%u, level = %u)",
                child.id, child.size, child.level, parent.id, parent.size, parent.level);
}

// Where the chunk that the reader has just read ends, counted from the
// start of the data of the open chunk at `outer_level`, in 64 bits. The
// header starts inside every chunk that holds it (the reader ends a list
// where its data ends), so its place in each, a 32-bit difference of the
// reader's positions, is exact. ipatch_riff_read_chunk has brought every
// open chunk's position up to date, as its own check against the parent
// needs them; the chain is read directly, since each ipatch_riff_get_chunk
// walks all of it again.
std::uint64_t chunk_end_within(IpatchRiff *reader, const IpatchRiffChunk *chunk,
                               unsigned outer_level)
{
    const IpatchRiffChunk &outer = g_array_index(reader->chunks, IpatchRiffChunk, outer_level);
    const std::uint32_t header_start = static_cast<std::uint32_t>(outer.position) -
                                       static_cast<std::uint32_t>(chunk->position) -
                                       CHUNK_HEADER_SIZE;
    return std::uint64_t{header_start} + CHUNK_HEADER_SIZE + chunk->size;
}

bool ends_past(IpatchRiff *reader, const IpatchRiffChunk *chunk, unsigned outer_level)
{
    return chunk_end_within(reader, chunk, outer_level) >
           g_array_index(reader->chunks, IpatchRiffChunk, outer_level).size;
}

// Whether the chunk that the reader has just read ends past the end of a
// chunk that holds it; if so, the outermost such chunk is named in the
// error slot, as the reader names it. The reader makes this check itself,
// but in 32-bit sums, which wrap for sizes near 4 GiB and let a chunk
// through that runs past its parent, even past the end of the file.
//
// Every chunk let through ends inside its parent, so the ends of the open
// chunks never grow inward: a chunk that ends inside its parent ends
// inside all of them, and only the parent is compared. The others are
// searched only for the message.
bool exceeds_enclosing_chunk(IpatchRiff *reader, const IpatchRiffChunk *chunk, GError **error)
{
    const unsigned level = reader->chunks->len - 1;
    if (level == 0 || !ends_past(reader, chunk, level - 1))
        return false;
    unsigned outer_level = 0;
    while (!ends_past(reader, chunk, outer_level))
        ++outer_level;
    const IpatchRiffChunk &outer = g_array_index(reader->chunks, IpatchRiffChunk, outer_level);
    ChunkSizeAndLevel child = {{}, chunk->size, level};
    ChunkSizeAndLevel parent = {{}, outer.size, outer_level};
    std::memcpy(child.id, chunk->idstr, 4);
    std::memcpy(parent.id, outer.idstr, 4);
    set_size_exceeded_error(error, child, parent);
    return true;
}

// When the reader has refused a chunk larger than one that holds it,
// restates its message with the sizes unsigned, as the listing shows them:
// the reader prints them signed.
void restate_exceeded_sizes(GError **error)
{
    if (error == nullptr || *error == nullptr ||
        !g_error_matches(*error, IPATCH_RIFF_ERROR, IPATCH_RIFF_ERROR_SIZE_EXCEEDED))
        return;
    ChunkSizeAndLevel child = {};
    ChunkSizeAndLevel parent = {};
    long long child_size = 0;
    long long parent_size = 0;
    int length = 0;
    const int converted = std::sscanf(
        (*error)->message,
        "Child chunk '%4c' (size = %lld, level = %u) exceeds parent chunk '%4c' (size = %lld, "
        "level = %u)%n",
        child.id, &child_size, &child.level, parent.id, &parent_size, &parent.level, &length);
    if (converted != 6 || (*error)->message[length] != '\0')
        return;
    child.size = static_cast<std::uint32_t>(child_size);
    parent.size = static_cast<std::uint32_t>(parent_size);
    g_clear_error(error);
    set_size_exceeded_error(error, child, parent);
}

}  // namespace

bool is_selected_by_index()
{
    return run_state.select_index == run_state.chunk_counter;
}

bool is_selected_by_type(const IpatchRiffChunk *chunk)
{
    return run_state.select_type != nullptr &&
           std::strncmp(run_state.select_type, chunk->idstr, 4) == 0;
}

bool report_cut_short_header(IpatchRiff *reader, std::uint32_t header_start, GError **error)
{
    // The reader's read takes a header that the end of the file cuts short
    // for a whole one, the missing bytes left from whatever its buffer held
    // before, and may even fail over them; only the file position shows how
    // much really came in.
    const std::uint32_t bytes_read = ipatch_file_get_position(reader->handle) - header_start;
    if (bytes_read == 0 || bytes_read == CHUNK_HEADER_SIZE ||
        bytes_read == CHUNK_HEADER_SIZE + LIST_TYPE_SIZE)
        return false;
    if (error != nullptr) {
        g_clear_error(error);
        g_set_error(error, walk_error_quark(), 0, "Unexpected end of file");
    }
    return true;
}

bool check_chunk_header(IpatchRiff *reader, const IpatchRiffChunk *chunk,
                        std::uint32_t header_start, GError **error)
{
    const std::uint32_t header_length =
        CHUNK_HEADER_SIZE + (is_data_chunk(chunk) ? 0 : LIST_TYPE_SIZE);
    const std::uint32_t bytes_read = ipatch_file_get_position(reader->handle) - header_start;
    // A list chunk too small for its type takes the type from what follows.
    if (bytes_read == header_length && (is_data_chunk(chunk) || chunk->size >= LIST_TYPE_SIZE) &&
        !exceeds_enclosing_chunk(reader, chunk, error))
        return true;

    if (bytes_read != header_length)
        g_set_error(error, walk_error_quark(), 0, "Unexpected end of file");
    else if (chunk->size < LIST_TYPE_SIZE && !is_data_chunk(chunk))
        g_set_error(error, walk_error_quark(), 0, "List chunk of size %u is too small for its type",
                    chunk->size);
    g_array_set_size(reader->chunks, reader->chunks->len - 1);
    return false;
}

void show_chunk_line(IpatchRiff *reader, const char *indent)
{
    const IpatchRiffChunk *chunk = current_chunk(reader);
    const bool data_chunk = is_data_chunk(chunk);
    // "%s(%.4s)[%4d] (ofs = 0x%x, size = %u)\n" for a data chunk, with angle
    // brackets for a list chunk.
    char line[MAX_CHUNK_LINE_LENGTH];
    char *end = append_text(line, indent, std::strlen(indent));
    *end++ = data_chunk ? '(' : '<';
    end = append_text(end, chunk->idstr, strnlen(chunk->idstr, 4));
    *end++ = data_chunk ? ')' : '>';
    *end++ = '[';
    end = append_padded_decimal(end, run_state.chunk_counter, 4);
    end = append_text(end, "] (ofs = 0x", 11);
    end = append_hexadecimal(end, current_chunk_header_offset(reader, chunk));
    end = append_text(end, ", size = ", 9);
    end = append_decimal(end, chunk->size);
    end = append_text(end, ")\n", 2);
    write_output(line, static_cast<std::size_t>(end - line));
}

bool walk_children(IpatchRiff *reader, char *indent, GError **error)
{
    while (!run_state.walk_done) {
        const std::uint32_t header_start = ipatch_file_get_position(reader->handle);
        const IpatchRiffChunk *chunk = ipatch_riff_read_chunk(reader, error);
        if (chunk == nullptr) {
            if (report_cut_short_header(reader, header_start, error))
                return false;
            restate_exceeded_sizes(error);
            break;  // the end of the list, or a failed read: the reader knows which
        }
        if (!check_chunk_header(reader, chunk, header_start, error))
            return false;

        if (is_selected_by_index())
            return handle_chunk_selected_by_index(reader, chunk, indent, error);

        const bool handled = is_selected_by_type(chunk)
                                 ? handle_chunk_selected_by_type(reader, chunk, indent, error)
                                 : handle_ordinary_chunk(reader, chunk, indent, error);
        if (!handled)
            return false;
        if (!skip_rest_of_large_chunk(reader, error) || !ipatch_riff_close_chunk(reader, -1, error))
            return false;
    }
    return ipatch_riff_get_error(reader, nullptr);
}
