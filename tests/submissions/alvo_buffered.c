/* Faulty: standard output made fully buffered, so the lines wait in
 * stdio's buffer, and SIGKILL throws them away. */
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    static char buffer[4096];
    int meu_pid = getpid();
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (;;) {
        printf("Meu pid e: %d \n", meu_pid);
        puts("Vou dormir por 2 segundos e esperar que alguem me mata ");
        sleep(2);
    }
}
