// Faulty: the alarm armed for 4 seconds, not 5; the rest as it should be.
#include <csignal>
#include <cstdio>
#include <unistd.h>

// Arms one alarm, then prints two lines a second; the handler reports the signal and returns to
// the loop.
static void detecao_alarme(int sig)
{
    char line[] = "O sinal 14 foi recebido: SIGALRM\n";
    // For 14, sig / 10 gives '1' and sig % 10 gives '4', put at indexes 8 and 9.
    line[8] = static_cast<char>('0' + sig / 10);
    line[9] = static_cast<char>('0' + sig % 10);
    if (write(1, line, sizeof line - 1) < 0)
        _exit(1);
}

int main()
{
    signal(SIGALRM, detecao_alarme);
    puts("Gerando o alarme em 5s");
    unsigned segundos = alarm(4);
    printf("Valor retornado pela funcao alarm(): %u\n", segundos);
    puts("Vai entrar num loop infinito (CTRL-C para acabar)");
    for (;;) {
        sleep(1);
        puts("Estou num loop infinito");
        puts("CTRL-C para me matar");
    }
}
