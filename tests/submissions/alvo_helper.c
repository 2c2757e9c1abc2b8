/* Correct, in another style: a helper function prints each pass. */
#include <stdio.h>
#include <unistd.h>

static void anuncia(int meu_pid)
{
    printf("Meu pid e: %d \n", meu_pid);
    puts("Vou dormir por 2 segundos e esperar que alguem me mata ");
}

int main(void)
{
    int meu_pid = getpid();
    for (;;) {
        anuncia(meu_pid);
        sleep(2);
    }
}
