// Writes the files of the listing's shapes (bench/shapes):
//   deep-D.riff         D nested lists (D = 2 to 126, the top-level chunk
//                       counting as one) with 200,000 chunks of 4 bytes at
//                       the bottom, and deep-D-counted.riff with 20,000, whose
//                       instructions Valgrind counts;
//   apart-S.riff        10,000 data chunks of S bytes one after another
//                       (S from 0 to 140 KiB; a million for S = 0), their data
//                       left as holes, so the files take no disk space;
//   apart-4gib.riff     32,000 chunks of 128 KiB: a top-level chunk of 4 GiB.
// Usage: make_shape_files DIRECTORY

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put_u32(std::vector<unsigned char> &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void put_header(std::vector<unsigned char> &out, const char *id, std::uint32_t size)
{
    out.insert(out.end(), id, id + 4);
    put_u32(out, size);
}

bool write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// depth - 1 lists inside the top-level chunk, `count` chunks in the last.
bool write_deep(const std::string &path, int depth, std::uint32_t count)
{
    const std::uint32_t leaves = count * 12;
    std::vector<unsigned char> bytes;
    for (int level = 0; level < depth; ++level) {
        const std::uint32_t size = 4 + leaves + 12 * static_cast<std::uint32_t>(depth - 1 - level);
        put_header(bytes, level == 0 ? "RIFF" : "LIST", size);
        bytes.insert(bytes.end(), {'l', 'e', 'v', 'l'});
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        put_header(bytes, "smpl", 4);
        put_u32(bytes, i);
    }
    return write_file(path, bytes);
}

// Only the headers are written, each where the chunks before it end.
bool write_apart(const std::string &path, std::uint32_t size, std::uint32_t count)
{
    const std::uint64_t stride = 8 + std::uint64_t{size} + (size & 1);
    const std::uint64_t end = 12 + stride * count;
    if (end - 8 > UINT32_MAX)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<unsigned char> head;
    put_header(head, "RIFF", static_cast<std::uint32_t>(end - 8));
    head.insert(head.end(), {'a', 'p', 'r', 't'});
    bool written = ::pwrite(fd, head.data(), head.size(), 0) == 12;
    std::vector<unsigned char> header;
    for (std::uint32_t i = 0; written && i < count; ++i) {
        header.clear();
        put_header(header, "data", size);
        written = ::pwrite(fd, header.data(), 8, static_cast<off_t>(12 + stride * i)) == 8;
    }
    written = written && ::ftruncate(fd, static_cast<off_t>(end)) == 0;
    return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shape_files DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    bool written = true;
    for (const int depth : {2, 8, 16, 32, 64, 126}) {
        const std::string name = directory + "/deep-" + std::to_string(depth);
        written = written && write_deep(name + ".riff", depth, 200000) &&
                  write_deep(name + "-counted.riff", depth, 20000);
    }
    for (const std::uint32_t size : {0u, 1000u, 4088u, 5000u, 20000u, 65536u, 140u * 1024}) {
        const std::string name = directory + "/apart-" + std::to_string(size) + ".riff";
        written = written && write_apart(name, size, size == 0 ? 1000000 : 10000);
    }
    written = written && write_apart(directory + "/apart-4gib.riff", 128 * 1024 - 8, 32000);
    if (!written) {
        std::perror("make_shape_files");
        return 1;
    }
    return 0;
}
