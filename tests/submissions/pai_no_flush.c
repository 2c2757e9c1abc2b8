/* Correct, in another style: nothing flushed before the fork, so on a pipe
 * the child takes a copy of the first line along in its buffer and both
 * processes write it; sigaction, and the handler's line by write(2), which
 * there comes out ahead of every line still held in the parent's buffer. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void alarme(int sig)
{
    static const char linha[] = "Alarme foi desligado. \n";
    (void)sig;
    if (write(STDOUT_FILENO, linha, sizeof linha - 1) < 0)
        _exit(2);
}

static void filho(pid_t pai)
{
    printf("\n\n            Execucao do Filho- vai dormir por 5 segundos\n");
    sleep(5);
    if (getppid() == pai)
        kill(pai, SIGALRM);
    printf("            Execucao do Filho- filho vai morrer\n\n");
    exit(0);
}

int main(void)
{
    struct sigaction sa;
    pid_t pai = getpid(), pid;
    printf("O alarme foi disparado. \n");
    pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0)
        filho(pai);
    printf("Pai esperando pelo Sinal de alarme desligar (5s).\n");
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = alarme;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, NULL);
    printf(" Apos a funcao signal()\n");
    pause();
    printf("O sinal de alarme chegou ao Pai .\n");
    exit(0);
}
