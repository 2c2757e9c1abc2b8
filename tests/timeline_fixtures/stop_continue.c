// The parent stops its child, continues it and ends it, and waits for each:
// a stop and a continue are reported and reap nothing; SIGCHLD comes at the
// stop, the continue and the end (SA_RESTART: the waits go on); waitid with
// WNOWAIT looks at the end and leaves the zombie to waitpid.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void nap(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};

    while (nanosleep(&t, &t) == -1)
        ;
}

static void noted(int sig)
{
    (void)sig;
    if (write(1, "SIGCHLD\n", 8) < 0)
        _exit(1);
}

int main(void)
{
    struct sigaction sa;
    siginfo_t info;
    int status;
    pid_t child;

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = noted;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &sa, NULL);
    child = fork();
    if (child == 0) {
        for (;;) {
            if (write(1, "tick\n", 5) < 0)
                _exit(1);
            nap(100);
        }
    }
    nap(250);
    kill(child, SIGSTOP);
    waitpid(child, &status, WUNTRACED);
    nap(500);
    kill(child, SIGCONT);
    waitpid(child, &status, WCONTINUED);
    nap(250);
    kill(child, SIGTERM);
    waitid(P_PID, child, &info, WEXITED | WNOWAIT);
    waitpid(child, &status, 0);
    return 0;
}
