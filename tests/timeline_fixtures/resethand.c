// SIGUSR1's handler is installed once (SA_RESETHAND) and does not hold its
// own signal (SA_NODEFER): the second raise finds the default and ends it.
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void once(int sig)
{
    (void)sig;
    if (write(1, "once\n", 5) < 0)
        _exit(1);
}

int main(void)
{
    struct sigaction sa;

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = once;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(SIGUSR1, &sa, NULL);
    raise(SIGUSR1);
    raise(SIGUSR1);
    return 0;
}
