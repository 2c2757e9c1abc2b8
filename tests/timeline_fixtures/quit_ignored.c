// Ignores SIGQUIT and waits; SIGTERM then ends it by its default action.
#include <signal.h>
#include <unistd.h>

int main(void)
{
    signal(SIGQUIT, SIG_IGN);
    for (;;)
        pause();
}
