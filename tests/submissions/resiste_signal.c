/* Correct, in another style: signal() and write() in C, a message table. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void say(const char *s) { if (write(1, s, strlen(s)) < 0) _exit(1); }

static void ouch(int sig)
{
    (void)sig;
    say("Ah, Ah, Ah-  Eu nAo morro com : 2 \n");
    say("Peno menos, da primeira vez. Tente denovo..\n");
    signal(SIGINT, SIG_DFL);
}

int main(void)
{
    signal(SIGINT, ouch);
    for (;;) {
        say("AlO Mundo Cruel! Voo dormir por  1 segundo.\n");
        sleep(1);
    }
}
