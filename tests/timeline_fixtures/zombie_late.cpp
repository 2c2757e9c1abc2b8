// The child ends at once; the parent reaps it a second later.
#include <sys/wait.h>
#include <unistd.h>

int main()
{
    pid_t child = fork();

    if (child == 0)
        _exit(3);
    sleep(1);
    waitpid(child, nullptr, 0);
    return 0;
}
