// Writes 1 MiB to standard error, then one line to standard output: a
// starter that does not read both at once leaves it blocked on the first.
#include <unistd.h>

#include <cerrno>
#include <cstring>

static bool write_all(int fd, const char *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno != EINTR)
            return false;
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
        }
    }
    return true;
}

int main()
{
    static char flood[1 << 20];
    memset(flood, 'e', sizeof flood);
    const char line[] = "after the flood\n";
    if (!write_all(STDERR_FILENO, flood, sizeof flood) || !write_all(STDOUT_FILENO, line, sizeof line - 1))
        return 1;
    return 0;
}
