// The tool's text, built in memory. The line of a chunk, as
// the listing and the head of a dump show it. Bytes to text: formatted, rows
// of 16 bytes labelled with the decimal file offset of their first column
// and split into groups of 4; raw, the bytes alone, as hex pairs; a whole
// block at a time, sixteen bytes at once where the machine has vector units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A chunk as its line names it: "(ID)[%4d] (ofs = 0x%x, size = %u)", in
// angle brackets for a list chunk, with its index, the file offset of its
// header and its size.
struct ChunkLine {
    const char *id;  // four characters, or fewer ended by a zero
    bool is_list;
    std::int32_t index;
    std::uint64_t header_offset;
    std::uint32_t size;
};

// The longest such text: the widest index, offset and size.
constexpr std::size_t MAX_CHUNK_LINE_LENGTH =
    sizeof "(ABCD)[-2147483648] (ofs = 0xffffffffffffffff, size = 4294967295)" - 1;

// The pieces of the chunk's text are inline: a line is made for every chunk
// of a listing, and out of line, in hex_text.cpp, whose loops are aligned
// for the dump (CMakeLists.txt), they cost the listing of a million chunks
// 8% more instructions.
namespace chunk_line_text {

inline char *append_text(char *text, const char *piece, std::size_t length)
{
    std::memcpy(text, piece, length);
    return text + length;
}

// As "%u" (base 10) or "%x" (base 16): no leading zeros, lower case. In
// the value's own width, which keeps a 32-bit division by ten cheaper.
template <unsigned BASE, typename Unsigned>
inline char *append_digits(char *text, Unsigned value)
{
    // Room for the widest value: two hexadecimal digits a byte, or at most
    // 2.41 decimal ones.
    char digits[BASE == 16 ? sizeof(Unsigned) * 2 : sizeof(Unsigned) * 8 * 3 / 10 + 1];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % BASE];
        value /= BASE;
    } while (value != 0);
    while (count > 0)
        *text++ = digits[--count];
    return text;
}

// As "%*d": right-aligned in at least `width` columns, with a minus sign
// when negative.
inline char *append_padded_decimal(char *text, std::int32_t value, std::size_t width)
{
    char number[12];
    char *end = number;
    if (value < 0)
        *end++ = '-';
    end = append_digits<10>(end, value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                           : static_cast<std::uint32_t>(value));
    const std::size_t length = static_cast<std::size_t>(end - number);
    for (std::size_t i = length; i < width; ++i)
        *text++ = ' ';
    return append_text(text, number, length);
}

}  // namespace chunk_line_text

// Appends the chunk's text, without a newline; gives the end. printf, which
// reads its format for every line, took half the time of a listing of a
// million chunks.
inline char *append_chunk_line(char *text, const ChunkLine &chunk)
{
    using namespace chunk_line_text;
    *text++ = chunk.is_list ? '<' : '(';
    text = append_text(text, chunk.id, strnlen(chunk.id, 4));
    *text++ = chunk.is_list ? '>' : ')';
    *text++ = '[';
    text = append_padded_decimal(text, chunk.index, 4);
    text = append_text(text, "] (ofs = 0x", 11);
    text = append_digits<16>(text, chunk.header_offset);
    text = append_text(text, ", size = ", 9);
    text = append_digits<10>(text, chunk.size);
    *text++ = ')';
    return text;
}

// The start-up step of the formatter: asks the processor which vector
// paths it can take (amd64's SSSE3 and AVX2). Until then, and on other
// machines, the text is made on the portable path.
void choose_hex_text_paths();

constexpr std::uint32_t DUMP_ROW_SIZE = 16;
constexpr std::uint32_t DUMP_GROUP_SIZE = 4;

// The label of the next row to start: "\n", the decimal offset with at
// least 8 digits, two blanks. Converting a number for every row would cost
// more than the row, so the label is advanced instead. Its last 8 digits
// are one 64-bit word, a digit value (0 to 9) per byte with the last digit
// in the lowest byte, and grow by 16 with byte-wise decimal arithmetic in a
// register; the digits above them change once per 10^8 bytes and are kept
// as ready text after the newline. An offset has at most 10 digits: nothing
// past 4 GiB + 8 bytes is ever dumped (the walk stays inside the first
// top-level chunk).
struct RowLabel {
    char head[4];  // "\n" and the digits above the last eight, if any
    std::size_t head_length;
    std::uint64_t upper;  // the offset divided by 10^8
    std::uint64_t low_digits;
};

// The label of the row that starts at row_offset, a multiple of 16.
RowLabel make_row_label(std::uint64_t row_offset);

// The pieces of the text: "XY " per byte, " |  " before every group but a
// row's first, and a row label of a newline, at least 8 digits and two
// blanks. A label is stored with copies of fixed sizes, whatever its
// length, which reach at most ROW_LABEL_STORE_SIZE bytes; the text that
// follows overwrites the excess.
constexpr std::size_t BYTE_ITEM_LENGTH = 3;
constexpr std::size_t GROUP_SEPARATOR_LENGTH = 4;
constexpr std::size_t MAX_LABEL_DIGITS = 10;  // offsets below 10^10
constexpr std::size_t MAX_ROW_LABEL_LENGTH = 1 + MAX_LABEL_DIGITS + 2;
constexpr std::size_t ROW_LABEL_STORE_SIZE = 24;
static_assert(ROW_LABEL_STORE_SIZE >= MAX_ROW_LABEL_LENGTH);
constexpr std::size_t SEPARATORS_PER_ROW = DUMP_ROW_SIZE / DUMP_GROUP_SIZE - 1;

// Room for the text of `bytes` bytes in either layout: every row with a
// label, every group after a row's first with a separator, and what the
// fixed-size stores of the last item reach past the text's end.
constexpr std::size_t text_room_for(std::size_t bytes)
{
    const std::size_t rows = bytes / DUMP_ROW_SIZE + 1;
    return bytes * BYTE_ITEM_LENGTH +
           rows * (MAX_ROW_LABEL_LENGTH + SEPARATORS_PER_ROW * GROUP_SEPARATOR_LENGTH) +
           ROW_LABEL_STORE_SIZE;
}
constexpr std::size_t MAX_BLANK_COLUMNS_TEXT =
    ROW_LABEL_STORE_SIZE + DUMP_ROW_SIZE * (BYTE_ITEM_LENGTH + GROUP_SEPARATOR_LENGTH);

// The blank columns from the start of the row that holds data_start up to
// data_start, with that row's label, so that the first data byte stands in
// the column of its offset; nothing when data_start begins a row. At most
// MAX_BLANK_COLUMNS_TEXT characters. Gives the end of the text.
char *append_blank_columns(char *text, std::uint64_t data_start);

// Appends the formatted text of `length` bytes whose first lies at file
// offset first_offset; `label` is that of the next row to start, and is
// advanced past every row begun here. Gives the end of the text.
char *append_formatted_block(char *text, const unsigned char *block, std::uint32_t length,
                             std::uint64_t first_offset, RowLabel &label);

// Appends the raw text of `length` bytes: "XY " for each. Gives the end.
char *append_raw_block(char *text, const unsigned char *block, std::uint32_t length);
