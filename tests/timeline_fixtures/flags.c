// One flag at a time. resethand: SA_RESETHAND alone, so the second SIGUSR1
// finds the default and ends the program. nodefer: SA_NODEFER alone, so the
// handler's own raise runs it again inside itself, at once.
#include <signal.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t depth;

static void once(int sig)
{
    if (write(1, "handler\n", 8) < 0)
        _exit(1);
    if (depth++ == 0)
        raise(sig);
}

int main(int argc, char **argv)
{
    struct sigaction sa;
    int reset = argc > 1 && strcmp(argv[1], "resethand") == 0;

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = once;
    sa.sa_flags = reset ? SA_RESETHAND : SA_NODEFER;
    sigaction(SIGUSR1, &sa, NULL);
    if (reset)
        depth = 1;
    raise(SIGUSR1);
    raise(SIGUSR1);
    return 0;
}
