// Preloaded into a program under test: just before the program first writes
// a text that begins with $WRITE_GATE_TEXT to standard output, fills that
// pipe to the brim, so that the write blocks at that very point, and reports
// "gate" on the runner's report descriptor. The test acts while the program
// is stuck there, and lets it go on by reading the pipe.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

ssize_t real_write(int fd, const void *buf, size_t n)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const void *, size_t)>(dlsym(RTLD_NEXT, "write"));
    return real(fd, buf, n);
}

int report_fd = -1;
const char *gate = nullptr;   // taken at load

void say(const char *text)
{
    if (report_fd >= 0) {
        ssize_t ignored = real_write(report_fd, text, strlen(text));
        (void)ignored;
    }
}

__attribute__((constructor)) void loaded()
{
    if (const char *fd = getenv("RUNNER_REPORT_FD"))
        report_fd = atoi(fd);
    gate = getenv("WRITE_GATE_TEXT");
    say("loaded write_gate\n");
}

// Through a description of its own, so that the program's stays blocking.
void fill_stdout()
{
    const int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    static char dots[4096];
    memset(dots, '.', sizeof dots);
    while (real_write(fd, dots, sizeof dots) > 0) {
    }
    while (real_write(fd, dots, 1) > 0) {
    }
    close(fd);
}

}  // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
    if (fd == STDOUT_FILENO && gate != nullptr && n >= strlen(gate) && memcmp(buf, gate, strlen(gate)) == 0) {
        gate = nullptr;
        fill_stdout();
        say("gate\n");
    }
    return real_write(fd, buf, n);
}
