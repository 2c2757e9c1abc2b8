// The child's side of a start, between the fork and the exec. It allocates
// nothing and checks every call: a failure goes back to the caller as the
// step and its errno, and the child ends.
#include "setup.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace runner {

namespace {

// Signals wait until exec: none may run a handler of the caller's here.
bool hold_signals()
{
    sigset_t all;
    sigfillset(&all);
    return sigprocmask(SIG_SETMASK, &all, nullptr) == 0;
}

// The stand-in for the shell, once its job runs: reports how the job ended
// (its siginfo code and status), then waits for the caller to close
// `control`; only then is the job's group killed and the job reaped, so that
// no one signals a group whose number may have been recycled.
[[noreturn]] void serve(int status, int control, pid_t job)
{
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

void Program::Setup::failed(Step step, int detail) const
{
    const Failure f{step, detail, errno};
    ssize_t ignored = write(failure, &f, sizeof f);   // far below PIPE_BUF: whole or not at all
    (void)ignored;
    _exit(127);
}

void Program::Setup::check(bool ok, Step step, int detail) const
{
    if (!ok)
        failed(step, detail);
}

// The caller must still be there once we are tied to it, or it died before
// it could take us with it.
void Program::Setup::die_with(pid_t parent) const
{
    check(prctl(PR_SET_PDEATHSIG, SIGKILL) == 0, Step::tie_to_parent);
    if (getppid() != parent)
        failed(Step::parent_gone);
}

// Closes every descriptor but `keep` (standard input, output and error too).
void Program::Setup::keep_only(std::initializer_list<int> keep) const
{
    int sorted[8];
    size_t n = 0;
    for (int fd : keep) {   // in order, as they go in
        if (fd < 0 || n == std::size(sorted))
            continue;
        size_t at = n++;
        for (; at > 0 && sorted[at - 1] > fd; --at)
            sorted[at] = sorted[at - 1];
        sorted[at] = fd;
    }
    unsigned from = 0;
    const auto close_up_to = [&](unsigned last) {
        if (from <= last && close_range(from, last, 0) != 0)
            for (long fd = from; fd <= std::min<long>(last, open_max - 1); ++fd)   // a kernel before close_range
                close(static_cast<int>(fd));
    };
    for (size_t i = 0; i < n; ++i) {
        const auto fd = static_cast<unsigned>(sorted[i]);
        if (fd > 0)
            close_up_to(fd - 1);
        from = std::max(from, fd + 1);
    }
    close_up_to(~0U);
}

[[noreturn]] void Program::Setup::run_on_pipes() const
{
    check(hold_signals(), Step::hold_signals);
    check(setpgid(0, 0) == 0, Step::group);
    check(dup2(in, STDIN_FILENO) == STDIN_FILENO, Step::input);
    if (o.stdout_closed)
        check(close(STDOUT_FILENO) == 0 || errno == EBADF, Step::close_output);
    else
        check(dup2(out, STDOUT_FILENO) == STDOUT_FILENO, Step::output);
    check(dup2(err, STDERR_FILENO) == STDERR_FILENO, Step::error_output);
    exec(caller);
}

// The stand-in for the shell: leads the session, owns the terminal, runs
// the program as its foreground job and tells the caller the job's number.
// It keeps none of the caller's descriptors, which would hold another
// program's pipes and terminal open.
[[noreturn]] void Program::Setup::run_shell() const
{
    check(hold_signals(), Step::hold_signals);   // it answers SIGKILL and its pipes only
    if (!o.sandbox)
        die_with(caller);   // in a sandbox, bubblewrap ties the init to itself
    check(setsid() >= 0, Step::session);
    check(ioctl(slave, TIOCSCTTY, 0) == 0, Step::controlling_terminal);
    const pid_t me = getpid();
    const pid_t job = fork();
    check(job >= 0, Step::fork_job);
    if (job == 0)
        run_job(me);
    const auto must = [&](bool ok, Step step) {
        if (ok)
            return;
        const int error = errno;
        kill(job, SIGKILL);
        waitpid(job, nullptr, 0);
        errno = error;
        failed(step);
    };
    must(setpgid(job, job) == 0, Step::group);
    must(tcsetpgrp(slave, job) == 0, Step::foreground);
    if (write(status, &job, sizeof job) != sizeof job)
        _exit(1);   // the caller is gone, and the job with us
    close(go_write);   // end of file on go: the job may exec
    keep_only({status, control});
    serve(status, control, job);
}

[[noreturn]] void Program::Setup::run_job(pid_t shell) const
{
    check(setpgid(0, 0) == 0, Step::group);
    die_with(shell);
    close(go_write);
    char c;
    while (read(go_read, &c, 1) < 0 && errno == EINTR) {   // until the job owns the terminal
    }
    check(dup2(o.input >= 0 ? o.input : slave, STDIN_FILENO) == STDIN_FILENO, Step::input);
    check(dup2(slave, STDOUT_FILENO) == STDOUT_FILENO, Step::output);
    check(dup2(o.stderr_on_terminal ? slave : err, STDERR_FILENO) == STDERR_FILENO, Step::error_output);
    exec(shell);
}

// The caller's child, in a sandbox: bubblewrap, as the user nobody when
// started as root, with what the init needs handed on. It stays in the
// caller's process group, and bubblewrap's own child with it until the
// init has started: whoever kills the caller's group (a batch stopping a
// checker) kills them too, also in the moment before bubblewrap's child
// has tied itself to its parent.
[[noreturn]] void Program::Setup::run_sandbox() const
{
    check(hold_signals(), Step::hold_signals);
    die_with(caller);
    check(dup2(err, STDERR_FILENO) == STDERR_FILENO, Step::error_output);
    if (geteuid() == 0) {
        const uid_t nobody = 65534;
        check(setgroups(0, nullptr) == 0, Step::drop_groups);
        check(setgid(nobody) == 0, Step::group_id, static_cast<int>(nobody));
        check(setuid(nobody) == 0, Step::user_id, static_cast<int>(nobody));
        die_with(caller);   // setuid clears the tie
    }
    hand_over_all();
    execve(bwrap_args[0], bwrap_args.data(), bwrap_envp.data());
    failed(Step::exec);
}

void Program::Setup::hand_over_all() const
{
    for (int fd : {in, out, slave, status, control, failure, report, trace})
        if (fd >= 0)
            check(fcntl(fd, F_SETFD, 0) == 0, Step::hand_over, fd);
    for (int fd : libraries)
        check(fcntl(fd, F_SETFD, 0) == 0, Step::hand_over, fd);
    for (const auto &c : copied)
        check(fcntl(c.first, F_SETFD, 0) == 0, Step::hand_over, c.first);
}

// The namespace's first process: the kernel spares it every signal it does
// not catch, so the program is never this one. What it was handed is kept
// from the job (its exec hands on what it needs); then it is the job's
// shell, as on the caller's side, and when it ends, the namespace goes with
// everything in it.
[[noreturn]] void Program::Setup::run_init() const
{
    check(hold_signals(), Step::hold_signals);
    if (getpid() != 1)
        failed(Step::not_first);
    for (int fd : {in, out, slave, status, control, failure, report, trace})
        if (fd >= 0)
            check(fcntl(fd, F_SETFD, FD_CLOEXEC) == 0, Step::hand_over, fd);
    for (int fd : libraries)
        check(fcntl(fd, F_SETFD, FD_CLOEXEC) == 0, Step::hand_over, fd);
    if (o.terminal)
        run_shell();
    const pid_t job = fork();
    check(job >= 0, Step::fork_job);
    if (job == 0)
        run_pipes_job(1);
    check(setpgid(job, job) == 0 || errno == EACCES, Step::group);
    if (write(status, &job, sizeof job) != sizeof job)
        _exit(1);
    close(go_write);
    keep_only({status, control});
    serve(status, control, job);
}

[[noreturn]] void Program::Setup::run_pipes_job(pid_t shell) const
{
    check(setpgid(0, 0) == 0, Step::group);
    die_with(shell);
    check(dup2(in, STDIN_FILENO) == STDIN_FILENO, Step::input);
    if (o.stdout_closed)
        check(close(STDOUT_FILENO) == 0 || errno == EBADF, Step::close_output);
    else
        check(dup2(out, STDOUT_FILENO) == STDOUT_FILENO, Step::output);
    exec(shell);
}

namespace {

bool limit(int resource, unsigned long value)
{
    const rlimit r{value, value};
    return setrlimit(resource, &r) == 0;
}

}  // namespace

// The last things before exec: the dispositions, mask and alarm asked to
// be inherited, the user, the sandbox's limits, the tie to the parent, the
// descriptors handed on.
[[noreturn]] void Program::Setup::exec(pid_t parent) const
{
    if (o.sandbox) {
        const Sandbox &b = *o.sandbox;
        check(limit(RLIMIT_NPROC, b.processes), Step::limit, RLIMIT_NPROC);
        check(limit(RLIMIT_CPU, b.cpu_seconds), Step::limit, RLIMIT_CPU);
        check(limit(RLIMIT_FSIZE, b.file_bytes), Step::limit, RLIMIT_FSIZE);
        check(limit(RLIMIT_AS, b.memory_bytes), Step::limit, RLIMIT_AS);
        check(limit(RLIMIT_CORE, 0), Step::limit, RLIMIT_CORE);
    }
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : o.blocked)
        check(sigaddset(&mask, s) == 0, Step::block, s);
    for (int s = 1; s < NSIG; ++s)
        signal(s, SIG_DFL);   // refused, rightly, for SIGKILL, SIGSTOP and the C library's own
    for (int s : o.ignored)
        check(signal(s, SIG_IGN) != SIG_ERR, Step::ignore, s);
    if (o.uid >= 0) {
        check(setgid(static_cast<gid_t>(o.uid)) == 0, Step::group_id, o.uid);
        check(setuid(static_cast<uid_t>(o.uid)) == 0, Step::user_id, o.uid);
    }
    die_with(parent);   // after setuid, which clears the tie
    for (int fd : {report, trace})
        if (fd >= 0)
            check(fcntl(fd, F_SETFD, 0) == 0, Step::hand_over, fd);
    for (int fd : libraries)
        check(fcntl(fd, F_SETFD, 0) == 0, Step::hand_over, fd);
    if (o.alarm > 0)
        alarm(o.alarm);
    check(sigprocmask(SIG_SETMASK, &mask, nullptr) == 0, Step::mask);
    execve(args[0], args.data(), envp.data());
    failed(Step::exec);
}

}  // namespace runner
