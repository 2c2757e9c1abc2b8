// Prints what it inherited: each open descriptor and what it names
// ("fd N TARGET"), then its blocked and ignored signals as /proc shows them
// ("blocked HEX", "ignored HEX").
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main()
{
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return 1;
    while (const dirent *e = readdir(fds)) {
        char *end = nullptr;
        const long fd = strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == dirfd(fds))
            continue;
        char path[64], target[4096];
        snprintf(path, sizeof path, "/proc/self/fd/%ld", fd);
        const ssize_t n = readlink(path, target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        printf("fd %ld %s\n", fd, target);
    }
    closedir(fds);
    FILE *status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 1;
    for (char line[256]; fgets(line, sizeof line, status) != nullptr;)
        if (strncmp(line, "SigBlk:", 7) == 0)
            printf("blocked %s", line + 8);
        else if (strncmp(line, "SigIgn:", 7) == 0)
            printf("ignored %s", line + 8);
    fclose(status);
    return 0;
}
