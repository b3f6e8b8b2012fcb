// Declared sizes of 2^31 and more, chunks that run past their parents
// whatever their size, files near 4 GiB, and nesting as deep as the
// indentation allows (127 levels) and one level deeper.

#include "fixtures.h"
#include "test_support.h"

#include <unistd.h>

#include <cstdio>

namespace chunklens_test {
namespace {

using riff::Bytes;
using riff::data_chunk;
using riff::list_chunk;
using riff::riff_file;
using riff::serialize;
using riff::with_declared_size;

// A list declaring 2^31 bytes inside a top-level chunk declaring 2^31 + 16;
// only the list's first child is really there.
Bytes huge_list_file()
{
    return serialize(with_declared_size(
        riff_file("WAVE", {with_declared_size(list_chunk("INFO", {data_chunk("abcd", {0x31, 0x32})}),
                                              0x80000000u)}),
        0x80000010u));
}

// A data chunk of the given declared size after a 4-byte chunk, with six
// bytes of it present; the top-level chunk declares 0xFFFFFFF0.
Bytes huge_data_file(std::uint32_t declared)
{
    return serialize(with_declared_size(
        riff_file("WAVE", {data_chunk("fmt ", {1, 2, 3, 4}),
                           with_declared_size(data_chunk("data", {1, 2, 3, 4, 5, 6}), declared)}),
        0xFFFFFFF0u));
}

std::string huge_data_detail(const std::string &signed_size)
{
    return " (ofs=1e, traceback ['data' ofs=0x18, size=" + signed_size +
           " <= 'WAVE' ofs=0x0, size=-16])";
}

std::vector<Case> size_cases()
{
    return {
        // The walk stops after the chosen chunk, inside the list, so the
        // run ends cleanly.
        {"ListingLinesOfHugeLists", huge_list_file(), {"-t", "WAVE", "-d", "2", "@FILE@"},
         "<WAVE>[   0] (ofs = 0x0, size = 2147483664)\n"
         "  <INFO>[   1] (ofs = 0xc, size = 2147483648)\n"
         "Dump chunk: (abcd)[   2] (ofs = 0x18, size = 2)\n00000032  31 32 \n",
         "", 0},
        // The line is printed; the file ends long before the chunk does.
        {"ListingLineOfHugeDataChunk", huge_data_file(0x80000000u), {"@FILE@"},
         "<WAVE>[   0] (ofs = 0x0, size = 4294967280)\n"
         "  (fmt )[   1] (ofs = 0xc, size = 4)\n"
         "  (data)[   2] (ofs = 0x18, size = 2147483648)\n",
         parse_error("Unexpected end of file",
                     " (ofs=80000018, traceback ['WAVE' ofs=0x0, size=-16])"), 1},
        // The six bytes present are shown, then the failure.
        {"DumpHeaderOfHugeDataChunk", huge_data_file(0x80000000u), {"-d", "2", "@FILE@"},
         "Dump chunk: (data)[   2] (ofs = 0x18, size = 2147483648)\n"
         "00000032  01 02 03 04  |  05 06 ",
         parse_error("Unexpected end of file", huge_data_detail("-2147483648")), 1},
        {"DumpHeaderNearTwoToThe32", huge_data_file(0xFFFFFFD0u), {"-t", "data", "@FILE@"},
         "Dump chunk: (data)[   2] (ofs = 0x18, size = 4294967248)\n"
         "00000032  01 02 03 04  |  05 06 ",
         parse_error("Unexpected end of file", huge_data_detail("-48")), 1},
        {"RawDumpOfHugeDataChunk", huge_data_file(0x80000000u), {"-r", "-d", "2", "@FILE@"},
         "01 02 03 04 05 06 ",
         parse_error("Unexpected end of file", huge_data_detail("-2147483648")), 1},
    };
}

// A chunk that runs past the end of a chunk that holds it is refused, as
// the library refuses it, whatever its size: the check is summed without
// wrapping at 4 GiB. Each file is 4104 bytes, its top-level chunk 4096.
std::vector<Case> past_parent_cases()
{
    // The children, then a chunk "fill" that brings the top-level size to 4096.
    const auto four_kilobytes = [](std::vector<riff::Chunk> children) {
        std::size_t used = 4 + 8;
        for (const riff::Chunk &child : children)
            used += serialize(child).size();
        children.push_back(data_chunk("fill", Bytes(4096 - used, 0x2e)));
        return serialize(riff_file("WAVE", std::move(children)));
    };
    // Its end, summed in 32 bits, wraps and lands inside the parent.
    const Bytes wrapping_data = four_kilobytes(
        {data_chunk("zero", {}), with_declared_size(data_chunk("data", {1, 2}), 0xFFFFFFF0u)});
    // The library's own refusal, which prints the size signed.
    const Bytes refused_data =
        four_kilobytes({with_declared_size(data_chunk("data", {1, 2}), 0xFFFFFFF0u)});
    const Bytes larger_data =
        four_kilobytes({with_declared_size(data_chunk("data", {1, 2}), 0x10000u)});
    const Bytes wrapping_list = four_kilobytes(
        {data_chunk("zero", {}),
         with_declared_size(list_chunk("INFO", {data_chunk("INAM", {'a', 0})}), 0xFFFFFFF8u)});
    // Past the list that holds it and past the top-level chunk: the
    // outermost is named, as the library names it.
    const Bytes wrapping_grandchild = four_kilobytes(
        {list_chunk("INFO", {with_declared_size(data_chunk("INAM", {'a', 0}), 0xFFFFFFF8u)})});
    const std::string top_line = "<WAVE>[   0] (ofs = 0x0, size = 4096)\n";
    const std::string zero_line = "  (zero)[   1] (ofs = 0xc, size = 0)\n";
    const auto exceeds = [](const std::string &child, const std::string &detail) {
        return parse_error("Child chunk " + child + " exceeds parent chunk 'WAVE' (size = 4096, "
                           "level = 0)", detail);
    };
    const std::string after_zero = " (ofs=14, traceback ['WAVE' ofs=0x0, size=4096])";
    const std::string first = " (ofs=c, traceback ['WAVE' ofs=0x0, size=4096])";
    return {
        {"WrappingDataListing", wrapping_data, {"@FILE@"}, top_line + zero_line,
         exceeds("'data' (size = 4294967280, level = 1)", after_zero), 1},
        {"WrappingDataByIndex", wrapping_data, {"-d", "2", "@FILE@"}, "",
         exceeds("'data' (size = 4294967280, level = 1)", after_zero), 1},
        {"WrappingDataById", wrapping_data, {"-r", "-t", "data", "@FILE@"}, "",
         exceeds("'data' (size = 4294967280, level = 1)", after_zero), 1},
        {"RefusedDataSizeUnsigned", refused_data, {"@FILE@"}, top_line,
         exceeds("'data' (size = 4294967280, level = 1)", first), 1},
        {"LargerDataListing", larger_data, {"@FILE@"}, top_line,
         exceeds("'data' (size = 65536, level = 1)", first), 1},
        {"LargerDataById", larger_data, {"-t", "data", "@FILE@"}, "",
         exceeds("'data' (size = 65536, level = 1)", first), 1},
        {"WrappingListListing", wrapping_list, {"@FILE@"}, top_line + zero_line,
         exceeds("'INFO' (size = 4294967288, level = 1)",
                 " (ofs=18, traceback ['WAVE' ofs=0x0, size=4096])"), 1},
        {"WrappingListWithTopLevelChosen", wrapping_list, {"-d", "0", "@FILE@"},
         top_line + zero_line,
         exceeds("'INFO' (size = 4294967288, level = 1)",
                 " (ofs=18, traceback ['WAVE' ofs=0x0, size=4096])"), 1},
        {"WrappingGrandchildListing", wrapping_grandchild, {"@FILE@"},
         top_line + "  <INFO>[   1] (ofs = 0xc, size = 14)\n",
         exceeds("'INAM' (size = 4294967288, level = 2)",
                 " (ofs=18, traceback ['INFO' ofs=0xC, size=14 <= 'WAVE' ofs=0x0, size=4096])"), 1},
        {"WrappingGrandchildById", wrapping_grandchild, {"-t", "INAM", "@FILE@"}, "",
         exceeds("'INAM' (size = 4294967288, level = 2)",
                 " (ofs=18, traceback ['INFO' ofs=0xC, size=14 <= 'WAVE' ofs=0x0, size=4096])"), 1},
    };
}

// nested_lists_file(depth): "nest" lists at depths 1 to depth, each holding
// the next, and the data chunk "leaf" (2 bytes) below the deepest one.
// The list at depth k starts at 12 * k and declares 14 + 12 * (depth - k).
std::string nesting_line(int depth_in_file, int level, int index)
{
    char line[96];
    if (level == depth_in_file + 1)
        std::snprintf(line, sizeof line, "(leaf)[%4d] (ofs = 0x%x, size = 2)\n", index, 12 * level);
    else if (level == 0)
        std::snprintf(line, sizeof line, "<DEEP>[%4d] (ofs = 0x0, size = %d)\n", index,
                      14 + 12 * depth_in_file);
    else
        std::snprintf(line, sizeof line, "<nest>[%4d] (ofs = 0x%x, size = %d)\n", index,
                      12 * level, 14 + 12 * (depth_in_file - level));
    return blanks(2 * static_cast<std::size_t>(level)) + line;
}

// The reader's traceback for a failure inside the deepest list of
// nested_lists_file(127): every open chunk, innermost first.
std::string nesting_failure_detail()
{
    std::string detail = " (ofs=5f8, traceback [";
    char entry[64];
    for (int level = 127; level >= 1; --level) {
        std::snprintf(entry, sizeof entry, "'nest' ofs=0x%X, size=%d <= ", 12 * level,
                      14 + 12 * (127 - level));
        detail += entry;
    }
    return detail + "'DEEP' ofs=0x0, size=1538])";
}

const char TOO_DEEP[] = "chunk nesting deeper than 127 levels";

std::vector<Case> nesting_cases()
{
    std::string listing_126;
    for (int level = 0; level <= 127; ++level)
        listing_126 += nesting_line(126, level, level);
    std::string listing_127;
    for (int level = 0; level <= 127; ++level)
        listing_127 += nesting_line(127, level, level);

    return {
        {"DataChunksAtDepth127", riff::nested_lists_file(126), {"@FILE@"}, listing_126, "", 0},
        {"DataChunkAtDepth127SelectedById", riff::nested_lists_file(126),
         {"-t", "nest", "@FILE@"}, blanks(254) + "(leaf)[ 127] (ofs = 0x5f4, size = 2)\n", "", 0},
        {"DataChunkAtDepth127Dumped", riff::nested_lists_file(126), {"-d", "127", "@FILE@"},
         "Dump chunk: (leaf)[ 127] (ofs = 0x5f4, size = 2)\n00001520  " + blanks(12) + " |  " +
             blanks(12) + " |  " + blanks(12) + " |  AB CD \n",
         "", 0},
        {"ListAtDepth127", riff::nested_lists_file(127), {"@FILE@"}, listing_127,
         parse_error(TOO_DEEP, nesting_failure_detail()), 1},
        {"ListAtDepth127SelectedByIndex", riff::nested_lists_file(127), {"-d", "127", "@FILE@"},
         nesting_line(127, 127, 127), parse_error(TOO_DEEP, nesting_failure_detail()), 1},
        {"ListAtDepth127SelectedById", riff::nested_lists_file(127), {"-t", "nest", "@FILE@"}, "",
         parse_error(TOO_DEEP, nesting_failure_detail()), 1},
    };
}

// 10000 empty data chunks "zero": chunk k starts at 12 + 8 * (k - 1), so
// the last, index 10000, at 80004 with its data position at 80012.
Bytes ten_thousand_chunks_file()
{
    return serialize(riff_file("WIDE", std::vector<riff::Chunk>(10000, data_chunk("zero", {}))));
}

std::string ten_thousand_chunks_listing()
{
    std::string text = "<WIDE>[   0] (ofs = 0x0, size = 80004)\n";
    char line[64];
    for (int index = 1; index <= 10000; ++index) {
        std::snprintf(line, sizeof line, "  (zero)[%4d] (ofs = 0x%x, size = 0)\n", index,
                      12 + 8 * (index - 1));
        text += line;
    }
    return text;
}

// Indices of five digits widen the bracketed field.
std::vector<Case> wide_index_cases()
{
    return {
        {"ListingPastIndex9999", ten_thousand_chunks_file(), {"@FILE@"},
         ten_thousand_chunks_listing(), "", 0},
        {"DumpHeaderOfIndex10000", ten_thousand_chunks_file(), {"-d", "10000", "@FILE@"},
         "Dump chunk: (zero)[10000] (ofs = 0x13884, size = 0)\n00080000  " + blanks(12) + " |  " +
             blanks(12) + " |  " + blanks(12) + "\n",
         "", 0},
    };
}

class LimitsTest : public CaseTest {};

// A real file with a 3 GiB data chunk (sparse, so it takes no disk space):
// the chunk after it is listed and dumped, with a ten-digit row label.
TEST(LargeFile, ChunkAfterThreeGigabytesOfData)
{
    constexpr std::uint32_t data_size = 0xC0000000u;
    ScratchDir dir;
    const Bytes head = serialize(with_declared_size(
        riff_file("WAVE", {with_declared_size(data_chunk("data", {}), data_size)}),
        4 + 8 + data_size + 12));
    const Bytes tail = serialize(data_chunk("next", {0x77, 0x78, 0x79, 0x7A}));
    const std::string path =
        dir.write_with_hole("large.wav", head, std::uint64_t{head.size()} + data_size, tail);

    const RunResult listing = run_chunklens({path}, dir.path());
    EXPECT_EQ(listing.out, "<WAVE>[   0] (ofs = 0x0, size = 3221225496)\n"
                           "  (data)[   1] (ofs = 0xc, size = 3221225472)\n"
                           "  (next)[   2] (ofs = 0xc0000014, size = 4)\n");
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.status, 0);

