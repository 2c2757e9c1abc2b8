// A thread group: SIGUSR1 and SIGUSR2 blocked in main before the threads,
// so every thread starts with them blocked. The first thread takes SIGUSR1
// with sigwait (the classic pattern); the second unblocks SIGUSR2 and has
// it handled. A process-directed SIGUSR1 is accepted by the sigwait; a
// pthread_kill aims SIGUSR2 at the second thread; a process-directed
// SIGUSR2 goes to the one thread that does not block it.
#include <pthread.h>
#include <signal.h>
#include <string.h>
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

static void handled(int sig)
{
    (void)sig;
    say("SIGUSR2 handled\n");
}

static void *waiter(void *arg)
{
    sigset_t usr1;
    int sig, n;

    (void)arg;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    for (n = 0; n < 2; ++n)
        if (sigwait(&usr1, &sig) == 0)
            say("SIGUSR1 taken by sigwait\n");
    return NULL;
}

static void *worker(void *arg)
{
    sigset_t usr2;

    (void)arg;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_UNBLOCK, &usr2, NULL);
    nap(700);
    return NULL;
}

int main(void)
{
    sigset_t both;
    pthread_t w, k;

    signal(SIGUSR2, handled);
    sigemptyset(&both);
    sigaddset(&both, SIGUSR1);
    sigaddset(&both, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &both, NULL);
    pthread_create(&w, NULL, waiter, NULL);
    pthread_create(&k, NULL, worker, NULL);
    nap(200);
    kill(getpid(), SIGUSR1);
    nap(100);
    pthread_kill(k, SIGUSR2);
    nap(100);
    kill(getpid(), SIGUSR2);
    nap(100);
    kill(getpid(), SIGUSR1);
    pthread_join(w, NULL);
    pthread_join(k, NULL);
    return 0;
}
