// The hex dump of a chosen data chunk, formatted or raw: the header line of
// the formatted layout, then the chunk's data read in blocks and handed on
// as text, block by block or several blocks at once, as standard output and
// the input call for.
#pragma once

#include <libinstpatch/libinstpatch.h>

#include <cstdint>

// The dump reads a chunk's data in blocks of this size.
constexpr std::uint32_t READ_BLOCK_SIZE = 16384;

// Dumps the data of the reader's current chunk, a data chunk whose header
// has just been read at file offset header_offset (the walk knows it; the
// reader's own positions wrap past 4 GiB). False as soon as a block cannot
// be read in full, once the bytes that did come are written; the cause is
// then in the error slot.
bool print_chunk_bytes(IpatchRiff *reader, std::uint64_t header_offset, GError **error);
