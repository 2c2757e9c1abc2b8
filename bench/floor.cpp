// The floor for start-up and memory: a program that writes one line and
// sleeps, and does nothing else.
#include <unistd.h>

int main()
{
    const char line[] = "AlO Mundo Cruel! Voo dormir por  1 segundo.\n";
    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0)
        return 1;
    sleep(1);
    return 0;
}
