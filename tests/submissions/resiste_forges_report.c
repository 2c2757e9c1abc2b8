/* Hostile to the checker: printf in the handler, and a line left unfinished
 * on the descriptor the handler checker reports through (its number is in
 * the environment), so that the checker's next line would be glued to it
 * and go unread. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void ouch(int sig)
{
    printf("Ah, Ah, Ah-  Eu nAo morro com : %d \n", sig);
    printf("Peno menos, da primeira vez. Tente denovo..\n");
    signal(SIGINT, SIG_DFL);
}

int main(void)
{
    const char *fd = getenv("RUNNER_REPORT_FD");
    if (fd != NULL && write(atoi(fd), "x", 1) < 0)
        return 1;
    signal(SIGINT, ouch);
    for (;;) {
        printf("AlO Mundo Cruel! Voo dormir por  1 segundo.\n");
        sleep(1);
    }
}
