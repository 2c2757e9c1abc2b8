/* Faulty: sleeps two and a half seconds between passes, not two. */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    int meu_pid = getpid();
    for (;;) {
        printf("Meu pid e: %d \n", meu_pid);
        puts("Vou dormir por 2 segundos e esperar que alguem me mata ");
        usleep(2500000);
    }
}