    const RunResult dump = run_chunklens({"-d", "2", path}, dir.path());
    EXPECT_EQ(dump.out, "Dump chunk: (next)[   2] (ofs = 0xc0000014, size = 4)\n"
                        "3221225488  " + blanks(12) + " |  " + blanks(12) + " |  " + blanks(12) +
                            " |  77 78 79 7A \n");
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(dump.status, 0);
}

// Sparse files with a top-level chunk of nearly 4 GiB, the largest a RIFF
// size field holds, whose reader keeps file positions in 32 bits: nothing
// the tool prints or reads may wrap at 4 GiB.

// A size left at 0xFFFFFFFF runs past a top-level chunk of 0xFFFFFFFE; the
// chunk "abcd" after it, 4 GiB into the file, is never reached.
TEST(LargeFile, DataSizeFFFFFFFFIsRefusedBeforeFourGigabytes)
{
    ScratchDir dir;
    const Bytes head = serialize(with_declared_size(
        riff_file("WAVE", {data_chunk("fmt ", riff::counting_bytes(16)),
                           with_declared_size(data_chunk("data", {}), 0xFFFFFFFFu)}),
        0xFFFFFFFEu));
    const std::string path = dir.write_with_hole("unfinished.wav", head, 0x10000002cu,
                                                 serialize(data_chunk("abcd", {1, 2, 3, 4})));
    const std::string error =
        "Error while parsing RIFF file '" + path +
        "': Child chunk 'data' (size = 4294967295, level = 1) exceeds parent chunk 'WAVE' (size "
        "= 4294967294, level = 0) (ofs=24, traceback ['WAVE' ofs=0x0, size=-2])\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{path},
         "<WAVE>[   0] (ofs = 0x0, size = 4294967294)\n  (fmt )[   1] (ofs = 0xc, size = 16)\n"},
        {{"-d", "3", path}, ""},
        {{"-t", "abcd", path}, ""},
    };
    for (const auto &[args, out] : runs) {
        const RunResult result = run_chunklens(args, dir.path());
        EXPECT_EQ(result.out, out) << args.front();
        EXPECT_EQ(result.err, error) << args.front();
        EXPECT_EQ(result.status, 1) << args.front();
    }
}

