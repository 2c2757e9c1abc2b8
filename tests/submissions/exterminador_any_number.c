/* Faulty: kills whatever scanf read, 0 and negative numbers included. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    int pid_vitima = 0;
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    scanf("%d", &pid_vitima);
    printf("\n Vou matar o processo %d \n", pid_vitima);
    kill(pid_vitima, SIGKILL);
    puts("\nAgora posso morrer");
    exit(0);
}
