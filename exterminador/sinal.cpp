// exterminador: asks for a process number and sends that process SIGKILL.
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <unistd.h>

// getchar that remembers the last character it read.
static int le_caractere(int *ultimo)
{
    int c = getchar();
    if (c != EOF)
        *ultimo = c;
    return c;
}

// Reads a number in base ten as scanf("%d") does: white space, an optional
// sign and digits; the first other character is left unread. Unlike scanf it
// refuses a number beyond the range of an int instead of wrapping it (glibc
// turns 4294967297 into 1, and SIGKILL to process 1 must never come of a
// typo). Returns 1 with the number, 0 when there is none, -1 when out of range.
// ultimo gets the last character read, EOF when none was.
static int le_numero(int *numero, int *ultimo)
{
    int c;
    do
        c = le_caractere(ultimo);
    while (c != EOF && isspace(c));
    const bool negativo = c == '-';
    if (c == '-' || c == '+')
        c = le_caractere(ultimo);
    if (c == EOF || !isdigit(c))
        return 0;
    const long long limite = negativo ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long valor = 0;
    bool fora = false;
    for (; c != EOF && isdigit(c); c = le_caractere(ultimo))
        if (!fora && (valor = valor * 10 + (c - '0')) > limite)
            fora = true;
    if (c != EOF)
        ungetc(c, stdin);
    if (fora)
        return -1;
    *numero = static_cast<int>(negativo ? -valor : valor);
    return 1;
}

// Refuses the input with one line on stderr. On a terminal, input ended by
// Ctrl-D leaves the cursor after the prompt or what was typed: the line then
// starts on a line of its own.
static int recusa(const char *motivo, int ultimo)
{
    if (feof(stdin) && ultimo != '\n' && isatty(STDERR_FILENO))
        fputc('\n', stderr);
    fputs(motivo, stderr);
    return 1;
}

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // each line out at once, even on a pipe
    puts("Eu sou um programa matador de programa ");
    printf("Digite o pid do processo que deve morrer: ");
    fflush(stdout); // the prompt has no newline: show it before waiting

    int pid_vitima = 0;
    int ultimo = EOF;
    int lido = le_numero(&pid_vitima, &ultimo);
    if (lido == 0)
        return recusa("exterminador: nenhum numero de processo foi digitado\n", ultimo);
    if (lido < 0)
        return recusa("exterminador: numero de processo fora dos limites\n", ultimo);
    // kill takes zero or a negative number as a whole group of processes,
    // or as every process we may signal: only one process may die here.
    if (pid_vitima <= 0)
        return recusa("exterminador: o numero do processo deve ser maior que zero\n", ultimo);

    printf("\n Vou matar o processo %d \n", pid_vitima);
    if (kill(pid_vitima, SIGKILL) != 0) {
        const char *motivo = errno == ESRCH   ? "nenhum processo tem o numero"
                             : errno == EPERM ? "sem permissao para matar o processo"
                                              : "nao consegui matar o processo";
        fprintf(stderr, "exterminador: %s %d\n", motivo, pid_vitima);
        puts("\nAgora posso morrer");
        return 1;
    }
    puts("\nAgora posso morrer");
    return 0;
}
