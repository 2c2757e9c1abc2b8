// Starting a program: its command line and environment, then the pipes or
// the terminal, then, in the child, the signal state it inherits.
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace runner {

std::vector<Preload> standard_preload;

namespace {

// Where the child finds what it is handed: the report pipe, strace's pipe,
// and the libraries to preload, one descriptor each from kFirstLibrary up.
constexpr int kReportFd = 99;
constexpr int kTraceFd = 98;
constexpr int kFirstLibrary = 80;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + strerror(errno));
}

void make_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
}

std::string on_path(const std::string &command)
{
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        size_t colon = dirs.find(':', from);
        if (colon == std::string::npos)
            colon = dirs.size();
        const std::string dir = colon > from ? dirs.substr(from, colon - from) : ".";
        const std::string candidate = dir + "/" + command;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = colon + 1;
    }
    return "";
}

// A program of ours by name, a path, or a command on $PATH.
std::string resolve(const std::string &word)
{
    if (word.find('/') != std::string::npos)
        return word;
    if (const std::string ours = program_path(word); access(ours.c_str(), X_OK) == 0)
        return ours;
    if (const std::string found = on_path(word); !found.empty())
        return found;
    throw std::runtime_error(word + ": no such program here, nor on $PATH");
}

// The descriptor `from` as `to` in the child, open across exec.
void hand_over(int from, int to)
{
    if (from == to)
        fcntl(to, F_SETFD, 0);
    else
        dup2(from, to);
}

// In the child: the caller must still be there once we are tied to it, or
// it died before it could take us with it.
void die_with(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(125);
}

}  // namespace

struct Program::Setup {
    Options o;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<int> libraries;   // open, close-on-exec, in the caller
    int err[2] = {-1, -1};
    int report[2] = {-1, -1};
    int trace[2] = {-1, -1};
    pid_t caller = getpid();

    // In the forked child, as the last thing before exec: a clean signal
    // state, the dispositions and alarm asked to be inherited, the user, the
    // descriptors handed over, and the tie to the parent.
    [[noreturn]] void exec(pid_t parent) const
    {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            signal(s, SIG_DFL);
        for (int s : o.ignored)
            signal(s, SIG_IGN);
        if (o.uid >= 0 && (setgid(static_cast<gid_t>(o.uid)) != 0 || setuid(static_cast<uid_t>(o.uid)) != 0))
            _exit(126);
        die_with(parent);   // after setuid, which clears the tie
        if (report[1] >= 0)
            hand_over(report[1], kReportFd);
        if (trace[1] >= 0)
            hand_over(trace[1], kTraceFd);
        for (size_t i = 0; i < libraries.size(); ++i)
            hand_over(libraries[i], kFirstLibrary + static_cast<int>(i));
        if (o.alarm > 0)
            alarm(o.alarm);
        std::vector<char *> args, envp;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const auto &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
};

std::string program_path(const std::string &name)
{
    return name.find('/') != std::string::npos ? name : std::string(PROGRAM_DIR) + "/" + name;
}

Program::Program(const std::string &name, Options options) : Program(std::vector<std::string>{name}, std::move(options))
{
}

Program::Program(const std::vector<std::string> &argv, Options options) : terminal_(options.terminal)
{
    if (argv.empty())
        throw std::logic_error("no program to run");
    if (options.standard_preload)
        options.preload.insert(options.preload.begin(), standard_preload.begin(), standard_preload.end());
    try {
        start(argv, options);
        await_preloads(options.preload, options.preload_timeout);
    } catch (...) {
        stop();
        throw;
    }
}

// The command line (under strace if asked), the environment with the
// preloads, and the descriptors to hand over; then the start proper.
void Program::start(const std::vector<std::string> &argv, const Options &o)
{
    Setup s;
    s.o = o;
    if (!o.trace.empty()) {
        s.argv = {resolve("strace"), "-DD", "-o", "/proc/self/fd/" + std::to_string(kTraceFd)};
        s.argv.insert(s.argv.end(), o.trace.begin(), o.trace.end());
        s.argv.emplace_back("--");
        make_pipe(s.trace);
        trace_ = s.trace[0];
    }
    const std::string path = resolve(argv[0]);
    if (access(path.c_str(), X_OK) != 0)
        fail(path);
    s.argv.push_back(path);
    s.argv.insert(s.argv.end(), argv.begin() + 1, argv.end());

    std::string preload;
    for (const auto &p : o.preload) {
        const int fd = open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("preload " + p.name + " (" + p.path + ")");
        s.libraries.push_back(fd);
        preload += (preload.empty() ? "" : " ") + std::string("/proc/self/fd/") +
                   std::to_string(kFirstLibrary + static_cast<int>(s.libraries.size()) - 1);
    }
    for (char **e = environ; *e != nullptr; ++e)
        if (o.preload.empty() || strncmp(*e, "LD_PRELOAD=", 11) != 0)
            s.env.emplace_back(*e);
    s.env.insert(s.env.end(), o.env.begin(), o.env.end());
    if (!o.preload.empty()) {
        make_pipe(s.report);
        report_ = s.report[0];
        s.env.push_back("LD_PRELOAD=" + preload);
        s.env.push_back("RUNNER_REPORT_FD=" + std::to_string(kReportFd));
    }
    make_pipe(s.err);
    err_ = s.err[0];
    signal(SIGPIPE, SIG_IGN);   // a program that ended must not kill its starter
    try {
        terminal_ ? start_on_terminal(s) : start_on_pipes(s);
    } catch (...) {
        for (int fd : s.libraries)
            close(fd);
        throw;
    }
    for (int fd : s.libraries)
        close(fd);
    for (int fd : {s.err[1], s.report[1], s.trace[1]})
        if (fd >= 0)
            close(fd);
    for (int fd : {out_, err_, report_, trace_, status_})
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void Program::start_on_pipes(Setup &s)
{
    int in[2], out[2];
    make_pipe(in);
    make_pipe(out);
    in_ = in[1];
    out_ = out[0];
    start_ = now();
    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        if (s.o.stdout_closed)
            close(1);
        else
            dup2(out[1], 1);
        dup2(s.err[1], 2);
        s.exec(s.caller);
    }
    setpgid(pid_, pid_);   // either side may win the race; both ask the same
    close(in[0]);
    close(out[1]);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));   // -1 before Linux 5.3: then polled
}

