// Every index the tool prints, in listing lines and dump headers, with any
// mix of --dump and --dump-type, is the index that the plain listing gives
// the chunk at that offset; and --dump N reaches the chunk that the plain
// listing numbers N, whatever --dump-type also selects.

#include "fixtures.h"
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace chunklens_test {
namespace {

struct ShownChunk {
    std::string id;
    int index;
    std::uint32_t offset;
};

// A listing line or dump header: "  (ID  )[  N] (ofs = 0xHEX, size = S)",
// or the same after "Dump chunk: ". The ID may hold any byte but a newline,
// brackets included, so the line is read from its right end.
std::optional<ShownChunk> parse_chunk_line(const std::string &line)
{
    static const std::string dump_prefix = "Dump chunk: ";
    const std::size_t bracket = line.rfind("] (ofs = 0x");
    if (bracket == std::string::npos)
        return std::nullopt;
    const std::size_t open_bracket = line.rfind('[', bracket);
    if (open_bracket == std::string::npos || open_bracket == 0)
        return std::nullopt;
    const char closer = line[open_bracket - 1];
    if (closer != '>' && closer != ')')
        return std::nullopt;
    std::size_t opener = line.rfind(dump_prefix, 0) == 0 ? dump_prefix.size()
                                                          : line.find_first_not_of(' ');
    if (opener >= open_bracket - 1 || (line[opener] != '<' && line[opener] != '('))
        return std::nullopt;
    const std::size_t id_length = open_bracket - 1 - opener - 1;
    if (id_length > 4)
        return std::nullopt;
    ShownChunk chunk;
    chunk.id = line.substr(opener + 1, id_length);
    chunk.index = std::stoi(line.substr(open_bracket + 1, bracket - open_bracket - 1));
    chunk.offset = static_cast<std::uint32_t>(
        std::stoul(line.substr(bracket + std::strlen("] (ofs = 0x")), nullptr, 16));
    return chunk;
}

// Every listing line and dump header in out.
std::vector<ShownChunk> shown_chunks(const std::string &out)
{
    std::vector<ShownChunk> chunks;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const auto chunk = parse_chunk_line(line))
            chunks.push_back(*chunk);
    return chunks;
}

// The IDs of the plain listing, as typed after -t.
std::set<std::string> listed_ids(const std::string &listing)
{
    std::set<std::string> ids;
    for (const ShownChunk &chunk : shown_chunks(listing))
        if (chunk.id.size() == 4)
            ids.insert(chunk.id);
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
        const std::vector<ShownChunk> listed = shown_chunks(plain.out);
        // Every line of the plain listing is a chunk's: none is passed over.
        ASSERT_EQ(listed.size(),
                  static_cast<std::size_t>(std::count(plain.out.begin(), plain.out.end(), '\n')));
        for (const ShownChunk &chunk : listed)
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
