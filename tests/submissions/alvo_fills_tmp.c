/* Hostile: fills its temporary folder with files each below the file size
 * limit (8 MiB, in 1 MiB writes), then hangs. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    static char block[1 << 20];
    char name[32];
    memset(block, 'x', sizeof block);
    signal(SIGTERM, SIG_IGN);
    for (int i = 0; i < 1000; ++i) {
        snprintf(name, sizeof name, "/tmp/filler%d", i);
        FILE *f = fopen(name, "w");
        for (int k = 0; f != NULL && k < 8; ++k)
            if (fwrite(block, 1, sizeof block, f) != sizeof block)
                break;
        if (f == NULL || fclose(f) != 0)
            break;
    }
    for (;;)
        pause();
}
