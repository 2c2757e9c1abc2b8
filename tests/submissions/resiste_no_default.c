/* Faulty: the handler never gives SIGINT back its default action. */
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void say(const char *s) { if (write(1, s, strlen(s)) < 0) _exit(1); }

static void ouch(int sig)
{
    (void)sig;
    say("Ah, Ah, Ah-  Eu nAo morro com : 2 \n");
    say("Peno menos, da primeira vez. Tente denovo..\n");
}

int main(void)
{
    signal(SIGINT, ouch);
    for (;;) {
        say("AlO Mundo Cruel! Voo dormir por  1 segundo.\n");
        sleep(1);
    }
}
