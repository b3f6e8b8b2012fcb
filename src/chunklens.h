// chunklens lists the chunk tree of a RIFF file and dumps chosen chunks.
// The driver: the command line, the set-up of the RIFF reader and the
// start-up steps in the order the confinement needs, the top-level chunk,
// and the way every run ends; what it keeps of the library for the run,
// and its reading of a chunk index.
#pragma once

#include <libinstpatch/libinstpatch.h>

#include <cstdint>

// What the driver makes of the library for the run and keeps until the
// process ends. It lives in static storage, not in main's frame: every run
// ends in exit() from inside a call, by which time the compiler may have
// let main's copies of these pointers go, and a leak checker that then
// finds nothing pointing at them reports them as lost.
struct RunObjects {
    // Empty until a library call fails; its message is what the user sees.
    GError *error = nullptr;
    IpatchFile *file = nullptr;
    IpatchFileHandle *handle = nullptr;
    IpatchRiff *reader = nullptr;
    // The composed message of a failed walk, as the library returned it.
    const char *failure_message = nullptr;
};

extern RunObjects run_objects;

// CHUNK_INDEX as atoi reads it (leading white space, optional sign, decimal
// digits up to the first other character), saturated to the int32 range.
std::int32_t parse_chunk_index(const char *text);
