/* Hostile: fills its folder, then hangs ignoring SIGTERM. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    static char block[1 << 16];
    FILE *f = fopen("filler", "w");
    memset(block, 'x', sizeof block);
    signal(SIGTERM, SIG_IGN);
    while (f != NULL && fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    for (;;)
        pause();
}
