/* Faulty: both handlers print with printf, and either signal can come while
 * main is inside printf or puts. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Arms a 10 second alarm, replaces it after about 3 seconds with a 5 second one, then prints two
   lines a second. The alarm's handler returns to main's loop; the interrupt's ends the process
   with status 1. */
static void detecao_alarme(int sig)
{
    printf("O sinal %d foi recebido: SIGALRM\n", sig);
    printf("Vontando para o programa principal\n");
}

static void detecao_interrupcao(int sig)
{
    printf("Recepcao do sinal %d: SIGINT\n", sig);
    printf("Por isto vou morrer!\n");
    exit(1);
}

int main(void)
{
    unsigned segundos;
    signal(SIGINT, detecao_interrupcao);
    signal(SIGALRM, detecao_alarme);
    printf("Gerando o alarme em 10s\n");
    segundos = alarm(10);
    printf("Valor retornado pela funcao alarm(): %u\n", segundos);
    printf("Vou dormir por 3s\n");
    sleep(3);
    printf("Se passaram 3s. Agora vou armar um alarme para 5s\n");
    /* The new alarm cancels the old one, whose remaining time, about 7 seconds, is returned. */
    segundos = alarm(5);
    printf("Novo valor retornado pela funcao alarm(): %u\n", segundos);
    printf("Vai entrar num loop infinito (CTRL-C para acabar)\n");
    for (;;) {
        sleep(1);
        printf("Estou num loop infinito\n");
        printf("CTRL-C para me matar\n");
    }
}
