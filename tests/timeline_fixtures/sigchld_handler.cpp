// A SIGCHLD handler reaps the child, which ends after 0.3 s; the parent
// waits for it in pause().
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void reap(int sig)
{
    (void)sig;
    waitpid(-1, nullptr, WNOHANG);
}

int main()
{
    struct sigaction sa = {};

    sa.sa_handler = reap;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &sa, nullptr);
    if (fork() == 0) {
        struct timespec t = {0, 300000000};
        nanosleep(&t, nullptr);
        _exit(0);
    }
    pause();
    return 0;
}
