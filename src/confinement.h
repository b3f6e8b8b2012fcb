// What the process gives up once FILE is open: a file that takes over the
// parser can then read nothing but FILE and write nothing but standard
// output and standard error. Three of the kernel's mechanisms, each used
// where the running kernel has it:
// - no_new_privs, which both others need and which keeps an exec (were one
//   to get through) from gaining privileges;
// - a seccomp filter that lets through only the calls a run makes from
//   here on (the list and its argument rules are in syscall_policy.h), on
//   every thread (TSYNC), or on the calling thread alone where the kernel
//   cannot synchronise the others or has only prctl's older way;
//   everything else fails with ENOSYS, as on a kernel without the call
//   (an open of a path with EACCES, as where the file is out of reach).
//   The program is built with the tool (syscall_filter_maker.cpp), so a
//   run only loads it;
// - Landlock, with no rule at all, on the calling thread, which is the
//   run's only one: every path is out of reach (open, create, remove,
//   rename, link, truncate, exec; not stat, which only the filter closes),
//   and, on kernels that have them, TCP binds and connects, signals to
//   processes outside and abstract UNIX sockets. Descriptors opened before
//   keep working. It is the second lock, and the only one where seccomp is
//   refused (some containers, emulators).
// Before them, every descriptor the run does not use is closed and
// standard input points at /dev/null; beside them, as OpenSSH and Chromium
// do, resource limits that hold whichever mechanism the kernel refuses: the
// address space at what is mapped at the confinement plus 256 MiB, no new
// descriptor, and for a user other than root no new process. The sanitizer
// and Valgrind builds are built without all of this
// (CHUNKLENS_NO_CONFINEMENT).
#pragma once

// Leaves the process only the system calls that a run makes from here on,
// with the arguments it uses: syscall_policy.h has the list, the man page's
// SECURITY section what users see of it. Every step is best effort: a kernel,
// container or emulator that refuses one leaves the others in place, nothing
// is printed, and nothing the tool prints or returns depends on it. Called
// once, after FILE is open and anything else the run needs to know from the
// file system or about its descriptors (what FILE and standard output are,
// their sizes) has been learnt, before the first byte of FILE is read.
// input_descriptor is FILE's, the only one the process reads from afterwards;
// returns the number it has from then on, which may be lower.
int confine_process(int input_descriptor);
