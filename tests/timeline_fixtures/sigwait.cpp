// Takes SIGUSR1 with sigwait, never delivering it: blocked, raised, taken.
#include <signal.h>

int main()
{
    sigset_t usr1;
    int sig = 0;

    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    raise(SIGUSR1);
    sigwait(&usr1, &sig);
    return sig == SIGUSR1 ? 0 : 1;
}
