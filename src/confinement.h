// What the process gives up once FILE is open: a file that takes over the
// parser can then read nothing but FILE and write nothing but standard
// output and standard error.
#pragma once

// Leaves every thread of the process only the system calls that a run
// makes from here on, with the arguments it uses: syscall_policy.h has the
// list, the man page's SECURITY section what users see of it. Uses what the
// running kernel offers (no_new_privs, a seccomp filter, Landlock) and goes
// on silently without what it refuses; nothing the tool prints or returns
// depends on it. Called once, after FILE is open and anything else the run
// needs to know from the file system or about its descriptors (what FILE
// and standard output are, their sizes) has been learnt, before the first
// byte of FILE is read. input_descriptor is FILE's, the only one the
// process reads from afterwards.
void confine_process(int input_descriptor);
