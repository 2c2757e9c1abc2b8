// alarme_simples: arms a 5-second alarm and catches its signal while looping.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

// Writes the whole text with SIGALRM held: the report can then never land
// inside a line of main's, and a line is out before a signal can end us.
static void escreve(const char *texto)
{
    sigset_t sinais;
    sigset_t antes;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGALRM);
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

static void detecao_alarme(int sig)
{
    int erro = errno; // main may be about to read errno
    char linha[64];
    escreve(com_numero(linha, sizeof linha, "O sinal ", sig, " foi recebido: SIGALRM\n"));
    errno = erro;
}

int main()
{
    // Stays installed after it runs; SIGALRM is held while it runs.
    struct sigaction acao = {};
    acao.sa_handler = detecao_alarme;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &acao, nullptr);

    escreve("Gerando o alarme em 5s\n");
    std::uint32_t segundos = alarm(5);
    char linha[64];
    escreve(com_numero(linha, sizeof linha, "Valor retornado pela funcao alarm(): ", segundos, "\n"));
    escreve("Vai entrar num loop infinito (CTRL-C para acabar)\n");
    for (;;) {
        sleep(1); // a caught signal cuts it short, and it is not resumed
        escreve("Estou num loop infinito\n");
        escreve("CTRL-C para me matar\n");
    }
}
