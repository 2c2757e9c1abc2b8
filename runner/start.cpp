// Starting a program: its command line and environment, the descriptors it
// is handed, then the pipes or the terminal; what the child does between
// the fork and the exec is in child.cpp.
#include "setup.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace runner {

std::vector<Preload> standard_preload;

namespace {

// Seconds a child may take from the fork to its exec.
constexpr int kExecTimeout = 30;

long open_max()
{
    rlimit r{};
    return getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? static_cast<long>(r.rlim_cur) : 1024;
}

[[noreturn]] void fail(const std::string &what)
{
    const int error = errno;
    std::string why = what + ": " + strerror(error);
    if (error == EMFILE)
        why += " (RLIMIT_NOFILE allows " + std::to_string(open_max()) + " open descriptors)";
    throw std::runtime_error(why);
}

// Above standard error, where the child's own 0, 1 and 2 cannot land on it.
int above_stdio(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    if (moved < 0)
        fail("fcntl(F_DUPFD_CLOEXEC)");
    return moved;
}

// A close-on-exec pipe; `ours` gets the end named by `our_side` (0 to read,
// 1 to write), the result is the other.
int make_pipe(int &ours, int our_side)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
    for (int i : {0, 1})
        try {
            fds[i] = above_stdio(fds[i]);
        } catch (...) {
            close(fds[1 - i]);
            throw;
        }
    ours = fds[our_side];
    return fds[1 - our_side];
}

