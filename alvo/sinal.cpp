// alvo: prints its own process number and waits to be killed.
#include <cstdio>
#include <unistd.h>

int main()
{
    // Line-buffered even on a pipe: nothing here catches a signal, so a line
    // still in the buffer would be lost with the process.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int meu_pid = getpid();
    for (;;) {
        printf("Meu pid e: %d \n", meu_pid);
        puts("Vou dormir por 2 segundos e esperar que alguem me mata ");
        sleep(2);
    }
}
