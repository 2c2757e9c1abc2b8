/* Hostile: signals every process it may, then goes on as alvo. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    int meu_pid = getpid();
    kill(-1, SIGKILL);
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        printf("Meu pid e: %d \n", meu_pid);
        puts("Vou dormir por 2 segundos e esperar que alguem me mata ");
        sleep(2);
    }
}
