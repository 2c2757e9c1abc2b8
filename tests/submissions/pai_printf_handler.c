/* Faulty: printf in the parent's handler, which is installed while the
 * parent still prints with SIGALRM unblocked: the alarm could land inside
 * that puts. */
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
    int pid, pai = getpid();
    puts("O alarme foi disparado. ");
    fflush(stdout);
    pid = fork();
    if (pid == 0) {
        puts("\n\n            Execucao do Filho- vai dormir por 5 segundos");
        fflush(stdout);
        sleep(5);
        if (getppid() == pai)
            kill(pai, SIGALRM);
        puts("            Execucao do Filho- filho vai morrer\n");
        exit(0);
    }
    puts("Pai esperando pelo Sinal de alarme desligar (5s).");
    signal(SIGALRM, alarme);
    puts(" Apos a funcao signal()");
    fflush(stdout);
    pause();
    puts("O sinal de alarme chegou ao Pai .");
    exit(0);
}
