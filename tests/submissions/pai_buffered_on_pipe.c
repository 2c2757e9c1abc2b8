/* Correct, in another style: puts in main and stdio's own buffering (full
 * on a pipe), the first line flushed before the fork; the handler writes
 * its line with write(2). On a pipe the parent's lines wait in its buffer
 * until exit, so the handler's line comes out ahead of them there. */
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
        puts("\n\n            Execucao do Filho- vai dormir por 5 segundos");
        sleep(5);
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
