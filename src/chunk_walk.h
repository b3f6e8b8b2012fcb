// The depth-first walk over the chunk tree, with selection by index
// (--dump) and by ID (--dump-type), and the listing line printed for each
// shown chunk.
#pragma once

#include <libinstpatch/libinstpatch.h>

#include <cstdint>

// Whether the chunk at hand, the one that takes the index chunk_counter
// holds, is the one chosen with --dump.
bool is_selected_by_index();

// Whether the chunk's ID is the one chosen with --dump-type.
bool is_selected_by_type(const IpatchRiffChunk *chunk);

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

// Prints the listing line of the reader's current chunk.
void show_chunk_line(IpatchRiff *reader, const char *indent);

// Walks the children of the reader's current chunk, a list chunk whose line
// has been shown (if it is to be), which has been counted and for whose
// children the indentation has already grown. False on failure, with the
// cause in the error slot when one is known.
bool walk_children(IpatchRiff *reader, char *indent, GError **error);
