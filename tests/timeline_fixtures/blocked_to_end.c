// SIGUSR1 blocked from the start to the end: a SIGUSR1 sent to it is
// pending until the process ends, and never delivered.
#include <signal.h>
#include <unistd.h>

int main(void)
{
    sigset_t usr1;

    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    usleep(500000);
    return 0;
}
