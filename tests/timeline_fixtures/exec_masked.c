// SIGUSR1 blocked and raised, then exec: the new program keeps the mask and
// the pending signal; it installs a handler and unblocks, and the signal
// sent before the exec is delivered to it.
#include <signal.h>
#include <unistd.h>

static void caught(int sig)
{
    (void)sig;
    if (write(1, "caught after exec\n", 18) < 0)
        _exit(1);
}

int main(int argc, char **argv)
{
    sigset_t usr1;

    (void)argv;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    if (argc > 1) {   // the program exec'd
        signal(SIGUSR1, caught);
        usleep(200000);
        sigprocmask(SIG_UNBLOCK, &usr1, NULL);
        return 0;
    }
    sigprocmask(SIG_BLOCK, &usr1, NULL);
    raise(SIGUSR1);
    usleep(200000);
    execl("/proc/self/exe", "exec_masked", "again", (char *)NULL);
    return 127;
}
