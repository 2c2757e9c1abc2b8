/* Faulty: printf in main, while the interrupt handler writes its report
 * with write(2) and ends with _exit(1), which drops what stdio still holds. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void diz(const char *texto)
{
    if (write(STDOUT_FILENO, texto, strlen(texto)) < 0)
        _exit(2);
}

static void detecao_alarme(int sig)
{
    (void)sig;
    diz("O sinal 14 foi recebido: SIGALRM\n");
    diz("Vontando para o programa principal\n");
}

static void detecao_interrupcao(int sig)
{
    (void)sig;
    diz("Recepcao do sinal 2: SIGINT\n");
    diz("Por isto vou morrer!\n");
    _exit(1);
}

int main(void)
{
    unsigned segundos;
    signal(SIGINT, detecao_interrupcao);
    signal(SIGALRM, detecao_alarme);
    puts("Gerando o alarme em 10s");
    segundos = alarm(10);
    printf("Valor retornado pela funcao alarm(): %u\n", segundos);
    puts("Vou dormir por 3s");
    sleep(3);
    puts("Se passaram 3s. Agora vou armar um alarme para 5s");
    segundos = alarm(5);
    printf("Novo valor retornado pela funcao alarm(): %u\n", segundos);
    puts("Vai entrar num loop infinito (CTRL-C para acabar)");
    for (;;) {
        sleep(1);
        puts("Estou num loop infinito");
        puts("CTRL-C para me matar");
    }
}
