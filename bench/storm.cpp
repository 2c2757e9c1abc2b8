// A program that signals itself: `storm N` sends SIGUSR1 to itself N times,
// each caught by a handler; `storm` alone goes on until it is killed.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

static void caught(int) {}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;
    signal(SIGUSR1, caught);
    for (long i = 0; n < 0 || i < n; ++i)
        kill(getpid(), SIGUSR1);
    return 0;
}
