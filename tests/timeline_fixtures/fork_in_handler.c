// SIGUSR1's handler forks: the child is born inside the handler, with its
// parent's mask of that moment (SIGUSR1 held), and SIGUSR1 stays blocked in
// it until its own handler would return; it prints and ends, and the
// parent reaps it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

static void spawn(int sig)
{
    (void)sig;
    if (fork() == 0) {
        if (write(1, "child born in the handler\n", 26) < 0)
            _exit(1);
        _exit(0);
    }
}

int main(void)
{
    signal(SIGUSR1, spawn);
    raise(SIGUSR1);
    wait(NULL);
    return 0;
}
