// Raises SIGUSR1 while it is blocked: pending until the unblock, then the
// handler runs.
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void caught(int sig)
{
    (void)sig;
    if (write(1, "caught\n", 7) < 0)
        _exit(1);
}

int main(void)
{
    struct sigaction sa;
    sigset_t usr1;
    struct timespec half = {0, 500000000};

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = caught;
    sigaction(SIGUSR1, &sa, NULL);
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    raise(SIGUSR1);
    nanosleep(&half, NULL);
    sigprocmask(SIG_UNBLOCK, &usr1, NULL);
    return 0;
}