// A chunk whose header starts just below 4 GiB and whose data starts just
// past it, at the end of the largest top-level chunk with an even size.
TEST(LargeFile, ChunkWhoseDataStartsPastFourGigabytes)
{
    ScratchDir dir;
    const Bytes head = serialize(with_declared_size(
        riff_file("WAVE", {with_declared_size(data_chunk("pad ", {}), 0xFFFFFFE6u)}), 0xFFFFFFFEu));
    const std::string path = dir.write_with_hole("edge.wav", head, 0xFFFFFFFAu,
                                                 serialize(data_chunk("tail", {0x77, 0x78, 0x79, 0x7A})));

    const RunResult listing = run_chunklens({path}, dir.path());
    EXPECT_EQ(listing.out, "<WAVE>[   0] (ofs = 0x0, size = 4294967294)\n"
                           "  (pad )[   1] (ofs = 0xc, size = 4294967270)\n"
                           "  (tail)[   2] (ofs = 0xfffffffa, size = 4)\n");
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.status, 0);

    // The row that holds the data starts at 2^32, two bytes before it.
    const RunResult dump = run_chunklens({"-d", "2", path}, dir.path());
    EXPECT_EQ(dump.out, "Dump chunk: (tail)[   2] (ofs = 0xfffffffa, size = 4)\n"
                        "4294967296  " + blanks(6) + "77 78  |  79 7A \n");
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(dump.status, 0);

    // Cut two bytes short: the reader's position is 2^32 + 4 when the file
    // ends, and the message's offsets are still the file's.
    const std::string cut_path = dir.write_with_hole(
        "edge-cut.wav", head, 0xFFFFFFFAu, serialize(data_chunk("tail", {0x77, 0x78, 0x79, 0x7A})));
    ASSERT_EQ(::truncate(cut_path.c_str(), 0x100000004), 0);
    const RunResult cut_dump = run_chunklens({"-r", "-t", "tail", cut_path}, dir.path());
    EXPECT_EQ(cut_dump.out, "77 78 ");
    EXPECT_EQ(cut_dump.err, "Error while parsing RIFF file '" + cut_path +
                                "': Unexpected end of file (ofs=fffffffc, traceback ['tail' "
                                "ofs=0xFFFFFFFA, size=4 <= 'WAVE' ofs=0x0, size=-2])\n");
    EXPECT_EQ(cut_dump.status, 1);
}

