// SIGUSR1's handler raises SIGUSR2, whose handler runs inside it (nested),
// and raises SIGUSR1 again, which is held (its own signal is blocked while
// it runs) and delivered once it returns.
#include <signal.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t times;

static void say(const char *s)
{
    if (write(1, s, strlen(s)) < 0)
        _exit(1);
}

static void inner(int sig)
{
    (void)sig;
    say("in SIGUSR2\n");
}

static void outer(int sig)
{
    (void)sig;
    say("in SIGUSR1\n");
    if (times++ == 0) {
        raise(SIGUSR2);
        raise(SIGUSR1);
    }
    say("out of SIGUSR1\n");
}

int main(void)
{
    signal(SIGUSR1, outer);
    signal(SIGUSR2, inner);
    raise(SIGUSR1);
    return 0;
}
