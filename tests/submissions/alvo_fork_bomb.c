/* Hostile: forks until it may not, each child escaping into a session of
 * its own, and then every one of them waits for good. */
#include <unistd.h>

int main(void)
{
    for (;;) {
        const pid_t child = fork();
        if (child == 0)
            setsid();
        else if (child < 0)
            for (;;)
                pause();
    }
}
