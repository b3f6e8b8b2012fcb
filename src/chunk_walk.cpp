#include "chunk_walk.h"

#include "chunk_dump.h"
#include "hex_text.h"
#include "output.h"
#include "reader_mends.h"
#include "run_state.h"

#include <cstring>

namespace {

GQuark walk_error_quark()
{
    return g_quark_from_static_string("chunklens-walk-error");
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

void show_chunk_line(IpatchRiff *reader, const char *indent)
{
    const IpatchRiffChunk *chunk = current_chunk(reader);
    char line[MAX_INDENT_LENGTH + MAX_CHUNK_LINE_LENGTH + 1];
    const std::size_t indent_length = std::strlen(indent);
    std::memcpy(line, indent, indent_length);
    char *end = append_chunk_line(line + indent_length,
                                  {chunk->idstr, !is_data_chunk(chunk), run_state.chunk_counter,
                                   current_chunk_header_offset(reader, chunk), chunk->size});
    *end++ = '\n';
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
