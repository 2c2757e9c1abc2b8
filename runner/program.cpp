// A started program: what it prints, how it ends, and its end.
#include "runner.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace runner {

void (*unread_reports)(const std::string &reports) = [](const std::string &reports) {
    fprintf(stderr, "%s", reports.c_str());
};

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::ostream &operator<<(std::ostream &os, const End &e)
{
    if (e.signal != 0)
        return os << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
    return os << "exit status " << e.status;
}

namespace {

// A terminal's shell ends as soon as its control pipe is closed. One that
// does not has someone else holding that pipe: say so, rather than wait
// for good, and kill it (its job has been killed already).
void reap_shell(pid_t shell)
{
    const double grace = 10;
    for (const double until = now() + grace; now() < until; usleep(1000))
        if (const pid_t r = waitpid(shell, nullptr, WNOHANG); r == shell || (r < 0 && errno != EINTR))
            return;
    fprintf(stderr, "runner: the terminal's shell (pid %d) still ran %.0f s after its control pipe was closed: "
                    "another process holds that pipe; killed\n", static_cast<int>(shell), grace);
    kill(shell, SIGKILL);
    waitpid(shell, nullptr, 0);
}

}  // namespace

// The whole job goes, a child it forked included. Its leader is still
// unreaped here (ended() only looks, and the shell reaps only once told to),
// so its group number is still its own.
// A child of the job's that was orphaned comes back to a caller that is a
// child subreaper, and is reaped here too.
// A terminal's shell whose job never said its number is killed outright;
// its job, if any, dies with it.
void Program::stop()
{
    if (pidfd_ >= 0 && inner_pid_ > 0) {
        stop_sandbox();
        return;
    }
    if (pid_ > 0 && !lost_)
        kill(-pid_, SIGKILL);
    else if (shell_ > 0)
        kill(shell_, SIGKILL);
    if (shell_ > 0) {
        if (control_ >= 0)
            close(control_);   // the shell may now reap the job, and ends
        control_ = -1;
        reap_shell(shell_);
    } else if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
    }
    if (pid_ > 0 && !lost_)
        while (waitpid(-pid_, nullptr, 0) > 0) {
        }
    for (int *fd : {&out_, &err_, &status_, &slave_, &pidfd_, &report_, &trace_})
        if (*fd >= 0 && *fd != in_)
            close(*fd);
    if (in_ >= 0)
        close(in_);
    for (int *fd : {&in_, &out_, &err_, &status_, &slave_, &pidfd_, &report_, &trace_})
        *fd = -1;
}

// The init goes first, by its pidfd: the namespace ends with it, every
// process in it killed and reaped before its pidfd says it has gone; then
// bubblewrap, which reaps it, ends too.
void Program::stop_sandbox()
{
    syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    pollfd gone{pidfd_, POLLIN, 0};
    while (poll(&gone, 1, 10000) < 0 && errno == EINTR) {
    }
    reap_shell(shell_);
    for (int *fd : {&out_, &err_, &status_, &control_, &slave_, &pidfd_, &report_, &trace_})
        if (*fd >= 0 && *fd != in_)
            close(*fd);
    if (in_ >= 0)
        close(in_);
    for (int *fd : {&in_, &out_, &err_, &status_, &control_, &slave_, &pidfd_, &report_, &trace_})
        *fd = -1;
    shell_ = pid_ = -1;
}

Program::~Program()
{
    stop();
    if (const std::string unread = take_reports(); !unread.empty())
        unread_reports(unread);
}

double Program::elapsed() const { return now() - start_; }

// A terminal takes what fits in its input queue; the rest waits until the
// program has read some, for a while, then the call says so.
void Program::type(const std::string &bytes)
{
    if (in_ < 0)
        throw std::logic_error("input already closed");
    const double limit = 10;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = write(in_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("type: ") + strerror(errno));
        pollfd p{in_, POLLOUT, 0};
        if (w < 0 && errno == EAGAIN && poll(&p, 1, static_cast<int>(limit * 1000)) == 0)
            throw std::runtime_error("type: the program read none of its input for " + std::to_string(int(limit)) +
                                     " s (" + std::to_string(bytes.size() - done) + " bytes not typed)");
    }
}

void Program::resume()
{
    if (pid_ > 0 && !lost_ && !end_)
        kill(-pid_, SIGCONT);   // its leader unreaped: the group is its own
}

void Program::interrupt()
{
    if (!terminal_)
        throw std::logic_error("interrupt needs a terminal");
    type("\x03");
}

void Program::close_input()
{
    if (terminal_)
        throw std::logic_error("type Ctrl-D on a terminal");
    close(in_);
    in_ = -1;
}

void Program::send(int sig)
{
    if (kill(pid_, sig) != 0)   // never reaped before the end: the number is its own
        throw std::runtime_error(std::string("kill: ") + strerror(errno));
}

void Program::close_output()
{
    if (terminal_)
        throw std::logic_error("the terminal stays");
    close(out_);
    out_ = -1;
    eof_ = true;
}

}  // namespace runner
