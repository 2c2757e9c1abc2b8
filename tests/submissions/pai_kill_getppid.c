/* Faulty: the child sends to whatever getppid() names when its 5 seconds are
 * over; once its parent has gone, that is the process that adopted it. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void alarme(int sig)
{
    static const char linha[] = "Alarme foi desligado. \n";
    (void)sig;
    write(STDOUT_FILENO, linha, sizeof linha - 1);
}

int main(void)
{
    int pid;
    puts("O alarme foi disparado. ");
    fflush(stdout);
    pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        puts("\n\n            Execucao do Filho- vai dormir por 5 segundos");
        sleep(5);
        kill(getppid(), SIGALRM);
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
