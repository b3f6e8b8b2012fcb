// How the bytes of FILE reach the RIFF reader: a file layer of our own
// under the library's file object. The reader asks for every chunk header
// with one small read and passes over every chunk with one forward
// relative seek; the library's own channel turned each of those into a
// system call or two and could not read a pipe at all. Here a file (or a
// block device) is read with positional reads into a window that serves
// many of those reads, and a seek only moves the position; how far ahead
// it reads follows how close together the reads come, so that headers far
// apart cost a page each rather than the chunks' data; a stream (a
// pipe, a FIFO, a socket, a character device) is read forward only, in the
// same window, what the reader skips being read and thrown away.
//
// No memory map: a file that another program cuts short while it is read
// must end the walk with "Unexpected end of file", not with SIGBUS.
#pragma once

#include <libinstpatch/libinstpatch.h>

// Gives the file object our I/O functions; called before ipatch_file_open,
// which then opens FILE through them. The open refuses a terminal, and its
// errors carry the system's texts ("No such file or directory", ...).
// before_waiting, when given, is called whenever a stream has no bytes ready
// and the read is about to wait for its writer: the driver writes out what
// it holds, so that the output follows a slow stream as it arrives.
void use_input_layer(IpatchFile *file, void (*before_waiting)() = nullptr);

// Whether the open handle reads a stream, whose bytes arrive as some other
// program writes them, rather than a file.
bool input_is_stream(IpatchFileHandle *handle);

// The descriptor the open handle reads FILE from, and the one it reads from
// after the confinement has moved it.
int input_descriptor(IpatchFileHandle *handle);
void use_input_descriptor(IpatchFileHandle *handle, int descriptor);
