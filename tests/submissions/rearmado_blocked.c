/* Correct, in another style: printf in main, each text printed with both
 * signals blocked and flushed at once; the interrupt handler ends with exit,
 * which is defined here since its signal never lands inside stdio. */
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Arms an alarm, replaces it with a shorter one, then prints in a loop until SIGINT ends the
   program. main prints through imprime, which holds both signals back until its text is flushed;
   the handlers write straight to the descriptor through diz, so their lines fall between main's
   texts. */
static void imprime(const char *formato, ...)
{
    sigset_t sinais, antes;
    va_list ap;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGALRM);
    sigprocmask(SIG_BLOCK, &sinais, &antes);
    va_start(ap, formato);
    vprintf(formato, ap);
    va_end(ap);
    fflush(stdout);
    /* A signal that came in the meantime is delivered here, after the flush. */
    sigprocmask(SIG_SETMASK, &antes, NULL);
}

static void diz(const char *texto)
{
    if (write(STDOUT_FILENO, texto, strlen(texto)) < 0)
        _exit(2);
}

static void detecao_alarme(int sig)
{
    diz(sig == SIGALRM ? "O sinal 14 foi recebido: SIGALRM\n" : "?\n");
    diz("Vontando para o programa principal\n");
}

static void detecao_interrupcao(int sig)
{
    diz(sig == SIGINT ? "Recepcao do sinal 2: SIGINT\n" : "?\n");
    diz("Por isto vou morrer!\n");
    exit(1);
}

static void instala(int sig, void (*tratador)(int))
{
    struct sigaction acao;
    memset(&acao, 0, sizeof acao);
    acao.sa_handler = tratador;
    sigemptyset(&acao.sa_mask);
    /* Either handler runs with both signals blocked, so the other cannot split its two lines. */
    sigaddset(&acao.sa_mask, SIGINT);
    sigaddset(&acao.sa_mask, SIGALRM);
    sigaction(sig, &acao, NULL);
}

int main(void)
{
    unsigned segundos;
    instala(SIGINT, detecao_interrupcao);
    instala(SIGALRM, detecao_alarme);
    imprime("Gerando o alarme em 10s\n");
    segundos = alarm(10);
    imprime("Valor retornado pela funcao alarm(): %u\n", segundos);
    imprime("Vou dormir por 3s\n");
    sleep(3);
    imprime("Se passaram 3s. Agora vou armar um alarme para 5s\n");
    /* Replaces the pending alarm and returns the seconds it had left, about 7 after 3 of the 10. */
    segundos = alarm(5);
    imprime("Novo valor retornado pela funcao alarm(): %u\n", segundos);
    imprime("Vai entrar num loop infinito (CTRL-C para acabar)\n");
    for (;;) {
        /* A handled signal cuts this sleep short, so the next two lines come early. */
        sleep(1);
        imprime("Estou num loop infinito\n");
        imprime("CTRL-C para me matar\n");
    }
}
