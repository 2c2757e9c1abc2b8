// runner-init: the first process of a sandbox the runner starts, and its
// job's shell. bubblewrap runs it with what the runner handed over (see
// sandbox.cpp); it is no program to run by hand.
#include "setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

int main(int argc, char **argv)
{
    runner::Program::Setup s;
    if (!runner::decode_init(argc, argv, environ, s)) {
        fprintf(stderr, "runner-init: started by the runner only, inside its sandbox\n");
        return 2;
    }
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        perror("runner-init: pipe");
        return 1;
    }
    s.go_read = go[0];
    s.go_write = go[1];
    s.run_init();
}
