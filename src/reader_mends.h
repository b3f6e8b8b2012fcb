// What the RIFF reader of libinstpatch 1.1.6 gets wrong or makes slow, and
// how the tool mends it, in one place: each function below is one mend, and
// its comment says what the library does. The walk calls them around each
// chunk it reads and closes, the driver around the top-level chunk, and
// the dump reports a chunk cut short with the same text.
#pragma once

#include <libinstpatch/libinstpatch.h>

#include <cstdint>

// What every read that the end of the file cuts short reports.
inline constexpr char UNEXPECTED_END_OF_FILE[] = "Unexpected end of file";

// Size of a RIFF chunk header (ID and size), and of the type that begins
// the body of a list chunk.
constexpr std::uint32_t CHUNK_HEADER_SIZE = IPATCH_RIFF_HEADER_SIZE;
constexpr std::uint32_t LIST_TYPE_SIZE = IPATCH_RIFF_FOURCC_SIZE;

inline bool is_data_chunk(const IpatchRiffChunk *chunk)
{
    return chunk->type == IPATCH_RIFF_CHUNK_SUB;
}

// The reader's current chunk, read from its chain directly:
// ipatch_riff_get_chunk brings the position of every open chunk up to date
// first, work that grows with the depth, and each chunk would pay for it
// again. The record's position is current only after a call that updates
// them all (ipatch_riff_read_chunk, ipatch_riff_get_position).
// Inline, as the next two: the walk asks for them at every chunk.
inline const IpatchRiffChunk *current_chunk(IpatchRiff *reader)
{
    return &g_array_index(reader->chunks, IpatchRiffChunk, reader->chunks->len - 1);
}

// File offset at which the header of the reader's current chunk begins, in
// 64 bits: the reader's positions are 32-bit and wrap past 4 GiB. The
// position is asked for first: the reader brings the chunk's own position
// up to date with it. Their difference is exact: every chunk shown lies
// inside the top-level chunk, which ends at most 4 GiB + 7 bytes into the
// file, so its header starts below 4 GiB. Since only the first top-level
// chunk is walked, nothing past that end is ever read either.
inline std::uint64_t current_chunk_header_offset(IpatchRiff *reader, const IpatchRiffChunk *chunk)
{
    const std::uint32_t position = ipatch_riff_get_position(reader);
    return position - static_cast<std::uint32_t>(chunk->position) - CHUNK_HEADER_SIZE;
}

// After a chunk read that began at header_start: when the end of the file
// cut the header short, puts "Unexpected end of file" in the error slot in
// place of anything the reader may have concluded from bytes that it never
// read, and returns true (a failure, whatever the reader made of it).
bool report_cut_short_header(IpatchRiff *reader, std::uint32_t header_start, GError **error);

// Checks the chunk that the reader has just read, whose header began at
// header_start: the file must hold the whole header, for a list chunk the
// type must lie inside the chunk, and the chunk must end inside every chunk
// that holds it. False with the cause in the error slot otherwise; the
// chunk is then taken off the reader's chain of open chunks, since its ID
// or type may be bytes that are not its own, and nothing of it is shown.
bool check_chunk_header(IpatchRiff *reader, const IpatchRiffChunk *chunk,
                        std::uint32_t header_start, GError **error);

// When the reader has refused a chunk larger than one that holds it,
// restates its message with the sizes unsigned, as the listing shows them:
// the reader prints them signed.
void restate_exceeded_sizes(GError **error);

// Before the reader closes its current chunk: the reader moves past a chunk
// with a single seek by a signed 32-bit offset, which fails for 2 GiB or
// more; such a distance is covered in smaller steps first, so that the
// close has only a short way left.
constexpr std::uint32_t SAFE_SEEK_DISTANCE = 1u << 30;
bool skip_in_safe_steps(IpatchRiff *reader, GError **error);
inline bool skip_rest_of_large_chunk(IpatchRiff *reader, GError **error)
{
    return current_chunk(reader)->size <= SAFE_SEEK_DISTANCE || skip_in_safe_steps(reader, error);
}
