// What the page tests trace: one small program, a case per argument, each
// holding a known state for long enough that a moment inside it is
// unambiguous on a loaded machine.
//   blocked  SIGUSR1 and SIGUSR2 raised while blocked: pending for a second,
//            then caught
//   alarm    alarm(2), then pause() until it rings
//   zombie   a child that ends at once, reaped by its parent a second later
//   quit     SIGQUIT ignored, then waits in pause() for whatever comes
//   handler  raises SIGUSR1, whose handler runs (not sleeping) for a second
//   contheld SIGCONT blocked, with a handler, for 2 s of printing: a stop
//            and a continue sent meanwhile leave SIGCONT pending, the
//            process running, until the unblock
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void caught(int sig)
{
    (void)sig;
    write(1, "caught\n", 7);
}

// Runs for a second by the clock, in the handler, without a system call
// that waits.
static void busy(int sig)
{
    struct timespec from, now;

    (void)sig;
    clock_gettime(CLOCK_MONOTONIC, &from);
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - from.tv_sec) * 1000000000L + (now.tv_nsec - from.tv_nsec) < 1000000000L);
}

static void nap(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};

    while (nanosleep(&t, &t) == -1)
        ;
}

static int blocked(void)
{
    struct sigaction sa;
    sigset_t usr;

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = caught;
    sigaction(SIGUSR1, &sa, NULL);
    sigaction(SIGUSR2, &sa, NULL);
    sigemptyset(&usr);
    sigaddset(&usr, SIGUSR1);
    sigaddset(&usr, SIGUSR2);
    sigprocmask(SIG_BLOCK, &usr, NULL);
    raise(SIGUSR1);
    raise(SIGUSR2);
    nap(1000);
    sigprocmask(SIG_UNBLOCK, &usr, NULL);
    return 0;
}

static int alarm_then_pause(void)
{
    signal(SIGALRM, caught);
    alarm(2);
    pause();
    return 0;
}

static int zombie(void)
{
    pid_t child = fork();

    if (child == -1)
        return 1;
    if (child == 0)
        _exit(3);
    nap(1000);
    waitpid(child, NULL, 0);
    nap(1000);
    return 0;
}

static void quit_ignored(void)
{
    signal(SIGQUIT, SIG_IGN);
    for (;;)
        pause();
}

static int in_handler(void)
{
    signal(SIGUSR1, busy);
    raise(SIGUSR1);
    return 0;
}

static int cont_held(void)
{
    sigset_t cont;
    int i;

    signal(SIGCONT, caught);
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, NULL);
    for (i = 0; i < 20; ++i) {
        write(1, "tick\n", 5);
        nap(100);
    }
    sigprocmask(SIG_UNBLOCK, &cont, NULL);
    nap(1500);
    return 0;
}

int main(int argc, char **argv)
{
    const char *c = argc > 1 ? argv[1] : "";

    if (strcmp(c, "blocked") == 0)
        return blocked();
    if (strcmp(c, "alarm") == 0)
        return alarm_then_pause();
    if (strcmp(c, "zombie") == 0)
        return zombie();
    if (strcmp(c, "quit") == 0)
        quit_ignored();   /* till a signal ends it */
    if (strcmp(c, "handler") == 0)
        return in_handler();
    if (strcmp(c, "contheld") == 0)
        return cont_held();
    write(2, "usage: page_fixture blocked|alarm|zombie|quit|handler|contheld\n", 63);
    return 2;
}
