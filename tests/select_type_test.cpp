// --dump-type ID: every chunk with that ID is dumped (a data chunk) or has
// its contents listed (a list chunk), and the walk goes on to the end of the
// file. Such a chunk takes no line of its own but keeps its place in the
// count: every index shown is the one the plain listing gives.

#include "fixtures.h"
#include "test_support.h"
#include "tree_dumps.h"

namespace chunklens_test {
namespace {

Case tree_case(std::string name, std::vector<std::string> args, std::string out)
{
    return {std::move(name), tree_file(), std::move(args), std::move(out), "", 0};
}

// The contents of blst, numbered as in the plain listing.
const char BLST_CONTENTS[] =
    "    (cccc)[   3] (ofs = 0x22, size = 1)\n"
    "    <dlst>[   4] (ofs = 0x2c, size = 16)\n"
    "      (aaaa)[   5] (ofs = 0x38, size = 3)\n"
    "    (eeee)[   6] (ofs = 0x44, size = 0)\n";

std::vector<Case> type_cases()
{
    return {
        tree_case("DataChunk", {"--dump-type", "cccc", "@FILE@"}, tree_dump_cccc("   3")),
        tree_case("EmptyDataChunk", {"-t", "eeee", "@FILE@"}, tree_dump_eeee("   6")),
        // Each match is counted, so every dump shows its chunk's own index.
        tree_case("SeveralMatchesKeepTheirIndices", {"-t", "aaaa", "@FILE@"},
                  tree_dump_1() + tree_dump_deep_aaaa("   5") + tree_dump_last_aaaa("   8")),
        tree_case("RawSeveralMatches", {"-r", "-t", "aaaa", "@FILE@"},
                  "01 02 \n04 05 06 \n07 \n"),
        tree_case("ListChunkContentsOneLevelDeeper", {"-t", "blst", "@FILE@"}, BLST_CONTENTS),
        tree_case("NestedListChunk", {"-t", "dlst", "@FILE@"},
                  "      (aaaa)[   5] (ofs = 0x38, size = 3)\n"),
        tree_case("EmptyListPrintsNothing", {"-t", "mpty", "@FILE@"}, ""),
        tree_case("TopLevelIdListsEverything", {"-t", "TREE", "@FILE@"}, TREE_LISTING),
        tree_case("CaseSensitiveData", {"-t", "AAAA", "@FILE@"}, ""),
        tree_case("CaseSensitiveTopLevel", {"-t", "tree", "@FILE@"}, ""),
        // A shorter ID would need a zero byte after it in the chunk's ID.
        tree_case("ShortIdMatchesNothing", {"-t", "aaa", "@FILE@"}, ""),
        tree_case("OneCharacterIdMatchesNothing", {"-t", "c", "@FILE@"}, ""),
        tree_case("EmptyIdMatchesNothing", {"-t", "", "@FILE@"}, ""),
        // An ID that ends in a blank needs the blank.
        {"IdEndingInBlankNeedsTheBlank", wav_file(), {"-t", "fmt", "@FILE@"}, "", "", 0},
        {"IdEndingInBlankGivenWhole", wav_file(), {"-r", "-t", "fmt ", "@FILE@"},
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n", "", 0},
        tree_case("LongIdCountsFirstFour", {"--dump-type=ccccXYZ", "@FILE@"},
                  tree_dump_cccc("   3")),
        // Lists are known by their list type, the top-level chunk by its form.
        tree_case("ListHeaderIdMatchesNothing", {"-t", "LIST", "@FILE@"}, ""),
        tree_case("RiffHeaderIdMatchesNothing", {"-t", "RIFF", "@FILE@"}, ""),
        tree_case("LastDumpTypeCounts", {"-t", "cccc", "-t", "dlst", "@FILE@"},
                  "      (aaaa)[   5] (ofs = 0x38, size = 3)\n"),
        // Both selections: the index reaches the chunk that the plain
        // listing numbers so, whatever was taken by ID before it. Index 2
        // is blst, listed whole, with the aaaa inside it dumped in place.
        tree_case("IndexAfterDataMatch", {"-t", "aaaa", "-d", "2", "@FILE@"},
                  tree_dump_1() + "  <blst>[   2] (ofs = 0x16, size = 46)\n"
                                  "    (cccc)[   3] (ofs = 0x22, size = 1)\n"
                                  "    <dlst>[   4] (ofs = 0x2c, size = 16)\n" +
                      tree_dump_deep_aaaa("   5") + "    (eeee)[   6] (ofs = 0x44, size = 0)\n"),
        tree_case("IndexAfterTwoDataMatches", {"-t", "aaaa", "-d", "7", "@FILE@"},
                  tree_dump_1() + tree_dump_deep_aaaa("   5") +
                      "  <mpty>[   7] (ofs = 0x4c, size = 4)\n"),
        tree_case("IndexAfterListMatch", {"-d", "8", "-t", "blst", "@FILE@"},
                  BLST_CONTENTS + tree_dump_last_aaaa("   8")),
        tree_case("IndexInsideListMatch", {"-d", "4", "-t", "blst", "@FILE@"},
                  "    (cccc)[   3] (ofs = 0x22, size = 1)\n"
                  "    <dlst>[   4] (ofs = 0x2c, size = 16)\n"
                  "      (aaaa)[   5] (ofs = 0x38, size = 3)\n"),
        // A chunk matching both is taken by index, and the walk stops.
        tree_case("IndexWinsOverIdAtTopLevel", {"-d", "1", "-t", "aaaa", "@FILE@"}, tree_dump_1()),
        tree_case("IndexWinsOverIdDeeper", {"-t", "aaaa", "-d", "5", "@FILE@"},
                  tree_dump_1() + tree_dump_deep_aaaa("   5")),
        tree_case("IndexWinsOverIdForList", {"-t", "blst", "-d", "2", "@FILE@"},
                  "  <blst>[   2] (ofs = 0x16, size = 46)\n"
                  "    (cccc)[   3] (ofs = 0x22, size = 1)\n"
                  "    <dlst>[   4] (ofs = 0x2c, size = 16)\n"
                  "      (aaaa)[   5] (ofs = 0x38, size = 3)\n"
                  "    (eeee)[   6] (ofs = 0x44, size = 0)\n"),
    };
}

std::vector<Case> nested_match_cases()
{
    return {
        // Case one: the data chunk "item" inside the first list "item" is
        // dumped among that list's lines. Case two: after the inner list
        // "item" of the second list, the listing goes back to what it was
        // before it, on, so "late" keeps its line; the outer list "item"
        // leaves it off again, so "last" gets none.
        {"DataAndListsSharingTheId",
         nested_ids_file(),
         {"-t", "item", "@FILE@"},
         "    (head)[   2] (ofs = 0x18, size = 1)\n"
         "Dump chunk: (item)[   3] (ofs = 0x22, size = 2)\n00000032  " +
             blanks(12) + " |  " + blanks(12) + " |  " + blanks(6) +
             "22 33 \n"
             "    (tail)[   4] (ofs = 0x2c, size = 0)\n"
             "      (deep)[   7] (ofs = 0x4c, size = 1)\n"
             "    (late)[   8] (ofs = 0x56, size = 1)\n"
             "      (more)[  10] (ofs = 0x6c, size = 0)\n",
         "",
         0},
        // A list inside a list of the same ID: the outer list's chunks after
        // it keep their lines.
        {"ChunkAfterInnerListOfTheSameId",
         info_in_info_file(),
         {"-t", "INFO", "@FILE@"},
         "      (INAM)[   4] (ofs = 0x30, size = 4)\n"
         "    (ISFT)[   5] (ofs = 0x3c, size = 3)\n",
         "",
         0},
        // The top-level chunk carries the ID: the whole tree is listed but
        // the inner lists with that ID, whose contents stand one level
        // deeper.
        {"TopLevelAndInnerListsSharingTheId",
         form_type_file(),
         {"-t", "band", "@FILE@"},
         "<band>[   0] (ofs = 0x0, size = 66)\n"
         "  (name)[   1] (ofs = 0xc, size = 1)\n"
         "    (memb)[   3] (ofs = 0x22, size = 1)\n"
         "  (year)[   4] (ofs = 0x2c, size = 1)\n"
         "    (solo)[   6] (ofs = 0x42, size = 0)\n",
         "",
         0},
        {"PlainListingOfSharedIds",
         form_type_file(),
         {"@FILE@"},
         "<band>[   0] (ofs = 0x0, size = 66)\n"
         "  (name)[   1] (ofs = 0xc, size = 1)\n"
         "  <band>[   2] (ofs = 0x16, size = 14)\n"
         "    (memb)[   3] (ofs = 0x22, size = 1)\n"
         "  (year)[   4] (ofs = 0x2c, size = 1)\n"
         "  <band>[   5] (ofs = 0x36, size = 12)\n"
         "    (solo)[   6] (ofs = 0x42, size = 0)\n",
         "",
         0},
    };
}

class SelectTypeTest : public CaseTest {};

TEST_P(SelectTypeTest, MatchesExpectedOutput)
{
    run_case(GetParam(), dir);
}

INSTANTIATE_TEST_SUITE_P(Id, SelectTypeTest, ::testing::ValuesIn(type_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(NestedId, SelectTypeTest, ::testing::ValuesIn(nested_match_cases()),
                         CaseName());

}  // namespace
}  // namespace chunklens_test
