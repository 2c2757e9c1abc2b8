// Preloaded into a program under test: records every kill(2) it makes and
// forwards only to the processes the test allows (and to the caller itself),
// so that a wrong parse can never signal anything else on this machine.
//   KILL_GUARD_LOG    file that gets "loaded" at start, then "kill PID SIG"
//   KILL_GUARD_ALLOW  comma-separated process numbers that may be signalled
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void record(const char *text)
{
    const char *path = getenv("KILL_GUARD_LOG");
    if (path == nullptr)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
}

bool allowed(pid_t pid)
{
    if (pid == getpid())
        return true;
    const char *list = getenv("KILL_GUARD_ALLOW");
    while (list != nullptr && *list != '\0') {
        char *end = nullptr;
        long n = strtol(list, &end, 10);
        if (end == list)
            break;
        if (n > 0 && n == pid)
            return true;
        list = *end == ',' ? end + 1 : end;
    }
    return false;
}

__attribute__((constructor)) void loaded() { record("loaded\n"); }

}  // namespace

extern "C" int kill(pid_t pid, int sig)
{
    char line[64];
    snprintf(line, sizeof line, "kill %d %d\n", static_cast<int>(pid), sig);
    record(line);
    if (!allowed(pid)) {
        errno = ESRCH;
        return -1;
    }
    return static_cast<int>(syscall(SYS_kill, pid, sig));
}
