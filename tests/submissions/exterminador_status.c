/* Faulty: ends with status 1 after a kill that succeeded. */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

/* Reads a process number, announces it and sends that process SIGKILL. */
int main(void)
{
    long pid_vitima = 0;
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    /* The bounds keep out 0 and negative numbers, which kill takes as process groups. */
    if (scanf("%ld", &pid_vitima) != 1 || pid_vitima <= 0 || pid_vitima > INT_MAX)
        exit(1);
    printf("\n Vou matar o processo %ld \n", pid_vitima);
    kill((pid_t)pid_vitima, SIGKILL);
    puts("\nAgora posso morrer");
    exit(1);
}
