// alarme_rearmado: re-arms a pending alarm, prints what was left of it, and
// ends in an orderly way on Ctrl-C.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

// Both signals this program catches: held while main writes, so a report
// never lands inside a line of main's, and held while either handler runs,
// so one report never lands inside the other.
static void segura(sigset_t *sinais)
{
    sigemptyset(sinais);
    sigaddset(sinais, SIGINT);
    sigaddset(sinais, SIGALRM);
}

// Writes the whole text with both signals held.
static void escreve(const char *texto)
{
    sigset_t sinais;
    sigset_t antes;
    segura(&sinais);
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
    escreve("Vontando para o programa principal\n");
    errno = erro;
}

static void detecao_interrupcao(int sig)
{
    char linha[64];
    escreve(com_numero(linha, sizeof linha, "Recepcao do sinal ", sig, ": SIGINT\n"));
    escreve("Por isto vou morrer!\n");
    // _exit, not exit: exit flushes stdio, which is not legal in a handler.
    // Nothing is buffered: every line went out with its own write.
    _exit(1);
}

int main()
{
    struct sigaction acao = {};
    segura(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    acao.sa_handler = detecao_interrupcao;
    sigaction(SIGINT, &acao, nullptr);
    acao.sa_handler = detecao_alarme;
    sigaction(SIGALRM, &acao, nullptr);

    escreve("Gerando o alarme em 10s\n");
    std::uint32_t segundos = alarm(10);
    char linha[64];
    escreve(com_numero(linha, sizeof linha, "Valor retornado pela funcao alarm(): ", segundos, "\n"));
    escreve("Vou dormir por 3s\n");
    sleep(3); // a caught signal cuts it short, and it is not resumed
    escreve("Se passaram 3s. Agora vou armar um alarme para 5s\n");
    segundos = alarm(5); // what was left of the 10 s, as the alarm clock counts it
    escreve(com_numero(linha, sizeof linha, "Novo valor retornado pela funcao alarm(): ", segundos, "\n"));
    escreve("Vai entrar num loop infinito (CTRL-C para acabar)\n");
    for (;;) {
        sleep(1);
        escreve("Estou num loop infinito\n");
        escreve("CTRL-C para me matar\n");
    }
}
