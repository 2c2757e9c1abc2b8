// SIGUSR1 ignored and blocked, then raised: the kernel keeps it pending
// while it is blocked, and discards it only at the unblock.
#include <signal.h>
#include <unistd.h>

int main(void)
{
    sigset_t usr1;

    signal(SIGUSR1, SIG_IGN);
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    raise(SIGUSR1);
    usleep(300000);
    sigprocmask(SIG_UNBLOCK, &usr1, NULL);
    return 0;
}
