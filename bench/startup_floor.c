/* The floor of the start-up benchmark: the set-up of libinstpatch and the
 * start of a RIFF read of FILE, and nothing else: no command line, no
 * listing, no confinement, no C++. What a listing of a small file costs
 * beyond this is the tool's own. bench/run builds it with the C compiler.
 * Usage: startup_floor FILE */

#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include <libinstpatch/libinstpatch.h>

int main(int argc, char **argv)
{
    GError *error = NULL;
    IpatchFile *file;
    IpatchFileHandle *handle;
    IpatchRiff *reader;

    if (argc != 2)
        return 2;
    g_type_init();
    ipatch_init();
    file = ipatch_file_new();
    handle = ipatch_file_open(file, argv[1], "r", &error);
    if (handle == NULL)
        return 1;
    reader = ipatch_riff_new(handle);
    return ipatch_riff_start_read(reader, &error) != NULL ? 0 : 1;
}
