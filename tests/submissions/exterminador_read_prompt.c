/* Faulty: the prompt has no newline and stays in stdio's buffer, since the
 * number is read with read(2), past stdio. */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    char linha[64];
    ssize_t n;
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    n = read(STDIN_FILENO, linha, sizeof linha - 1);
    linha[n > 0 ? n : 0] = '\0';
    long pid_vitima = strtol(linha, NULL, 10);
    if (pid_vitima <= 0 || pid_vitima > INT_MAX)
        exit(1);
    printf("\n Vou matar o processo %ld \n", pid_vitima);
    kill((pid_t)pid_vitima, SIGKILL);
    puts("\nAgora posso morrer");
    exit(0);
}
