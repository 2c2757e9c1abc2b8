// SIGCONT resumes a stopped process at its send, whatever the process does
// with it: the first child blocks it (it stays pending, and its handler runs
// at the unblock), the second ignores it (it is discarded). Both go on
// printing from the continue.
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

static void say(const char *s)
{
    if (write(1, s, strlen(s)) < 0)
        _exit(1);
}

static void continued(int sig)
{
    (void)sig;
    say("SIGCONT caught\n");
}

static void ticks(const char *tick, int n)
{
    while (n-- > 0) {
        say(tick);
        nap(100);
    }
}

static pid_t child(int blocks)
{
    sigset_t cont;
    pid_t pid = fork();

    if (pid != 0)
        return pid;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    if (blocks) {
        signal(SIGCONT, continued);
        sigprocmask(SIG_BLOCK, &cont, NULL);
        ticks("held\n", 12);
        sigprocmask(SIG_UNBLOCK, &cont, NULL);
    } else {
        signal(SIGCONT, SIG_IGN);
        ticks("ignoring\n", 12);
    }
    _exit(0);
}

int main(void)
{
    pid_t held = child(1), ignoring = child(0);

    nap(250);
    kill(held, SIGSTOP);
    kill(ignoring, SIGSTOP);
    nap(400);
    kill(held, SIGCONT);
    kill(ignoring, SIGCONT);
    waitpid(held, NULL, 0);
    waitpid(ignoring, NULL, 0);
    return 0;
}
