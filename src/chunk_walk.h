// The depth-first walk over the chunk tree, with selection by index
// (--dump) and by ID (--dump-type), indentation and counting, and the
// listing line printed for each shown chunk. What the library's reader
// gets wrong is mended around each chunk by reader_mends.h.
#pragma once

#include <libinstpatch/libinstpatch.h>

// Whether the chunk at hand, the one that takes the index chunk_counter
// holds, is the one chosen with --dump.
bool is_selected_by_index();

// Whether the chunk's ID is the one chosen with --dump-type.
bool is_selected_by_type(const IpatchRiffChunk *chunk);

// Prints the listing line of the reader's current chunk.
void show_chunk_line(IpatchRiff *reader, const char *indent);

// Walks the children of the reader's current chunk, a list chunk whose line
// has been shown (if it is to be), which has been counted and for whose
// children the indentation has already grown. False on failure, with the
// cause in the error slot when one is known.
bool walk_children(IpatchRiff *reader, char *indent, GError **error);
