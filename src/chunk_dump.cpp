#include "chunk_dump.h"

#include "hex_text.h"
#include "output.h"
#include "reader_mends.h"
#include "run_state.h"

#include <algorithm>
#include <cstring>

namespace {

GQuark dump_error_quark()
{
    return g_quark_from_static_string("chunklens-dump-error");
}

void print_dump_header(const IpatchRiffChunk *chunk, std::uint64_t header_offset)
{
    static constexpr char LEAD[] = "Dump chunk: ";
    char line[sizeof LEAD - 1 + MAX_CHUNK_LINE_LENGTH];
    std::memcpy(line, LEAD, sizeof LEAD - 1);
    const char *end = append_chunk_line(
        line + sizeof LEAD - 1,
        {chunk->idstr, false, run_state.chunk_counter, header_offset, chunk->size});
    write_output(line, static_cast<std::size_t>(end - line));
}

void print_blank_columns(std::uint64_t data_start)
{
    char text[MAX_BLANK_COLUMNS_TEXT];
    write_output(text, append_blank_columns(text, data_start) - text);
}

// The text of a block is built whole, after the text of earlier blocks that
// waits to be written, if any; the batch size says how much may wait, and
// a write never exceeds it unless it is smaller than one block's text.
constexpr std::size_t BLOCK_TEXT_ROOM = text_room_for(READ_BLOCK_SIZE);
constexpr std::size_t DUMP_TEXT_SIZE = std::max(OUTPUT_BATCH_LIMIT, BLOCK_TEXT_ROOM);

struct DumpText {
    char *start;
    char *end;
    std::size_t batch_size;
};

DumpText start_dump_text()
{
    // Static, because a megabyte does not belong on the stack; pages that a
    // small dump never reaches are never touched.
    static char text[DUMP_TEXT_SIZE];
    return {text, text, output_batch_size()};
}

void write_dump_text(DumpText &text)
{
    write_output(text.start, text.end - text.start);
    text.end = text.start;
}

void print_block(DumpText &text, const unsigned char *block, std::uint32_t length,
                 std::uint64_t first_offset, RowLabel &label)
{
    text.end = run_state.raw_output
                   ? append_raw_block(text.end, block, length)
                   : append_formatted_block(text.end, block, length, first_offset, label);
    // Written once the next block's text might not fit in the batch.
    if (static_cast<std::size_t>(text.end - text.start) + BLOCK_TEXT_ROOM > text.batch_size)
        write_dump_text(text);
}

// Fills the block as far as the file goes and returns how many bytes came:
// fewer than length only where the file ends inside the block or a read
// fails, the cause then being in the error slot. The library's plain read
// reports success for a block that the end of the file cuts short and
// leaves the rest of the buffer as it was, so the count is what decides.
std::uint32_t read_block(IpatchFileHandle *handle, unsigned char *block, std::uint32_t length,
                         GError **error)
{
    guint total = 0;
    while (total < length) {
        guint count = 0;
        const GIOStatus status =
            ipatch_file_read_eof(handle, block + total, length - total, &count, error);
        if (status == G_IO_STATUS_ERROR)
            return total;
        if (count == 0)
            break;
        total += count;
    }
    if (total < length && error != nullptr && *error == nullptr)
        g_set_error_literal(error, dump_error_quark(), 0, UNEXPECTED_END_OF_FILE);
    return total;
}

bool dump_data_blocks(IpatchFileHandle *handle, std::uint64_t data_start, std::uint32_t size,
                      GError **error)
{
    unsigned char block[READ_BLOCK_SIZE];
    DumpText text = start_dump_text();
    std::uint64_t offset = data_start;
    // The first label is that of the first row to start inside the data.
    RowLabel label = make_row_label((offset + DUMP_ROW_SIZE - 1) / DUMP_ROW_SIZE * DUMP_ROW_SIZE);
    // Sizes are unsigned 32-bit in RIFF, so the count is too.
    for (std::uint32_t remaining = size; remaining > 0;) {
        const std::uint32_t length = std::min(remaining, READ_BLOCK_SIZE);
        const std::uint32_t count = read_block(handle, block, length, error);
        // A chunk that the file cuts short shows every byte the file holds
        // of it, all written before the failure is reported.
        if (count > 0)
            print_block(text, block, count, offset, label);
        if (count < length) {
            write_dump_text(text);
            return false;
        }
        offset += length;
        remaining -= length;
    }
    write_dump_text(text);
    return true;
}

}  // namespace

bool print_chunk_bytes(IpatchRiff *reader, std::uint64_t header_offset, GError **error)
{
    const IpatchRiffChunk *chunk = ipatch_riff_get_chunk(reader, -1);
    const std::uint64_t data_start = header_offset + IPATCH_RIFF_HEADER_SIZE;
    if (!run_state.raw_output) {
        print_dump_header(chunk, header_offset);
        print_blank_columns(data_start);
    }
    if (!dump_data_blocks(reader->handle, data_start, chunk->size, error))
        return false;
    write_output("\n", 1);
    return true;
}
