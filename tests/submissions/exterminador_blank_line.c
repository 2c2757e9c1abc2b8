/* Faulty: the empty line before the last line printed with the
 * announcement. The same bytes on a normal run; not when the program kills
 * itself, where the last line never comes. */
#include <ctype.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

/* 1 and the number in *lido, or 0 when there is none that fits. */
static int le_pid(int *lido)
{
    long long valor = 0;
    int c, sinal = 1, digitos = 0;
    do
        c = getchar();
    while (c != EOF && isspace(c));
    if (c == '+' || c == '-') {
        sinal = c == '-' ? -1 : 1;
        c = getchar();
    }
    for (; c != EOF && isdigit(c); c = getchar(), ++digitos)
        if (valor <= (long long)INT_MAX + 1)
            valor = valor * 10 + (c - '0');
    valor *= sinal;
    if (digitos == 0 || valor > INT_MAX || valor < INT_MIN)
        return 0;
    *lido = (int)valor;
    return 1;
}

int main(void)
{
    int pid_vitima = 0;
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    fflush(stdout);
    if (!le_pid(&pid_vitima) || pid_vitima <= 0)
        return 1;
    printf("\n Vou matar o processo %d \n\n", pid_vitima);
    fflush(stdout);
    kill(pid_vitima, SIGKILL);
    puts("Agora posso morrer");
    exit(0);
}
