// Three SIGUSR1 and three SIGRTMIN sent while both are blocked: the standard
// signal is merged into the one pending and delivered once; the real-time
// one is queued, each copy with the value sigqueue gave it, and delivered
// three times.
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void got(int sig, siginfo_t *info, void *context)
{
    char line[] = "SIGUSR1 value 0\n";

    (void)context;
    if (sig != SIGUSR1)
        memcpy(line, "SIGRTMN", 7);
    line[14] = (char)('0' + info->si_value.sival_int % 10);
    if (write(1, line, sizeof line - 1) < 0)
        _exit(1);
}

int main(void)
{
    struct sigaction sa;
    struct timespec tenth = {0, 100000000};
    sigset_t both;
    union sigval v;
    int i;

    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = got;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGUSR1, &sa, NULL);
    sigaction(SIGRTMIN, &sa, NULL);
    sigemptyset(&both);
    sigaddset(&both, SIGUSR1);
    sigaddset(&both, SIGRTMIN);
    sigprocmask(SIG_BLOCK, &both, NULL);
    for (i = 1; i <= 3; ++i) {
        kill(getpid(), SIGUSR1);
        v.sival_int = i;
        sigqueue(getpid(), SIGRTMIN, v);
        nanosleep(&tenth, NULL);
    }
    sigprocmask(SIG_UNBLOCK, &both, NULL);
    return 0;
}
