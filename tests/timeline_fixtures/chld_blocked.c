// SIGCHLD blocked, at its default (ignored): the child's end makes it
// pending until the unblock, where the kernel discards it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void)
{
    sigset_t chld;

    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, NULL);
    if (fork() == 0)
        _exit(0);
    usleep(300000);
    sigprocmask(SIG_UNBLOCK, &chld, NULL);
    wait(NULL);
    return 0;
}
