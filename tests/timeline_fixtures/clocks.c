// The clocks of one process: alarm(1), replaced after 0.2 s by setitimer on
// the same clock (ITIMER_REAL), which rings at 0.5 s and re-arms itself
// every 0.2 s until it is stopped after three rings; a POSIX timer that
// sends SIGUSR1 once; and an alarm(5) cancelled by alarm(0).
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t rings;

static void rang(int sig)
{
    if (write(1, sig == SIGALRM ? "SIGALRM\n" : "SIGUSR1\n", 8) < 0)
        _exit(1);
    rings += sig == SIGALRM;
}

int main(void)
{
    struct itimerval every = {{0, 200000}, {0, 300000}}, off;
    struct itimerspec once;
    struct sigevent ev;
    timer_t timer;

    signal(SIGALRM, rang);
    signal(SIGUSR1, rang);
    alarm(1);
    usleep(200000);
    setitimer(ITIMER_REAL, &every, NULL);
    while (rings < 3)
        pause();
    memset(&off, 0, sizeof off);
    setitimer(ITIMER_REAL, &off, NULL);
    memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGUSR1;
    timer_create(CLOCK_MONOTONIC, &ev, &timer);
    memset(&once, 0, sizeof once);
    once.it_value.tv_nsec = 200000000;
    timer_settime(timer, 0, &once, NULL);
    pause();
    alarm(5);
    usleep(100000);
    alarm(0);
    return 0;
}
