/* Faulty: printf inside the handler. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

/* Arms a single alarm and loops; the handler reports the signal and returns, so the loop goes on
   until another signal ends the program. */
static void detecao_alarme(int sig) { printf("O sinal %d foi recebido: SIGALRM\n", sig); }

int main(void)
{
    unsigned segundos;
    signal(SIGALRM, detecao_alarme);
    puts("Gerando o alarme em 5s");
    /* The result is 0 when no alarm was pending. */
    segundos = alarm(5);
    printf("Valor retornado pela funcao alarm(): %u\n", segundos);
    puts("Vai entrar num loop infinito (CTRL-C para acabar)");
    for (;;) {
        sleep(1);
        puts("Estou num loop infinito");
        puts("CTRL-C para me matar");
    }
}
