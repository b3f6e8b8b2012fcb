#include "reader_mends.h"

#include <cstdio>
#include <cstring>

namespace {

GQuark reader_error_quark()
{
    return g_quark_from_static_string("chunklens-reader-error");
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

}  // namespace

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
        g_set_error_literal(error, reader_error_quark(), 0, UNEXPECTED_END_OF_FILE);
    }
    return true;
}

bool check_chunk_header(IpatchRiff *reader, const IpatchRiffChunk *chunk,
                        std::uint32_t header_start, GError **error)
{
    const std::uint32_t header_length =
        CHUNK_HEADER_SIZE + (is_data_chunk(chunk) ? 0 : LIST_TYPE_SIZE);
    const std::uint32_t bytes_read = ipatch_file_get_position(reader->handle) - header_start;
    // The reader takes the type of a list chunk too small to hold one from
    // what follows the chunk.
    if (bytes_read == header_length && (is_data_chunk(chunk) || chunk->size >= LIST_TYPE_SIZE) &&
        !exceeds_enclosing_chunk(reader, chunk, error))
        return true;

    if (bytes_read != header_length)
        g_set_error_literal(error, reader_error_quark(), 0, UNEXPECTED_END_OF_FILE);
    else if (chunk->size < LIST_TYPE_SIZE && !is_data_chunk(chunk))
        g_set_error(error, reader_error_quark(), 0,
                    "List chunk of size %u is too small for its type", chunk->size);
    g_array_set_size(reader->chunks, reader->chunks->len - 1);
    return false;
}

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

bool skip_in_safe_steps(IpatchRiff *reader, GError **error)
{
    const IpatchRiffChunk *chunk = ipatch_riff_get_chunk(reader, -1);
    std::uint32_t remaining = chunk->size - static_cast<std::uint32_t>(chunk->position);
    for (; remaining > SAFE_SEEK_DISTANCE; remaining -= SAFE_SEEK_DISTANCE) {
        if (!ipatch_file_seek(reader->handle, SAFE_SEEK_DISTANCE, G_SEEK_CUR, error))
            return false;
    }
    return true;
}
