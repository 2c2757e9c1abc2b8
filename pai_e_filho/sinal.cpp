// pai_e_filho: the child sleeps 5 seconds, then sends SIGALRM to its parent.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// One write per text. Both processes share this output: a text written at
// once is never split by the other's, and no buffer is copied by fork.
static void escreve(const char *texto)
{
    for (size_t falta = strlen(texto); falta > 0;) {
        ssize_t n = write(STDOUT_FILENO, texto, falta);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0) {
            texto += n;
            falta -= static_cast<size_t>(n);
        }
    }
}

static void alarme([[maybe_unused]] int sig)
{
    int erro = errno;
    escreve("Alarme foi desligado. \n");
    errno = erro;
}

int main()
{
    escreve("O alarme foi disparado. \n");
    int pid_pai = getpid(); // taken before the fork: the child cannot race a parent that dies early
    int pid = fork();
    if (pid < 0) {
        fputs("pai_e_filho: nao consegui criar o processo filho\n", stderr);
        return 1; // no child would ever end the wait
    }

    if (pid == 0) {
        escreve("\n\n            Execucao do Filho- vai dormir por 5 segundos\n");
        sleep(5);
        // Adopted by another process: the parent is gone, and whoever
        // getppid names now is not ours to signal.
        if (getppid() == pid_pai)
            kill(pid_pai, SIGALRM);
        escreve("            Execucao do Filho- filho vai morrer\n\n");
        return 0;
    }

    escreve("Pai esperando pelo Sinal de alarme desligar (5s).\n");
    // SIGALRM is held from before the handler is installed until sigsuspend
    // waits for it: one that comes early stays pending instead of being
    // handled before the wait, which would then never end.
    sigset_t so_alarme;
    sigset_t espera;
    sigemptyset(&so_alarme);
    sigaddset(&so_alarme, SIGALRM);
    sigprocmask(SIG_BLOCK, &so_alarme, &espera);
    struct sigaction acao = {};
    acao.sa_handler = alarme;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &acao, nullptr);
    escreve(" Apos a funcao signal()\n");
    sigdelset(&espera, SIGALRM);
    sigsuspend(&espera);
    escreve("O sinal de alarme chegou ao Pai .\n");
    return 0;
}
