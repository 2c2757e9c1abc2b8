// Preloaded into a program under test: reports every kill(2) it makes and
// forwards only to the processes the test allows (and to the caller itself),
// so that a wrong parse can never signal anything else on this machine.
//   RUNNER_REPORT_FD  gets "loaded kill_guard" at start, then "kill PID SIG"
//   KILL_GUARD_ALLOW  comma-separated process numbers that may be signalled
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int report_fd = -1;

void record(const char *text)
{
    if (report_fd < 0)
        return;
    ssize_t ignored = write(report_fd, text, strlen(text));
    (void)ignored;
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

// The runner's number for the report pipe, whatever it chose, or none.
int report_descriptor()
{
    const char *text = getenv("RUNNER_REPORT_FD");
    char *end = nullptr;
    errno = 0;
    const long fd = text != nullptr ? strtol(text, &end, 10) : -1;
    return text != nullptr && end != text && *end == '\0' && errno == 0 && fd >= 0 && fd <= INT_MAX
               ? static_cast<int>(fd)
               : -1;
}

__attribute__((constructor)) void loaded()
{
    report_fd = report_descriptor();
    record("loaded kill_guard\n");
}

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
