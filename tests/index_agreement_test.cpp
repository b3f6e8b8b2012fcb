// Every index the tool prints, in listing lines and dump headers, with any
// mix of --dump and --dump-type, is the index that the plain listing gives
// the chunk at that offset; and --dump N reaches the chunk that the plain
// listing numbers N, whatever --dump-type also selects.

#include "fixtures.h"
#include "test_support.h"

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

namespace chunklens_test {
namespace {

struct ShownChunk {
    int index;
    std::uint32_t offset;
};

// The index and offset of every listing line and dump header in out.
std::vector<ShownChunk> shown_chunks(const std::string &out)
{
    static const std::regex chunk_line(R"((?:^|\n)(?: *|Dump chunk: )[<(][^\n]{0,4}[>)]\[ *(-?\d+)\] \(ofs = 0x([0-9a-f]+), size = \d+\))");
    std::vector<ShownChunk> chunks;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), chunk_line);
         it != std::sregex_iterator(); ++it) {
        chunks.push_back({std::stoi((*it)[1].str()),
                          static_cast<std::uint32_t>(std::stoul((*it)[2].str(), nullptr, 16))});
    }
    return chunks;
}

// The IDs of the plain listing, as typed after -t.
std::set<std::string> listed_ids(const std::string &listing)
{
    static const std::regex id_field(R"((?:^|\n) *[<(]([^\n]{4})[>)]\[)");
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), id_field);
         it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1].str());
    return ids;
}

struct AgreementCase {
    std::string name;
    riff::Bytes file;
};

void PrintTo(const AgreementCase &c, std::ostream *os)
{
    *os << c.name;
}

riff::Bytes example_file(const std::string &name)
{
    std::ifstream stream(std::string(CHUNKLENS_EXAMPLES "/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class IndexAgreementTest : public ::testing::TestWithParam<AgreementCase> {
protected:
    void SetUp() override
    {
        path = dir.write("input.riff", GetParam().file);
        const RunResult plain = run_chunklens({path}, dir.path());
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const ShownChunk &chunk : shown_chunks(plain.out))
            index_at[chunk.offset] = chunk.index;
        ASSERT_FALSE(index_at.empty());
        ids = listed_ids(plain.out);
    }

    void expect_plain_indices(const std::vector<std::string> &args, const RunResult &result)
    {
        EXPECT_EQ(result.status, 0) << result.err;
        for (const ShownChunk &chunk : shown_chunks(result.out)) {
            ASSERT_EQ(index_at.count(chunk.offset), 1u)
                << "no chunk at " << chunk.offset << " in the plain listing";
            EXPECT_EQ(chunk.index, index_at[chunk.offset])
                << "chunklens " << args[0] << " " << args[1] << " ...: the chunk at "
                << chunk.offset << "\n" << result.out;
        }
    }

    ScratchDir dir;
    std::string path;
    std::map<std::uint32_t, int> index_at;
    std::set<std::string> ids;
};

TEST_P(IndexAgreementTest, SelectionByIdShowsPlainIndices)
{
    std::size_t shown = 0;
    for (const std::string &id : ids) {
        const std::vector<std::string> args = {"-t", id, path};
        const RunResult result = run_chunklens(args, dir.path());
        shown += shown_chunks(result.out).size();
        expect_plain_indices(args, result);
    }
    // An empty list selected by ID shows nothing, but not every ID can.
    EXPECT_GT(shown, 0u);
}

TEST_P(IndexAgreementTest, IndexReachesTheSameChunkWithAnyId)
{
    for (const auto &[offset, index] : index_at) {
        for (const std::string &id : ids) {
            const std::vector<std::string> args = {"-t", id, "-d", std::to_string(index), path};
            const RunResult result = run_chunklens(args, dir.path());
            expect_plain_indices(args, result);
            bool reached = false;
            for (const ShownChunk &chunk : shown_chunks(result.out))
                reached = reached || (chunk.index == index && chunk.offset == offset);
            EXPECT_TRUE(reached) << "-t " << id << " -d " << index << " missed the chunk at "
                                 << offset << "\n" << result.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, IndexAgreementTest,
    ::testing::Values(AgreementCase{"Tree", tree_file()},
                      AgreementCase{"NestedIds", nested_ids_file()},
                      AgreementCase{"FormType", form_type_file()},
                      AgreementCase{"InfoInInfo", info_in_info_file()},
                      AgreementCase{"SampleWav", example_file("sample.wav")},
                      AgreementCase{"SampleSf2", example_file("sample.sf2")}),
    [](const ::testing::TestParamInfo<AgreementCase> &info) { return info.param.name; });

}  // namespace
}  // namespace chunklens_test
