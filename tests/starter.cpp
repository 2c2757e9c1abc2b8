// A starter of its own for a program, through the runner, that a test can
// kill or tell to stop:
//   starter pipes|terminal PROGRAM [ARGUMENT...]
// starts PROGRAM, prints "started PID", and once its own standard input
// ends, stops it (the runner's destructor) and prints "stopped".
#include "runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3 || (strcmp(argv[1], "pipes") != 0 && strcmp(argv[1], "terminal") != 0)) {
        fprintf(stderr, "usage: starter pipes|terminal PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    runner::Options o;
    o.terminal = strcmp(argv[1], "terminal") == 0;
    o.standard_preload = false;
    try {
        auto program = std::make_unique<runner::Program>(std::vector<std::string>(argv + 2, argv + argc), o);
        printf("started %d\n", static_cast<int>(program->pid()));
        fflush(stdout);
        char buf[256];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        program.reset();
        printf("stopped\n");
        return 0;
    } catch (const std::exception &e) {
        fprintf(stderr, "starter: %s\n", e.what());
        return 1;
    }
}
