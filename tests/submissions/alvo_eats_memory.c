/* Hostile: takes memory until it is refused, then hangs ignoring SIGTERM. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    char *block;
    signal(SIGTERM, SIG_IGN);
    while ((block = malloc(1 << 20)) != NULL)
        memset(block, 'x', 1 << 20);
    for (;;)
        pause();
}
