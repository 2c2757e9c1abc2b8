// Isolation: a PID namespace of the work's own where one can be made, and
// the killing of what is left below a process, by pidfds checked against the
// process tree so that no recycled number is ever hit.
#include "runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

namespace runner {

namespace {

constexpr int kNoNamespace = 125;   // the namespace's process could not set it up

volatile sig_atomic_t forward_to = 0;

void forward(int sig)
{
    if (forward_to > 0)
        kill(static_cast<pid_t>(forward_to), sig);
}

// Waits for `child`, passing on the signals `forwarded` meanwhile.
End wait_forwarding(pid_t child, const std::vector<int> &forwarded)
{
    forward_to = child;
    std::vector<struct sigaction> old(forwarded.size());
    struct sigaction sa {};
    sa.sa_handler = forward;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < forwarded.size(); ++i)
        sigaction(forwarded[i], &sa, &old[i]);
    int w = 0;
    pid_t r = 0;
    while ((r = waitpid(child, &w, 0)) < 0 && errno == EINTR) {
    }
    forward_to = 0;
    for (size_t i = 0; i < forwarded.size(); ++i)
        sigaction(forwarded[i], &old[i], nullptr);
    if (r != child)
        return killed_by(SIGKILL);
    if (WIFSIGNALED(w))
        return killed_by(WTERMSIG(w));
    const int code = WEXITSTATUS(w);
    return code > 128 && code < 128 + NSIG ? killed_by(code - 128) : exited(code);
}

bool write_file(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

// A user namespace where the caller keeps its own ids (and gains the right
// to make the others): for a user who is not root.
bool own_user_namespace()
{
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    return unshare(CLONE_NEWUSER) == 0 && write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/uid_map", uid + " " + uid + " 1\n") &&
           write_file("/proc/self/gid_map", gid + " " + gid + " 1\n");
}

// A /proc of the namespace's own, in a mount namespace that shows it to no one else.
bool own_proc()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

void say(int fd, char c)
{
    while (write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

// Dies with its parent; false when the parent is gone already.
bool tied_to(pid_t parent)
{
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

[[noreturn]] void finish(const std::function<int(bool)> &work, bool own)
{
    int code = 1;
    try {
        code = work(own);
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
    }
    std::cout.flush();
    std::cerr.flush();
    fflush(nullptr);
    _exit(code);
}

// The middle process: makes the namespace and its first process, which
// does the work; says 'n' once it is made, 'p' when none could be.
[[noreturn]] void make_namespace(const std::function<int(bool)> &work, const std::vector<int> &forwarded,
                                 int report)
{
    if ((geteuid() != 0 && !own_user_namespace()) || unshare(CLONE_NEWPID) != 0) {
        say(report, 'p');
        _exit(kNoNamespace);
    }
    int alive[2];   // its end, at the middle's end: the first process knows it is alone
    if (pipe2(alive, O_CLOEXEC) != 0) {
        say(report, 'p');
        _exit(kNoNamespace);
    }
    const pid_t first = fork();
    if (first == 0) {
        close(alive[1]);
        pollfd gone{alive[0], POLLIN, 0};
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || poll(&gone, 1, 0) != 0)
            _exit(kNoNamespace);
        close(alive[0]);
        if (!own_proc()) {
            say(report, 'p');
            _exit(kNoNamespace);
        }
        say(report, 'n');
        close(report);
        finish(work, true);
    }
    close(report);
    if (first < 0)
        _exit(kNoNamespace);
    const End e = wait_forwarding(first, forwarded);
    if (e.signal != 0) {
        signal(e.signal, SIG_DFL);
        kill(getpid(), e.signal);
    }
    _exit(e.signal != 0 ? 128 + e.signal : e.status);
}

}  // namespace

End isolated(const std::function<int(bool own_namespace)> &work, const std::vector<int> &forwarded)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    const pid_t caller = getpid();
    const pid_t middle = fork();
    if (middle < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (middle == 0) {
        close(report[0]);
        if (!tied_to(caller))
            _exit(kNoNamespace);
        make_namespace(work, forwarded, report[1]);
    }
    close(report[1]);
    char said = 0;
    while (read(report[0], &said, 1) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (said == 'n')
        return wait_forwarding(middle, forwarded);
    waitpid(middle, nullptr, 0);
    const pid_t plain = fork();
    if (plain < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (plain == 0) {
        if (!tied_to(caller) || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            _exit(kNoNamespace);
        finish(work, false);
    }
    return wait_forwarding(plain, forwarded);
}

namespace {

struct Stat {
    pid_t parent = 0;
    char state = '?';
};

// Every process's parent and state, from /proc.
std::map<pid_t, Stat> processes()
{
    std::map<pid_t, Stat> all;
    DIR *d = opendir("/proc");
    while (const dirent *e = d != nullptr ? readdir(d) : nullptr) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(f, line);
        const size_t name_end = line.rfind(')');   // the name may hold blanks and parentheses
        if (name_end == std::string::npos || name_end + 4 > line.size())
            continue;
        Stat s;
        s.state = line[name_end + 2];
        s.parent = static_cast<pid_t>(std::strtol(line.c_str() + name_end + 4, nullptr, 10));
        all[static_cast<pid_t>(pid)] = s;
    }
    if (d != nullptr)
        closedir(d);
    return all;
}

bool below(pid_t pid, pid_t me, const std::map<pid_t, Stat> &all)
{
    for (int depth = 0; depth < 4096 && pid > 0 && pid != me; ++depth) {
        const auto p = all.find(pid);
        if (p == all.end())
            return false;
        pid = p->second.parent;
    }
    return pid == me && me > 0;
}

}  // namespace

bool kill_if_below(pid_t pid)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    const bool ours = pid != getpid() && below(pid, getpid(), processes());
    const bool sent = ours && syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    close(fd);
    return sent;
}

// Dead ones (zombies) are left for their parents, the runner's own among
// them, to reap: a number is freed by whoever owns it, never here.
std::vector<pid_t> kill_below(double timeout)
{
    for (const double until = now() + timeout;; usleep(2000)) {
        std::vector<pid_t> left;
        const auto all = processes();
        for (const auto &[pid, s] : all)
            if (s.state != 'Z' && s.state != 'X' && pid != getpid() && below(pid, getpid(), all))
                left.push_back(pid);
        if (left.empty() || now() >= until)
            return left;
        for (pid_t pid : left)
            kill_if_below(pid);
    }
}

}  // namespace runner
