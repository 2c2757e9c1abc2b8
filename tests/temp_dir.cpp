#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace {

// The folders alive now, for a handler to remove: it may not allocate, so
// the paths are copied into fixed slots, each marked in use once written.
constexpr int kSlots = 16;
char paths[kSlots][PATH_MAX];
volatile sig_atomic_t in_use[kSlots];

// Empties the folder open as `dir` and closes it, with calls safe in a
// signal handler (no opendir: it allocates).
void empty(int dir, int depth)
{
    alignas(dirent64) char buffer[4096];
    for (long n; (n = getdents64(dir, buffer, sizeof buffer)) > 0;)
        for (long at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer + at);
            at += d->d_reclen;
            if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
                continue;
            if (unlinkat(dir, d->d_name, 0) == 0 || errno != EISDIR || depth > 32)
                continue;
            const int sub = openat(dir, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                empty(sub, depth + 1);
            unlinkat(dir, d->d_name, AT_REMOVEDIR);
        }
    close(dir);
}

// A program still writing there (a browser not yet dead) may refill it:
// a few tries, 20 ms apart.
void remove_tree(const char *path)
{
    for (int tries = 0; tries < 5; ++tries) {
        const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            return;
        empty(dir, 0);
        if (rmdir(path) == 0 || errno == ENOENT)
            return;
        const timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
}

// The parent named in /proc/PID/stat ("PID (NAME) S PPID ..."), or -1.
long parent_of(int proc, const char *pid)
{
    const int fd = openat(proc, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int stat = openat(fd, "stat", O_RDONLY | O_CLOEXEC);
    close(fd);
    if (stat < 0)
        return -1;
    char text[512];
    const ssize_t n = read(stat, text, sizeof text - 1);
    close(stat);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *p = strrchr(text, ')');
    if (p == nullptr || strlen(p) < 4)
        return -1;
    long ppid = 0;
    for (p += 4; *p >= '0' && *p <= '9'; ++p)
        ppid = ppid * 10 + (*p - '0');
    return ppid;
}

// Each program the test started (a browser still writing its profile into
// the folder) is killed, with its process group, and reaped before the
// folder goes: nothing is left to make it anew.
void kill_children()
{
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    alignas(dirent64) char buffer[4096];
    for (long n; (n = getdents64(proc, buffer, sizeof buffer)) > 0;)
        for (long at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer + at);
            at += d->d_reclen;
            if (d->d_name[0] < '1' || d->d_name[0] > '9' || parent_of(proc, d->d_name) != getpid())
                continue;
            pid_t pid = 0;
            for (const char *c = d->d_name; *c != '\0'; ++c)
                pid = pid * 10 + (*c - '0');
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    close(proc);
}

void on_end(int sig)
{
    const int saved = errno;
    bool any = false;
    for (int i = 0; i < kSlots; ++i)
        any = any || in_use[i] != 0;
    if (any)
        kill_children();
    for (int i = 0; i < kSlots; ++i)
        if (in_use[i] != 0)
            remove_tree(paths[i]);
    errno = saved;
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_once()
{
    static const bool installed = [] {
        struct sigaction a {};
        a.sa_handler = on_end;
        sigemptyset(&a.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&a.sa_mask, sig);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaction(sig, &a, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace

TempDir::TempDir(const std::string &prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (pattern.size() >= PATH_MAX)
        throw std::runtime_error("temporary folder's path too long: " + pattern);
    install_once();
    // Held while the folder is made and noted, so that none is made unnoted.
    sigset_t ends, old;
    sigemptyset(&ends);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&ends, sig);
    sigprocmask(SIG_BLOCK, &ends, &old);
    const bool made = mkdtemp(pattern.data()) != nullptr;
    const int error = errno;
    for (int i = 0; made && i < kSlots && slot_ < 0; ++i)
        if (in_use[i] == 0) {
            memcpy(paths[i], pattern.c_str(), pattern.size() + 1);
            in_use[i] = 1;
            slot_ = i;
        }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!made)
        throw std::system_error(error, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (slot_ >= 0)
        in_use[slot_] = 0;
}
