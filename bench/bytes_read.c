/* Runs a command with its standard output on /dev/null and prints how many
 * bytes its read calls took in (rchar in /proc/PID/io, read while the
 * process is a zombie, before it is reaped), then its exit status. A count
 * that noise cannot move: the same command reads the same bytes, whatever
 * the machine is doing.
 * Usage: bytes_read COMMAND [ARGUMENT]... */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char path[64];
    char name[32];
    unsigned long long value;
    unsigned long long rchar = 0;
    siginfo_t ended;
    int status;
    FILE *io;
    pid_t pid;

    if (argc < 2) {
        fputs("usage: bytes_read COMMAND [ARGUMENT]...\n", stderr);
        return 2;
    }
    pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            _exit(127);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (waitid(P_PID, (id_t)pid, &ended, WEXITED | WNOWAIT) != 0)
        return 2;
    snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
    io = fopen(path, "r");
    while (io != NULL && fscanf(io, "%31s %llu", name, &value) == 2) {
        if (strcmp(name, "rchar:") == 0)
            rchar = value;
    }
    if (io != NULL)
        fclose(io);
    if (waitpid(pid, &status, 0) != pid)
        return 2;
    printf("%llu %d\n", rchar, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
