// The floor: a program that does only what the kernel must do for ours.
//   floor          writes one line and sleeps (start-up and memory)
//   floor alarm    arms a 5-second alarm, says so, and says so again when it
//                  rings (the alarm clock's own punctuality)
#include <unistd.h>

#include <csignal>
#include <cstring>

static void rang(int)
{
    const char line[] = "rang\n";
    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0)
        _exit(1);
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "alarm") == 0) {
        signal(SIGALRM, rang);
        alarm(5);
        const char line[] = "armed\n";
        if (write(STDOUT_FILENO, line, sizeof line - 1) < 0)
            return 1;
        pause();
        return 0;
    }
    const char line[] = "AlO Mundo Cruel! Voo dormir por  1 segundo.\n";
    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0)
        return 1;
    sleep(1);
    return 0;
}
