// A loop of 100 kills to itself, each caught at once by the handler.
#include <signal.h>
#include <unistd.h>

static volatile sig_atomic_t count;

static void counted(int sig)
{
    (void)sig;
    ++count;
}

int main(void)
{
    int i;

    signal(SIGUSR1, counted);
    for (i = 0; i < 100; ++i)
        kill(getpid(), SIGUSR1);
    if (write(1, count == 100 ? "100 caught\n" : "lost some\n", count == 100 ? 11 : 10) < 0)
        return 1;
    return 0;
}
