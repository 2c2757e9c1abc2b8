// The child ends at once; the parent reaps it a second later.
#include <sys/wait.h>
#include <unistd.h>

int main(void)
{
    pid_t child = fork();

    if (child == 0)
        _exit(3);
    sleep(1);
    waitpid(child, NULL, 0);
    return 0;
}
