/* The peer of the listing benchmarks: a straightforward C program that
 * walks FILE's chunk tree with libinstpatch's RIFF reader and the library's
 * own file channel, and prints the same lines as chunklens through printf.
 * It checks nothing beyond what the reader checks and stops at 127 levels,
 * as chunklens does. What chunklens takes beyond this on a shape (deep
 * nesting, chunks far apart) is the cost of its own walk and file layer.
 * bench/run builds it with the C compiler, as a user of the library would,
 * and checks that it lists each file as chunklens does before timing it.
 * Usage: plain_walk FILE */

#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include <libinstpatch/libinstpatch.h>

#include <stdio.h>

#define MAX_DEPTH 127

static char blanks[2 * MAX_DEPTH + 1];

static void print_line(IpatchRiff *reader, IpatchRiffChunk *chunk, int depth, int index)
{
    const int data = chunk->type == IPATCH_RIFF_CHUNK_SUB;
    const unsigned offset = ipatch_riff_get_position(reader) - chunk->position - 8;
    printf("%s%c%.4s%c[%4d] (ofs = 0x%x, size = %u)\n", blanks + sizeof blanks - 1 - 2 * depth,
           data ? '(' : '<', chunk->idstr, data ? ')' : '>', index, offset, chunk->size);
}

static int index_counter;

static int walk(IpatchRiff *reader, int depth, GError **error)
{
    IpatchRiffChunk *chunk;
    while ((chunk = ipatch_riff_read_chunk(reader, error)) != NULL) {
        print_line(reader, chunk, depth, index_counter++);
        if (chunk->type != IPATCH_RIFF_CHUNK_SUB) {
            if (depth + 1 > MAX_DEPTH || !walk(reader, depth + 1, error))
                return 0;
        }
        if (!ipatch_riff_close_chunk(reader, -1, error))
            return 0;
    }
    return ipatch_riff_get_error(reader, NULL);
}

int main(int argc, char **argv)
{
    static char buffer[1 << 20];
    GError *error = NULL;
    IpatchFile *file;
    IpatchFileHandle *handle;
    IpatchRiff *reader;
    IpatchRiffChunk *top;

    if (argc != 2) {
        fputs("usage: plain_walk FILE\n", stderr);
        return 2;
    }
    for (unsigned i = 0; i < sizeof blanks - 1; ++i)
        blanks[i] = ' ';
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    g_type_init();
    ipatch_init();
    file = ipatch_file_new();
    handle = ipatch_file_open(file, argv[1], "r", &error);
    if (handle == NULL)
        return 1;
    reader = ipatch_riff_new(handle);
    top = ipatch_riff_start_read(reader, &error);
    if (top == NULL)
        return 1;
    print_line(reader, top, 0, index_counter++);
    if (!walk(reader, 1, &error)) {
        fflush(stdout);
        fprintf(stderr, "plain_walk: %s\n", error != NULL ? error->message : "<no details>");
        return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
