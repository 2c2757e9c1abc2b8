// Correct, in another style: C++ iostream in main, the report made by hand
// and written with write(2) in the handler.
#include <csignal>
#include <iostream>
#include <unistd.h>

static void detecao_alarme(int sig)
{
    char linha[64] = "O sinal ";
    std::size_t n = 8;
    char digitos[12];
    int k = 0;
    for (int v = sig; v > 0 || k == 0; v /= 10)
        digitos[k++] = static_cast<char>('0' + v % 10);
    while (k > 0)
        linha[n++] = digitos[--k];
    for (const char *c = " foi recebido: SIGALRM\n"; *c != '\0'; ++c)
        linha[n++] = *c;
    if (write(STDOUT_FILENO, linha, n) < 0)
        _exit(1);
}

int main()
{
    std::signal(SIGALRM, detecao_alarme);
    std::cout << "Gerando o alarme em 5s" << std::endl;
    unsigned segundos = alarm(5);
    std::cout << "Valor retornado pela funcao alarm(): " << segundos << std::endl;
    std::cout << "Vai entrar num loop infinito (CTRL-C para acabar)" << std::endl;
    for (;;) {
        sleep(1);
        std::cout << "Estou num loop infinito" << std::endl;
        std::cout << "CTRL-C para me matar" << std::endl;
    }
}