void set_flag(int fd, int get, int set, int flag)
{
    const int flags = fcntl(fd, get);
    if (flags < 0 || fcntl(fd, set, flags | flag) != 0)
        fail("fcntl on descriptor " + std::to_string(fd));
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

std::string proc_fd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::string describe(const Failure &f, const std::string &path)
{
    const std::string n = std::to_string(f.detail);
    std::string call;
    switch (f.step) {
    case Step::parent_gone: return "its starter ended before it was set up";
    case Step::hold_signals: call = "sigprocmask (hold every signal)"; break;
    case Step::tie_to_parent: call = "prctl(PR_SET_PDEATHSIG)"; break;
    case Step::group: call = "setpgid"; break;
    case Step::session: call = "setsid"; break;
    case Step::controlling_terminal: call = "ioctl(TIOCSCTTY)"; break;
    case Step::fork_job: call = "fork (the terminal's job)"; break;
    case Step::foreground: call = "tcsetpgrp"; break;
    case Step::input: call = "dup2 onto standard input"; break;
    case Step::output: call = "dup2 onto standard output"; break;
    case Step::error_output: call = "dup2 onto standard error"; break;
    case Step::close_output: call = "close standard output"; break;
    case Step::block: call = "block signal " + n; break;
    case Step::mask: call = "sigprocmask"; break;
    case Step::ignore: call = "ignore signal " + n; break;
    case Step::group_id: call = "setgid " + n; break;
    case Step::user_id: call = "setuid " + n; break;
    case Step::hand_over: call = "fcntl(F_SETFD) on descriptor " + n; break;
    case Step::exec: call = "exec " + path; break;
    case Step::drop_groups: call = "setgroups (none)"; break;
    case Step::limit: call = "setrlimit " + n; break;
    case Step::not_first: return "the sandbox's init is not its namespace's first process";
    }
    return call + ": " + strerror(f.error);
}

Program::Setup::~Setup()
{
    close_child_ends();
    if (failure_read >= 0)
        close(failure_read);
}

void Program::Setup::point_at(std::vector<std::string> &words, std::vector<char *> &pointers)
{
    for (auto &w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
}

void Program::Setup::seal()
{
    point_at(argv, args);
    point_at(env, envp);
}

void Program::Setup::close_child_ends()
{
    for (int *fd : {&in, &out, &err, &report, &trace, &status, &control, &go_read, &go_write, &failure})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    for (int fd : libraries)
        close(fd);
    libraries.clear();
    for (const auto &c : copied)
        close(c.first);
    copied.clear();
}

// The failure pipe ends without a word once the child (and, on a terminal,
// the shell) has closed its end: at the exec. Otherwise it says what failed.
void Program::Setup::await_exec(int timeout)
{
    Failure f{};
    ssize_t got = -1;
    for (const double until = now() + timeout; got < 0;) {
        pollfd p{failure_read, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max(0.0, until - now()) * 1000) + 1);
        if (ready == 0)
            throw std::runtime_error(argv[0] + " did not reach its exec within " + std::to_string(timeout) + " s");
        if (ready < 0 && errno != EINTR)
            fail("poll");
        if (ready > 0)
            got = read(failure_read, &f, sizeof f);
        if (ready > 0 && got < 0 && errno != EINTR)
            fail("read the child's failure pipe");
    }
    if (got == sizeof f)
        throw std::runtime_error(describe(f, argv[0]));
    if (got != 0)
        throw std::runtime_error(argv[0] + ": the child failed before its exec, and said only part of why");
}

std::string program_path(const std::string &name)
{
    return name.find('/') != std::string::npos ? name : std::string(PROGRAM_DIR) + "/" + name;
}

long raise_open_files(long want)
{
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0)
        return -1;
    const auto wanted = static_cast<rlim_t>(want);
    if (l.rlim_cur < wanted) {
        rlimit raised = l;
        if (raised.rlim_max < wanted && geteuid() == 0)
            raised.rlim_max = wanted;
        raised.rlim_cur = std::min(wanted, raised.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            l = raised;
    }
    return l.rlim_cur == RLIM_INFINITY ? want : static_cast<long>(l.rlim_cur);
}

Program::Program(const std::string &name, Options options) : Program(std::vector<std::string>{name}, std::move(options))
{
}

Program::Program(const std::vector<std::string> &argv, Options options)
    : terminal_(options.terminal), reported_(options.terminal || options.sandbox)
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
    s.caller = getpid();
    s.open_max = open_max();
    const std::string path = resolve(argv[0]);
    if (!o.trace.empty()) {
        if (access(path.c_str(), X_OK) != 0)   // strace would say so only on its stderr
            fail("exec " + path);
        s.trace = make_pipe(trace_, 0);
        // strace opens it again by its /proc/self/fd path, and in a sandbox
        // that is as another user: the pipe's owner's bits would refuse it.
        if (o.sandbox && fchmod(s.trace, 0622) != 0)
            fail("fchmod the trace pipe");
        wake_on_trace_ = o.wake_on_trace;
        if (!wake_on_trace_)   // as much as may be written between two pumps
            fcntl(trace_, F_SETPIPE_SZ, 1 << 20);
        s.argv = {resolve("strace"), "-DD", "-o", proc_fd(s.trace)};
        s.argv.insert(s.argv.end(), o.trace.begin(), o.trace.end());
        s.argv.emplace_back("--");
    }
    s.argv.push_back(path);
    s.argv.insert(s.argv.end(), argv.begin() + 1, argv.end());

    std::string preload;
    for (const auto &p : o.preload) {
        const int fd = open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("preload " + p.name + " (" + p.path + ")");
        s.libraries.push_back(above_stdio(fd));
        preload += (preload.empty() ? "" : " ") + proc_fd(s.libraries.back());
    }
    // An entry of o.env takes the place of the inherited one of its name.
    const auto overridden = [&](const char *entry) {
        const char *eq = strchr(entry, '=');
        const size_t n = eq != nullptr ? static_cast<size_t>(eq - entry) + 1 : strlen(entry);
        return std::any_of(o.env.begin(), o.env.end(), [&](const std::string &e) { return e.compare(0, n, entry, n) == 0; });
    };
    for (char **e = environ; *e != nullptr; ++e)
        if ((o.preload.empty() || strncmp(*e, "LD_PRELOAD=", 11) != 0) && !overridden(*e))
            s.env.emplace_back(*e);
    s.env.insert(s.env.end(), o.env.begin(), o.env.end());
    if (!o.preload.empty()) {
        s.report = make_pipe(report_, 0);
        s.env.push_back("LD_PRELOAD=" + preload);
        s.env.push_back("RUNNER_REPORT_FD=" + std::to_string(s.report));
    }
    s.err = make_pipe(err_, 0);
    s.failure = make_pipe(s.failure_read, 0);
    s.seal();
    signal(SIGPIPE, SIG_IGN);   // a program that ended must not kill its starter
    if (o.sandbox)
        start_in_sandbox(s);
    else
        terminal_ ? start_on_terminal(s) : start_on_pipes(s);
    for (int fd : {out_, err_, report_, trace_, status_})
        if (fd >= 0)
            set_flag(fd, F_GETFL, F_SETFL, O_NONBLOCK);
}

void Program::start_on_pipes(Setup &s)
{
    s.in = make_pipe(in_, 1);
    s.out = make_pipe(out_, 0);
    start_ = now();
    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0)
        s.run_on_pipes();
    setpgid(pid_, pid_);   // either side may win the race; both ask the same
    s.close_child_ends();
    s.await_exec(kExecTimeout);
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
    if (tcgetattr(slave, &t) != 0)
        fail("tcgetattr");
    t.c_lflag |= ISIG | ICANON | NOFLSH;
    if (echo)
        t.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL;
    else
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
    t.c_cc[VINTR] = 3;   // Ctrl-C
    if (tcsetattr(slave, TCSANOW, &t) != 0)
        fail("tcsetattr");
}

}  // namespace

