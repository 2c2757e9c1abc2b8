/* Correct, in another style: printf everywhere, flushed before the fork;
 * the parent holds SIGALRM from before its handler is in until sigsuspend,
 * so its handler's printf never lands inside another. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void alarme(int sig)
{
    (void)sig;
    printf("Alarme foi desligado. \n");
}

int main(void)
{
    sigset_t alarme_so, antes;
    int pid, pai;
    puts("O alarme foi disparado. ");
    fflush(stdout);
    sigemptyset(&alarme_so);
    sigaddset(&alarme_so, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarme_so, &antes);
    pai = getpid();
    pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &antes, NULL);
        puts("\n\n            Execucao do Filho- vai dormir por 5 segundos");
        fflush(stdout);
        sleep(5);
        if (getppid() == pai)
            kill(pai, SIGALRM);
        puts("            Execucao do Filho- filho vai morrer\n");
        exit(0);
    }
    puts("Pai esperando pelo Sinal de alarme desligar (5s).");
    fflush(stdout);
    signal(SIGALRM, alarme);
    puts(" Apos a funcao signal()");
    fflush(stdout);
    sigsuspend(&antes);
    puts("O sinal de alarme chegou ao Pai .");
    exit(0);
}
