// Writes to a pipe nobody reads: the kernel answers the write with EPIPE and
// raises SIGPIPE for it. The first time a handler catches it; the second
// time the default ends the program.
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void broken(int sig)
{
    (void)sig;
    if (write(1, "SIGPIPE\n", 8) < 0)
        _exit(1);
}

int main(void)
{
    int fd[2];

    if (pipe(fd) != 0)
        return 1;
    close(fd[0]);
    signal(SIGPIPE, broken);
    if (write(fd[1], "x", 1) < 0 && write(1, "EPIPE\n", 6) < 0)
        return 1;
    signal(SIGPIPE, SIG_DFL);
    if (write(fd[1], "x", 1) < 0)
        return 2;
    return 0;
}