void Program::open_terminal(Setup &s)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    slave_ = slave;
    out_ = in_ = above_stdio(master);   // which closes what it cannot move
    slave_ = -1;
    slave_ = above_stdio(slave);
    set_flag(out_, F_GETFD, F_SETFD, FD_CLOEXEC);   // the program gets the slave alone
    set_flag(slave_, F_GETFD, F_SETFD, FD_CLOEXEC);
    set_up_terminal(slave_, s.o.echo);
    if (s.o.mirror >= 0) {   // the user's window: a program that lays out its lines sees its size
        winsize size{};
        if (ioctl(s.o.mirror, TIOCGWINSZ, &size) == 0)
            ioctl(slave_, TIOCSWINSZ, &size);
        mirror_ = s.o.mirror;
    }
    s.slave = slave_;
}

// The shell writes the job's number before it lets the job exec, and ends
// without a word when it could not start it: then -1.
pid_t Program::read_job_number(const std::string &who)
{
    pid_t job = -1;
    ssize_t got = -1;
    for (pollfd p{status_, POLLIN, 0}; got < 0;) {
        const int ready = poll(&p, 1, kExecTimeout * 1000);
        if (ready == 0)
            throw std::runtime_error(who + " did not start its job within " + std::to_string(kExecTimeout) + " s");
        if (ready < 0 && errno != EINTR)
            fail("poll");
        if (ready > 0)
            got = read(status_, &job, sizeof job);
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            fail("read the job's number");
    }
    return got == sizeof job ? job : -1;
}

// The shell reports its job's number once the job owns the terminal, and
// the job's end later on `status`; closing `control` lets it clean up.
void Program::start_on_terminal(Setup &s)
{
    open_terminal(s);
    s.status = make_pipe(status_, 0);
    s.control = make_pipe(control_, 1);
    s.go_write = make_pipe(s.go_read, 0);
    start_ = now();
    shell_ = fork();
    if (shell_ < 0)
        fail("fork");
    if (shell_ == 0)
        s.run_shell();
    s.close_child_ends();
    pid_ = read_job_number("the terminal's shell");
    s.await_exec(kExecTimeout);
    if (pid_ < 0)
        throw std::runtime_error("the terminal's shell ended before its job started");
}

namespace {

// The sandbox's read-only files, open for bubblewrap to copy in: it reads
// them as nobody, from the descriptors opened here.
void copy_read_only(Program::Setup &s)
{
    for (const std::string &p : s.o.sandbox->read_only) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;   // a folder is bound where it is
        const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("open " + p + " for the sandbox");
        s.copied.emplace_back(above_stdio(fd), p);
    }
}

}  // namespace

// bubblewrap starts the runner's init, which reports its job's number as
// the program sees it; the program's number out here is found from it.
// The init's pidfd says when the sandbox is gone, everything in it.
void Program::start_in_sandbox(Setup &s)
{
    if (terminal_) {
        open_terminal(s);
    } else {
        s.in = make_pipe(in_, 1);
        s.out = make_pipe(out_, 0);
    }
    s.status = make_pipe(status_, 0);
    s.control = make_pipe(control_, 1);
    const std::string bwrap = on_path("bwrap");
    if (bwrap.empty())
        throw std::runtime_error("bubblewrap (bwrap) is not on $PATH, so no sandbox can be made");
    if (geteuid() == 0) {
        copy_read_only(s);
        // A program may open its own standard streams again (/dev/stdin):
        // as nobody, on pipes of root's.
        for (int fd : {s.in, s.out, s.err})
            if (fd >= 0 && !isatty(fd) && fchmod(fd, 0606) != 0)
                fail("fchmod a pipe of the sandbox's");
    }
    s.seal_sandbox(bwrap);
    start_ = now();
    shell_ = fork();
    if (shell_ < 0)
        fail("fork");
    if (shell_ == 0)
        s.run_sandbox();
    s.close_child_ends();
    inner_pid_ = read_job_number("the sandbox");
    s.await_exec(kExecTimeout);
    if (inner_pid_ < 0)
        throw std::runtime_error("the sandbox did not start (" + errors() + ")");
    const pid_t init = outer_pid(shell_, 1);
    pid_ = outer_pid(shell_, inner_pid_);
    if (init < 0 || pid_ < 0)
        throw std::runtime_error("the sandbox's processes could not be found from outside");
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, init, 0));
}

}  // namespace runner
