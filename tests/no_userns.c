/* Runs a command in a user namespace of its own in which no further user
 * namespace may be made (max_user_namespaces 0), as on a machine that
 * refuses them: bubblewrap then cannot make its sandbox. Root maps every id
 * there, from outside, so that it is still root and may still drop to
 * nobody; anyone else maps only their own. Written in C, as the fixtures
 * are; its child is the command, tied to it, and it ends as the command
 * does. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static int put(const char *file, const char *text)
{
    FILE *f = fopen(file, "w");
    int ok = f != NULL && fputs(text, f) >= 0;
    return f != NULL && fclose(f) == 0 && ok;
}

static int map(pid_t pid, int root)
{
    char file[64], ids[64];
    snprintf(ids, sizeof ids, root ? "0 0 65536" : "%u %u 1", (unsigned)getuid(), (unsigned)getuid());
    snprintf(file, sizeof file, "/proc/%d/uid_map", (int)pid);
    if (!put(file, ids))
        return 0;
    snprintf(file, sizeof file, "/proc/%d/setgroups", (int)pid);
    if (!root && !put(file, "deny"))
        return 0;
    snprintf(ids, sizeof ids, root ? "0 0 65536" : "%u %u 1", (unsigned)getgid(), (unsigned)getgid());
    snprintf(file, sizeof file, "/proc/%d/gid_map", (int)pid);
    return put(file, ids);
}

int main(int argc, char **argv)
{
    int ready[2], mapped[2], status = 0;
    char c = 0;
    const pid_t parent = getpid();
    if (argc < 2 || pipe(ready) != 0 || pipe(mapped) != 0)
        return 125;
    const pid_t child = fork();
    if (child < 0)
        return 125;
    if (child == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || unshare(CLONE_NEWUSER) != 0 ||
            write(ready[1], "u", 1) != 1 || read(mapped[0], &c, 1) != 1 ||
            !put("/proc/sys/user/max_user_namespaces", "0")) {
            perror("no_userns");
            _exit(125);
        }
        execvp(argv[1], argv + 1);
        perror("no_userns: exec");
        _exit(127);
    }
    if (read(ready[0], &c, 1) != 1 || !map(child, getuid() == 0) || write(mapped[1], "m", 1) != 1) {
        perror("no_userns: the namespace's ids");
        kill(child, SIGKILL);
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
