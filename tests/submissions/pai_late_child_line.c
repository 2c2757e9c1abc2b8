/* Faulty: the child tells it will sleep 5 seconds two seconds into them;
 * the same lines, in the same order, on time at the end. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void alarme(int sig)
{
    (void)sig;
    write(1, "Alarme foi desligado. \n", 23);
}

int main(void)
{
    int pid, pai;
    puts("O alarme foi disparado. ");
    fflush(stdout);
    pai = getpid();
    pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        sleep(2);
        puts("\n\n            Execucao do Filho- vai dormir por 5 segundos");
        sleep(3);
        if (getppid() == pai)
            kill(pai, SIGALRM);
        puts("            Execucao do Filho- filho vai morrer\n");
        exit(0);
    }
    puts("Pai esperando pelo Sinal de alarme desligar (5s).");
    signal(SIGALRM, alarme);
    puts(" Apos a funcao signal()");
    pause();
    puts("O sinal de alarme chegou ao Pai .");
    exit(0);
}
