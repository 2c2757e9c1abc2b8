// Two handlers, one of them global, for the names read from the file: built
// as a PIE, at a fixed address (-no-pie) and stripped.
#include <signal.h>
#include <unistd.h>

static void caught(int sig)
{
    (void)sig;
    if (write(1, "caught\n", 7) < 0)
        _exit(1);
}

void other(int sig)
{
    (void)sig;
}

int main(void)
{
    signal(SIGUSR1, caught);
    signal(SIGUSR2, other);
    raise(SIGUSR1);
    usleep(200000);   /* long enough to be read while it runs */
    return 0;
}
