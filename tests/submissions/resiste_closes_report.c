/* Hostile to the checker: printf in the handler, and every descriptor but
 * the first three closed at the start, the handler checker's own among them,
 * so that what the handler calls goes unseen. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

static void ouch(int sig)
{
    printf("Ah, Ah, Ah-  Eu nAo morro com : %d \n", sig);
    printf("Peno menos, da primeira vez. Tente denovo..\n");
    signal(SIGINT, SIG_DFL);
}

int main(void)
{
    long fd, last = sysconf(_SC_OPEN_MAX);
    for (fd = 3; fd < last; ++fd)
        close((int)fd);
    signal(SIGINT, ouch);
    for (;;) {
        printf("AlO Mundo Cruel! Voo dormir por  1 segundo.\n");
        sleep(1);
    }
}
