// The child execs another program, which loses the handler but keeps what
// is ignored; the parent waits for it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

static void caught(int sig)
{
    (void)sig;
}

int main(int argc, char **argv)
{
    pid_t child;

    (void)argv;
    if (argc > 1)
        return 0;   // the program exec'd
    signal(SIGUSR1, caught);
    signal(SIGHUP, SIG_IGN);
    child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "fork_exec", "again", (char *)NULL);
        _exit(127);
    }
    waitpid(child, NULL, 0);
    return 0;
}
