// resiste_interrupcao: survives the first Ctrl-C, and the second one ends it.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

// Writes the whole text with SIGINT held: the report can then never land
// inside a line of main's, and a line is out before a signal can end us.
static void escreve(const char *texto)
{
    sigset_t sinais;
    sigset_t antes;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigprocmask(SIG_BLOCK, &sinais, &antes);
    for (size_t falta = strlen(texto); falta > 0;) {
        ssize_t n = write(STDOUT_FILENO, texto, falta);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0) {
            texto += n;
            falta -= static_cast<size_t>(n);
        }
    }
    sigprocmask(SIG_SETMASK, &antes, nullptr);
}

// printf's "%d" by hand, cut to fit linha: stdio is not legal in a handler.
static const char *com_numero(char *linha, size_t tamanho, const char *antes, unsigned long n, const char *depois)
{
    char digitos[24];
    char *d = digitos + sizeof digitos;
    *--d = '\0';
    do
        *--d = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    size_t usado = 0;
    for (const char *parte : {antes, static_cast<const char *>(d), depois})
        for (; *parte != '\0' && usado + 1 < tamanho; ++parte)
            linha[usado++] = *parte;
    linha[usado] = '\0';
    return linha;
}

static void ouch(int sig)
{
    int erro = errno; // main may be about to read errno
    char linha[64];
    escreve(com_numero(linha, sizeof linha, "Ah, Ah, Ah-  Eu nAo morro com : ", sig, " \n"));
    escreve("Peno menos, da primeira vez. Tente denovo..\n");
    signal(SIGINT, SIG_DFL);
    errno = erro;
}

int main()
{
    // No SA_RESETHAND: ouch stays until it restores the default itself.
    // No SA_NODEFER: a second SIGINT waits until the report is out.
    struct sigaction acao = {};
    acao.sa_handler = ouch;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    sigaction(SIGINT, &acao, nullptr);

    for (;;) {
        escreve("AlO Mundo Cruel! Voo dormir por  1 segundo.\n");
        sleep(1); // a caught signal cuts it short, and it is not resumed
    }
}
