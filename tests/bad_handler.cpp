// A program whose SIGUSR1 handler calls what $BAD_HANDLER names, so that the
// tests can prove the handler checker sees it.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char *what = "";

static void handler(int sig)
{
    if (strcmp(what, "printf") == 0)
        printf("sinal %d\n", sig);
    else if (strcmp(what, "exit") == 0)
        exit(3);
    else if (strcmp(what, "new") == 0)
        delete new std::string(64, 'x');
    else if (strcmp(what, "snprintf") == 0) {
        char line[32];
        snprintf(line, sizeof line, "sinal %d\n", sig);
        ssize_t ignored = write(STDOUT_FILENO, line, strlen(line));
        (void)ignored;
    } else {
        ssize_t ignored = write(STDOUT_FILENO, "write\n", 6);
        (void)ignored;
    }
}

int main()
{
    if (const char *w = getenv("BAD_HANDLER"))
        what = w;
    signal(SIGUSR1, handler);
    raise(SIGUSR1);
    fflush(stdout);
    return 0;
}
