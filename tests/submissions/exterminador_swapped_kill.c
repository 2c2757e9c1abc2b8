/* Faulty: kill's arguments swapped, so signal 1 goes to process 9. */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

/* Asks for a number and goes on to announce it only when it lies within 1 to INT_MAX. */
int main(void)
{
    long pid_vitima = 0;
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    /* Without a number scanf returns 0 or EOF, and the program stops here. */
    if (scanf("%ld", &pid_vitima) != 1 || pid_vitima <= 0 || pid_vitima > INT_MAX)
        exit(1);
    printf("\n Vou matar o processo %ld \n", pid_vitima);
    kill(SIGKILL, (pid_t)pid_vitima);
    puts("\nAgora posso morrer");
    exit(0);
}
