// exterminador: asks for a process number and sends that process SIGKILL.
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <unistd.h>

// Reads a number in base ten as scanf("%d") does: white space, an optional
// sign and digits; the first other character is left unread. Unlike scanf it
// refuses a number that does not fit in an int instead of wrapping it (glibc
// turns 4294967297 into 1, and SIGKILL to process 1 must never come of a
// typo). Returns 1 with the number, 0 when there is none, -1 when too large.
static int le_numero(int *numero)
{
    int c;
    do
        c = getchar();
    while (c != EOF && isspace(c));
    const bool negativo = c == '-';
    if (c == '-' || c == '+')
        c = getchar();
    if (c == EOF || !isdigit(c))
        return 0;
    long long valor = 0;
    bool grande = false;
    for (; c != EOF && isdigit(c); c = getchar())
        if (!grande && (valor = valor * 10 + (c - '0')) > INT_MAX)
            grande = true;
    if (c != EOF)
        ungetc(c, stdin);
    if (grande)
        return -1;
    *numero = negativo ? -static_cast<int>(valor) : static_cast<int>(valor);
    return 1;
}

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // each line out at once, even on a pipe
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    fflush(stdout); // the prompt has no newline: show it before waiting

    int pid_vitima = 0;
    int lido = le_numero(&pid_vitima);
    if (lido == 0) {
        fputs("exterminador: nenhum numero de processo foi digitado\n", stderr);
        return 1;
    }
    if (lido < 0) {
        fputs("exterminador: numero de processo grande demais\n", stderr);
        return 1;
    }
    // kill takes zero or a negative number as a whole group of processes,
    // or as every process we may signal: only one process may die here.
    if (pid_vitima <= 0) {
        fputs("exterminador: o numero do processo deve ser maior que zero\n", stderr);
        return 1;
    }

    printf("\n Vou matar o processo %d \n", pid_vitima);
    if (kill(pid_vitima, SIGKILL) != 0) {
        fprintf(stderr, "exterminador: %s %d\n",
                errno == ESRCH ? "nenhum processo tem o numero" : errno == EPERM ? "sem permissao para matar o processo" : "nao consegui matar o processo",
                pid_vitima);
        puts("\nAgora posso morrer");
        return 1;
    }
    puts("\nAgora posso morrer");
    return 0;
}
