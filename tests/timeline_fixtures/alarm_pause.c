// Arms the alarm clock for one second and waits for it in pause().
#include <signal.h>
#include <unistd.h>

static void rang(int sig)
{
    (void)sig;
    if (write(1, "alarm\n", 6) < 0)
        _exit(1);
}

int main(void)
{
    signal(SIGALRM, rang);
    alarm(1);
    pause();
    return 0;
}
