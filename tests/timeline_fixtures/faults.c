// Signals the kernel raises for what the program did. segv: a write through
// a null pointer, caught. fpe: a division by zero, by default. xfsz: a write
// past the file size limit, with SIGXFSZ ignored (the write fails EFBIG).
// kill_outside: kill() to a pid outside the run, given as the argument.
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

static void faulted(int sig)
{
    (void)sig;
    if (write(1, "SIGSEGV\n", 8) < 0)
        _exit(1);
    _exit(3);
}

int main(int argc, char **argv)
{
    const char *c = argc > 1 ? argv[1] : "";
    volatile int zero = 0;

    if (strcmp(c, "segv") == 0) {
        signal(SIGSEGV, faulted);
        *(volatile int *)(size_t)zero = 1;
    } else if (strcmp(c, "fpe") == 0) {
        return 10 / zero;
    } else if (strcmp(c, "xfsz") == 0) {
        struct rlimit none = {0, 0};
        int fd = memfd_create("limited", 0);
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &none);
        return write(fd, "a", 1) == -1 && errno == EFBIG ? 0 : 4;
    } else if (strcmp(c, "kill_outside") == 0 && argc > 2) {
        return kill((pid_t)atoi(argv[2]), SIGTERM) == 0 ? 0 : 5;
    }
    return 0;
}
