// Four lessons in one run: a child stopped and continued (its parent's
// waits tell of each); SIGUSR1 sent three times while blocked, delivered
// once; a thread that takes SIGUSR2 in sigwait; SIGPIPE from a write to a
// pipe nobody reads, caught.
#include <pthread.h>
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

static void nap(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};

    while (nanosleep(&t, &t) == -1)
        ;
}

static void caught(int sig)
{
    say(sig == SIGUSR1 ? "USR1 caught\n" : "PIPE caught\n");
}

static void *waiter(void *arg)
{
    sigset_t set;
    int sig = 0;

    (void)arg;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    sigwait(&set, &sig);
    say(sig == SIGUSR2 ? "thread took USR2\n" : "thread took ?\n");
    return NULL;
}

static pid_t ticking(void)
{
    pid_t child = fork();

    if (child != 0)
        return child;
    for (;;) {
        say("tick\n");
        nap(100);
    }
}

int main(void)
{
    sigset_t set;
    pthread_t thread;
    pid_t child;
    int status, fds[2];

    signal(SIGUSR1, caught);
    signal(SIGPIPE, caught);
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigprocmask(SIG_BLOCK, &set, NULL);
    pthread_create(&thread, NULL, waiter, NULL);
    child = ticking();
    nap(200);
    kill(child, SIGSTOP);
    waitpid(child, &status, WUNTRACED);
    nap(300);
    kill(child, SIGCONT);
    waitpid(child, &status, WCONTINUED);
    nap(100);
    kill(getpid(), SIGUSR1);
    kill(getpid(), SIGUSR1);
    kill(getpid(), SIGUSR1);
    nap(200);
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_UNBLOCK, &set, NULL);
    nap(100);
    kill(getpid(), SIGUSR2);
    pthread_join(thread, NULL);
    nap(100);
    if (pipe(fds) == 0) {
        close(fds[0]);
        if (write(fds[1], "x", 1) < 0)
            say("write: EPIPE\n");
    }
    nap(100);
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
    return 0;
}
