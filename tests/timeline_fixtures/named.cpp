// A C++ handler in a namespace, its name mangled in the file.
#include <csignal>
#include <unistd.h>

namespace lesson {

void caught(int)
{
    if (write(1, "caught\n", 7) < 0)
        _exit(1);
}

void caught(int, int) {}   // an overload: the same name without its parameters

}  // namespace lesson

int main()
{
    std::signal(SIGUSR1, lesson::caught);
    std::raise(SIGUSR1);
    usleep(200000);   // long enough to be read while it runs
    return 0;
}