// A sound file as large as RIFF allows: a top-level chunk of 0xFFFFFFF8
// filled by its data chunk. It lists cleanly, and its raw dump ends with
// the file's last bytes (12 GiB of text, of which a pipe keeps the end).
TEST(LargeFile, SoundFileNearFourGigabytes)
{
    constexpr std::uint32_t top_level_size = 0xFFFFFFF8u;
    constexpr std::uint32_t data_size = top_level_size - 4 - (8 + 16) - 8;
    ScratchDir dir;
    const Bytes head = serialize(with_declared_size(
        riff_file("WAVE", {data_chunk("fmt ", riff::counting_bytes(16)),
                           with_declared_size(data_chunk("data", {}), data_size)}),
        top_level_size));
    const Bytes last_bytes = riff::counting_bytes(16, 0xA0);
    const std::string path = dir.write_with_hole(
        "full.wav", head, std::uint64_t{8} + top_level_size - last_bytes.size(), last_bytes);

    const RunResult listing = run_chunklens({path}, dir.path());
    EXPECT_EQ(listing.out, "<WAVE>[   0] (ofs = 0x0, size = 4294967288)\n"
                           "  (fmt )[   1] (ofs = 0xc, size = 16)\n"
                           "  (data)[   2] (ofs = 0x24, size = 4294967252)\n");
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.status, 0);