namespace {

// The terminal: canonical input, Ctrl-C as the interrupt character, echo as
// asked. NOFLSH (stty noflsh): otherwise the terminal itself throws away the
// output still queued when Ctrl-C is typed, and no one could tell what the
// program wrote from what the terminal dropped.
void set_up_terminal(int slave, bool echo)
{
    termios t{};
    tcgetattr(slave, &t);
    t.c_lflag |= ISIG | ICANON | NOFLSH;
    if (echo)
        t.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL;
    else
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
    t.c_cc[VINTR] = 3;   // Ctrl-C
    tcsetattr(slave, TCSANOW, &t);
}

// The stand-in for the shell: leads the session, owns the terminal, runs the
// program as its foreground job and reports the job's number, then how it
// ended (its siginfo code and status). The job stays unreaped until the
// caller closes `control`: only then is its group killed and the job reaped,
// so that no one signals a group whose number may have been recycled.
[[noreturn]] void shell(int slave, int status, int control, int go, pid_t job)
{
    setpgid(job, job);
    tcsetpgrp(slave, job);
    close(go);   // end of file on go: the job may exec
    if (write(status, &job, sizeof job) != sizeof job)
        _exit(1);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(job), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const int ended[2] = {info.si_code, info.si_status};
    if (write(status, ended, sizeof ended) != sizeof ended)
        _exit(1);
    for (char c;;)
        if (const ssize_t r = read(control, &c, 1); r == 0 || (r < 0 && errno != EINTR))
            break;
    kill(-job, SIGKILL);
    waitpid(job, nullptr, 0);
    _exit(0);
}

}  // namespace

void Program::start_on_terminal(Setup &s)
{
    int master = -1;
    if (openpty(&master, &slave_, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    out_ = in_ = master;
    set_up_terminal(slave_, s.o.echo);
    int status[2], control[2], go[2];
    make_pipe(status);
    make_pipe(control);
    make_pipe(go);
    status_ = status[0];
    control_ = control[1];
    start_ = now();
    shell_ = fork();
    if (shell_ < 0)
        fail("fork");
    if (shell_ == 0) {
        die_with(s.caller);
        close(status[0]);
        close(control[1]);   // or the shell would never see the caller close it
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        const pid_t me = getpid();
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            close(go[1]);
            char c;
            while (read(go[0], &c, 1) < 0 && errno == EINTR) {   // until the job owns the terminal
            }
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(s.o.stderr_on_terminal ? slave_ : s.err[1], 2);
            s.exec(me);
        }
        shell(slave_, status[1], control[0], go[1], job);
    }
    for (int fd : {status[1], control[0], go[0], go[1]})
        close(fd);
    ssize_t got = 0;
    for (pollfd p{status_, POLLIN, 0}; got == 0; got = read(status_, &pid_, sizeof pid_))
        if (poll(&p, 1, 10000) <= 0)
            throw std::runtime_error("the terminal's job did not start");
    if (got != sizeof pid_)
        fail("the terminal's job did not start");
}

}  // namespace runner
