// Reads standard input with two handlers installed: SIGUSR1's with
// SA_RESTART (the kernel restarts the read), SIGUSR2's without (the read
// returns -1 EINTR).
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void noted(int sig)
{
    (void)sig;
}

int main(void)
{
    struct sigaction sa;
    char buf[64];

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = noted;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, NULL);
    sa.sa_flags = 0;
    sigaction(SIGUSR2, &sa, NULL);
    if (read(0, buf, sizeof buf) < 0 && write(1, "EINTR\n", 6) < 0)
        return 1;
    return 0;
}
