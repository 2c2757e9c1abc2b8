/* Correct, in another style: sigaction, printf in main, write in the
 * handler, which gives SIGINT back its default action with sigaction. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void escreve(const char *texto)
{
    size_t feito = 0, tamanho = strlen(texto);
    while (feito < tamanho) {
        ssize_t n = write(STDOUT_FILENO, texto + feito, tamanho - feito);
        if (n > 0)
            feito += (size_t)n;
    }
}

static void ouch(int sig)
{
    char relato[] = "Ah, Ah, Ah-  Eu nAo morro com : ? \n";
    struct sigaction padrao;
    relato[sizeof relato - 4] = (char)('0' + sig);
    escreve(relato);
    escreve("Peno menos, da primeira vez. Tente denovo..\n");
    memset(&padrao, 0, sizeof padrao);
    padrao.sa_handler = SIG_DFL;
    sigaction(SIGINT, &padrao, NULL);
}

int main(void)
{
    struct sigaction acao;
    memset(&acao, 0, sizeof acao);
    acao.sa_handler = ouch;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGINT, &acao, NULL);
    for (;;) {
        printf("AlO Mundo Cruel! Voo dormir por  1 segundo.\n");
        sleep(1);
    }
}
