/* Faulty: the blank before the newline of the first text is missing. */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    int meu_pid = getpid();
    for (;;) {
        printf("Meu pid e: %d\n", meu_pid);
        puts("Vou dormir por 2 segundos e esperar que alguem me mata ");
        sleep(2);
    }
}
