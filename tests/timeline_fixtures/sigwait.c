// Takes SIGUSR1 with sigwait, never delivering it: blocked, raised, taken.
#include <signal.h>
#include <stddef.h>

int main(void)
{
    sigset_t usr1;
    int sig = 0;

    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    raise(SIGUSR1);
    sigwait(&usr1, &sig);
    return sig == SIGUSR1 ? 0 : 1;
}
