// What a walk reads of FILE: a listing reads at most a page per chunk and
// one window, whatever the file's shape, and a dump about its own bytes on
// top of that. Counted as the bytes the tool's read calls took in, less
// what a run on a file of one chunk takes (the loader's and the C
// library's reads at start-up), so that time and load play no part.
// The files are sparse: only the headers are written.

#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace chunklens_test {
namespace {

constexpr std::uint64_t PAGE = 4096;
// The file layer's window, what a walk may read at its start.
constexpr std::uint64_t WINDOW = 128 * 1024;

// A RIFF file whose data chunks are holes.
class SparseRiff {
public:
    SparseRiff() { begin_list("RIFF", "form"); }

    void data(const char *id, std::uint32_t size)
    {
        add_header(id, size);
        end_ += 8 + size + (size & 1);
        ++chunks_;
    }
    void begin_list(const char *id, const char *type)
    {
        open_lists_.push_back(pieces_.size());
        add_header(id, 0);
        pieces_.back().second.insert(pieces_.back().second.end(), type, type + 4);
        end_ += 12;
        ++chunks_;
    }
    void end_list()
    {
        riff::Bytes &header = pieces_[open_lists_.back()].second;
        const std::uint64_t size = end_ - pieces_[open_lists_.back()].first - 8;
        for (int i = 0; i < 4; ++i)
            header[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        open_lists_.pop_back();
    }
    // Closes the top-level chunk and writes the file; returns its path.
    std::string write(const ScratchDir &dir, const std::string &name)
    {
        while (!open_lists_.empty())
            end_list();
        const std::string path = dir.path() + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool written = fd >= 0;
        for (const auto &[offset, bytes] : pieces_) {
            written = written && ::pwrite(fd, bytes.data(), bytes.size(),
                                          static_cast<off_t>(offset)) ==
                                     static_cast<ssize_t>(bytes.size());
        }
        written = written && ::ftruncate(fd, static_cast<off_t>(end_)) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!written)
            throw std::runtime_error("cannot write " + path);
        return path;
    }
    // Every chunk, the top-level one included.
    std::uint64_t chunks() const { return chunks_; }

private:
    void add_header(const char *id, std::uint32_t size)
    {
        riff::Bytes header(id, id + 4);
        riff::append_u32(header, size, false);
        pieces_.emplace_back(end_, std::move(header));
    }

    std::vector<std::pair<std::uint64_t, riff::Bytes>> pieces_;
    std::vector<std::size_t> open_lists_;
    std::uint64_t end_ = 0;
    std::uint64_t chunks_ = 0;
};

struct Shape {
    std::string name;
    std::function<void(SparseRiff &)> build;
    // What -t chooses, and the bytes of all its chunks.
    std::string chosen_id = "none";
    std::uint64_t chosen_bytes = 0;
    // The size of the last chunk, which -d dumps.
    std::uint64_t last_size = 0;
};

void PrintTo(const Shape &shape, std::ostream *os)
{
    *os << shape.name;
}

std::function<void(SparseRiff &)> data_chunks(std::uint32_t size, int count)
{
    return [=](SparseRiff &file) {
        for (int i = 0; i < count; ++i)
            file.data("data", size);
    };
}

// The layout of an AVI video: a header list, then a list of frames whose
// video and sound chunks alternate, some in "rec " lists, and an index.
void video_like(SparseRiff &file)
{
    file.begin_list("LIST", "hdrl");
    file.data("avih", 56);
    file.data("strh", 56);
    file.data("strf", 40);
    file.end_list();
    file.begin_list("LIST", "movi");
    for (int i = 0; i < 1500; ++i) {
        const bool grouped = i % 3 == 0;
        if (grouped)
            file.begin_list("LIST", "rec ");
        file.data("00dc", 9000 + 37 * static_cast<std::uint32_t>(i % 50));
        file.data("01wb", 701);
        if (grouped)
            file.end_list();
    }
    file.end_list();
    file.data("idx1", 16 * 3000);
}

std::vector<Shape> shapes()
{
    return {
        {"ChunksOfTwentyThousandBytes", data_chunks(20000, 3000), "none", 0, 20000},
        {"ChunksJustOverAPage", data_chunks(5000, 3000), "none", 0, 5000},
        {"ChunksLargerThanTheWindow", data_chunks(140 * 1024, 1000), "none", 0, 140 * 1024},
        {"ChunksOfTheWindowsSize", data_chunks(128 * 1024 - 8, 1000), "none", 0, 128 * 1024 - 8},
        {"VideoLike", video_like, "01wb", 1500 * 702, 16 * 3000},
        {"DenseSmallChunks", data_chunks(4, 50000), "none", 0, 4},
    };
}

class ReadCost : public ::testing::TestWithParam<Shape> {
protected:
    // The bytes that a run with args reads beyond the start-up's.
    std::uint64_t bytes_read(std::vector<std::string> args, const std::string &path)
    {
        args.push_back(path);
        const RunResult run = run_chunklens(args, dir.path());
        EXPECT_EQ(run.err, "") << describe_command(args, {});
        EXPECT_EQ(run.status, 0) << describe_command(args, {});
        args.back() = small_file();
        const RunResult small = run_chunklens(args, dir.path());
        if (run.bytes_read == 0)
            ADD_FAILURE() << "the kernel keeps no count of the bytes a process reads";
        return run.bytes_read > small.bytes_read ? run.bytes_read - small.bytes_read : 0;
    }

    ScratchDir dir;

private:
    std::string small_file()
    {
        SparseRiff file;
        file.data("data", 4);
        return file.write(dir, "small.riff");
    }
};

TEST_P(ReadCost, ListingReadsAPagePerChunkAndOneWindow)
{
    SparseRiff file;
    GetParam().build(file);
    const std::string path = file.write(dir, "shape.riff");
    EXPECT_LE(bytes_read({}, path), PAGE * file.chunks() + WINDOW);
}

// -t walks the whole file and dumps every chunk of its ID; -d of the last
// chunk walks the whole file first. A dump may read twice its bytes (what
// is read ahead of it), nothing more.
TEST_P(ReadCost, SelectionsReadAPagePerChunkAndTwiceTheirDumps)
{
    SparseRiff file;
    GetParam().build(file);
    const std::string path = file.write(dir, "shape.riff");
    const std::uint64_t walk = PAGE * file.chunks() + WINDOW;
    EXPECT_LE(bytes_read({"-t", GetParam().chosen_id}, path), walk + 2 * GetParam().chosen_bytes);
    EXPECT_LE(bytes_read({"-d", std::to_string(file.chunks() - 1)}, path),
              walk + 2 * GetParam().last_size);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadCost, ::testing::ValuesIn(shapes()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace chunklens_test
