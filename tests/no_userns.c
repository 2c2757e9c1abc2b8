/* Runs a command in a user namespace of its own in which no further user
 * namespace may be made (max_user_namespaces 0), as on a machine that
 * refuses them: bubblewrap then cannot make its sandbox. Written in C, as
 * the fixtures are: it only replaces itself with the command. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

static int put(const char *file, const char *text)
{
    FILE *f = fopen(file, "w");
    int ok = f != NULL && fputs(text, f) >= 0;
    return f != NULL && fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    char uid[64], gid[64];
    snprintf(uid, sizeof uid, "%u %u 1", (unsigned)getuid(), (unsigned)getuid());
    snprintf(gid, sizeof gid, "%u %u 1", (unsigned)getgid(), (unsigned)getgid());
    if (argc < 2 || unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", uid) || !put("/proc/self/gid_map", gid) ||
        !put("/proc/sys/user/max_user_namespaces", "0")) {
        perror("no_userns");
        return 125;
    }
    execvp(argv[1], argv + 1);
    perror("no_userns: exec");
    return 127;
}