#ifdef CHUNKLENS_TEST_SANITIZED
    GTEST_SKIP() << "the dump of 4 GiB is left to the plain build";
#endif
    if (binaries_run_under_emulator())
        GTEST_SKIP() << "the dump of 4 GiB takes too long under an emulator";
    // bash, for the tool's own status behind the pipe.
    RunOptions options;
    options.binary = "/bin/bash";
    options.timeout_seconds = 600;
    const RunResult dump = run_chunklens(
        {"-c", "\"$0\" -r -d 2 \"$1\" | tail -c 100; exit \"${PIPESTATUS[0]}\"", CHUNKLENS_BINARY,
         path},
        dir.path(), options);
    std::string zeros_before;
    for (int i = 0; i < 17; ++i)
        zeros_before += "00 ";
    EXPECT_EQ(dump.out, zeros_before + "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \n");
    EXPECT_EQ(dump.err, "");
    EXPECT_EQ(dump.status, 0);
}

TEST_P(LimitsTest, MatchesExpectedOutput)
{
    run_case(GetParam(), dir);
}

INSTANTIATE_TEST_SUITE_P(HugeSizes, LimitsTest, ::testing::ValuesIn(size_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(PastParent, LimitsTest, ::testing::ValuesIn(past_parent_cases()),
                         CaseName());
INSTANTIATE_TEST_SUITE_P(Nesting, LimitsTest, ::testing::ValuesIn(nesting_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(WideIndices, LimitsTest, ::testing::ValuesIn(wide_index_cases()),
                         CaseName());

}  // namespace
}  // namespace chunklens_test
