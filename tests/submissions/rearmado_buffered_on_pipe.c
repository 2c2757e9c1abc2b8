/* Correct, in another style: printf in main with both signals blocked, and
 * stdio's own buffering (full on a pipe); the handlers write with write(2),
 * and the interrupt handler ends with exit, which empties the buffer. On a
 * pipe its two lines come out ahead of main's, still held there. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static sigset_t sinais;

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
    exit(1);
}

static void linha(const char *texto, int valor)
{
    sigprocmask(SIG_BLOCK, &sinais, NULL);
    printf(texto, valor);
    sigprocmask(SIG_UNBLOCK, &sinais, NULL);
}

int main(void)
{
    struct sigaction acao;
    unsigned segundos;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGALRM);
    memset(&acao, 0, sizeof acao);
    acao.sa_mask = sinais;
    acao.sa_handler = detecao_interrupcao;
    sigaction(SIGINT, &acao, NULL);
    acao.sa_handler = detecao_alarme;
    sigaction(SIGALRM, &acao, NULL);
    linha("Gerando o alarme em 10s\n", 0);
    segundos = alarm(10);
    linha("Valor retornado pela funcao alarm(): %d\n", (int)segundos);
    linha("Vou dormir por 3s\n", 0);
    sleep(3);
    linha("Se passaram 3s. Agora vou armar um alarme para 5s\n", 0);
    segundos = alarm(5);
    linha("Novo valor retornado pela funcao alarm(): %d\n", (int)segundos);
    linha("Vai entrar num loop infinito (CTRL-C para acabar)\n", 0);
    for (;;) {
        sleep(1);
        linha("Estou num loop infinito\n", 0);
        linha("CTRL-C para me matar\n", 0);
    }
}
