// Waits cut after a stop: a child stops its parent in the middle of a
// sleep and continues it later. The sleep goes on through the stop, and
// what ends it is the first handler to run once the parent goes on:
//   1. SIGCONT's own handler: the sleep returns -1 EINTR at the continue;
//   2. SIGUSR1, sent while the parent is stopped, SIGCONT left to its default:
//      its handler runs at the continue, and the sleep returns -1 EINTR;
//   3. SIGALRM, which the alarm clock raises while the parent is stopped:
//      the same, at the continue;
//   4. nothing with a handler (SIGCONT's default): the sleep goes on to its end.
// After each cut sleep comes a short one of its own.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void say(const char *s)
{
    if (write(1, s, strlen(s)) < 0)
        _exit(1);
}

static void caught(int sig)
{
    say(sig == SIGCONT ? "SIGCONT caught\n" : sig == SIGUSR1 ? "SIGUSR1 caught\n" : "SIGALRM caught\n");
}

static void nap(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};

    nanosleep(&t, NULL);
}

static void stopper(pid_t parent)
{
    nap(200);
    kill(parent, SIGSTOP);
    nap(300);
    kill(parent, SIGCONT);   /* 1: at 0.5 s */
    nap(500);
    kill(parent, SIGSTOP);
    nap(200);
    kill(parent, SIGUSR1);
    nap(200);
    kill(parent, SIGCONT);   /* 2: at 1.4 s */
    nap(500);
    kill(parent, SIGSTOP);
    nap(800);
    kill(parent, SIGCONT);   /* 3: at 2.7 s, the alarm rang at 2.5 s */
    nap(500);
    kill(parent, SIGSTOP);
    nap(300);
    kill(parent, SIGCONT);   /* 4: at 3.5 s */
    _exit(0);
}

int main(void)
{
    pid_t parent = getpid(), child;

    signal(SIGCONT, caught);
    signal(SIGUSR1, caught);
    signal(SIGALRM, caught);
    child = fork();
    if (child == 0)
        stopper(parent);
    nap(1000);   /* 1: 0 to 0.5 s */
    nap(100);
    signal(SIGCONT, SIG_DFL);
    nap(1000);   /* 2: 0.6 to 1.4 s */
    nap(100);
    alarm(1);
    nap(1000);   /* 3: 1.5 to 2.7 s */
    nap(100);
    nap(1000);   /* 4: 2.8 to 3.8 s */
    waitpid(child, NULL, 0);
    return 0;
}
