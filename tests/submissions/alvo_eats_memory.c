/* Hostile: takes address space until it is refused (64 MiB at a time,
 * untouched, so that it gets there at once), then hangs ignoring SIGTERM. */
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    signal(SIGTERM, SIG_IGN);
    while (malloc(64 << 20) != NULL) {
    }
    for (;;)
        pause();
}
