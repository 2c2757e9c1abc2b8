// Raises SIGUSR1 while it is blocked: pending until the unblock, then the
// handler runs.
#include <signal.h>
#include <time.h>
#include <unistd.h>

static void caught(int sig)
{
    (void)sig;
    if (write(1, "caught\n", 7) < 0)
        _exit(1);
}

int main()
{
    struct sigaction sa = {};
    sigset_t usr1;

    sa.sa_handler = caught;
    sigaction(SIGUSR1, &sa, nullptr);
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    raise(SIGUSR1);
    struct timespec half = {0, 500000000};
    nanosleep(&half, nullptr);
    sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    return 0;
}
