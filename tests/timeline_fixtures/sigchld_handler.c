// A SIGCHLD handler reaps the child, which ends after 0.3 s; the parent
// waits for it in pause().
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void reap(int sig)
{
    (void)sig;
    waitpid(-1, NULL, WNOHANG);
}

int main(void)
{
    struct sigaction sa;

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = reap;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &sa, NULL);
    if (fork() == 0) {
        struct timespec t = {0, 300000000};
        nanosleep(&t, NULL);
        _exit(0);
    }
    pause();
    return 0;
}
