// A started program: what it prints, how it ends, and its end.
#include "runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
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

// The whole job goes, a child it forked included. Its leader is still
// unreaped here (ended() only looks, and the shell reaps only once told to),
// so its group number is still its own.
// A child of the job's that was orphaned comes back to a caller that is a
// child subreaper, and is reaped here too.
void Program::stop()
{
    if (pid_ > 0)
        kill(-pid_, SIGKILL);
    if (shell_ > 0) {
        if (control_ >= 0)
            close(control_);   // the shell may now reap the job, and ends
        control_ = -1;
        waitpid(shell_, nullptr, 0);
    } else if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
    }
    if (pid_ > 0)
        while (waitpid(-pid_, nullptr, 0) > 0) {
        }
    for (int *fd : {&out_, &err_, &status_, &slave_, &pidfd_, &report_, &trace_})
        if (*fd >= 0 && *fd != in_)
            close(*fd);
    if (in_ >= 0)
        close(in_);
    in_ = out_ = -1;
}

Program::~Program()
{
    stop();
    if (const std::string unread = take_reports(); !unread.empty())
        unread_reports(unread);
}

double Program::elapsed() const { return now() - start_; }

void Program::type(const std::string &bytes)
{
    if (in_ < 0)
        throw std::logic_error("input already closed");
    if (write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error(std::string("type: ") + strerror(errno));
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

int Program::fill_output()
{
    const int fd = open(("/proc/" + std::to_string(pid_) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("open the program's stdout: ") + strerror(errno));
    const std::string block(4096, '.');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, ".", 1) > 0) {
    }
    return fd;
}

bool Program::stuck_writing(double timeout)
{
    for (const double until = elapsed() + timeout;; usleep(10000)) {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/wchan");
        std::string where;
        std::getline(f, where);
        if (where.find("pipe_write") != std::string::npos)
            return true;
        if (elapsed() >= until)
            return false;
    }
}

bool Program::holds(int sig, double seconds)
{
    for (const double until = elapsed() + seconds;; usleep(5000)) {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        unsigned long long mask = 0;
        for (std::string line; std::getline(f, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                mask |= std::stoull(line.substr(7), nullptr, 16);
        if (((mask >> (sig - 1)) & 1U) == 0)
            return false;
        if (elapsed() >= until)
            return true;
    }
}

void Program::close_output()
{
    if (terminal_)
        throw std::logic_error("the terminal stays");
    close(out_);
    out_ = -1;
    eof_ = true;
}

int Program::storm(int sig, double seconds, const std::function<void()> &midway, bool reading)
{
    bool halfway = false;
    return storm_until(
        sig, seconds,
        [&, from = elapsed()] {
            if (!halfway && elapsed() - from >= seconds / 2) {
                halfway = true;
                if (midway)
                    midway();
            }
            return false;
        },
        reading);
}

int Program::storm_until(int sig, double limit, const std::function<bool()> &done, bool reading)
{
    int sent = 0;
    for (const double until = elapsed() + limit; elapsed() < until && !ended() && !done();) {
        if (kill(pid_, sig) == 0)
            ++sent;
        if (reading)
            pump(0);
        else
            usleep(200);
    }
    return sent;
}

}  // namespace runner
