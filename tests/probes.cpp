/*
 * Looks into a running program through its /proc entries and works on it with signals or a filled
 * pipe. The probes that wait take a sample before they check the time, so a zero timeout still
 * gets one look. storm is storm_until with a condition that never holds.
 */
#include "probes.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace probes {

namespace {

std::string proc(const runner::Program &p, const std::string &file)
{
    return "/proc/" + std::to_string(p.pid()) + "/" + file;
}

}  // namespace

int fill_output(const runner::Program &p)
{
    // Opening the pipe anew through /proc gives a separate file description, so O_NONBLOCK stays
    // off the program's own stdout and its writes still block.
    const int fd = open(proc(p, "fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("open the program's stdout: ") + strerror(errno));
    const std::string block(4096, '.');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // A write of 4096 bytes (PIPE_BUF) enters whole or not at all, so single bytes take up what
    // room is left.
    while (write(fd, ".", 1) > 0) {
    }
    return fd;
}

bool stuck_writing(const runner::Program &p, double timeout)
{
    for (const double until = p.elapsed() + timeout;; usleep(10000)) {
        std::ifstream f(proc(p, "wchan"));
        std::string where;
        std::getline(f, where);
        if (where.find("pipe_write") != std::string::npos)
            return true;
        if (p.elapsed() >= until)
            return false;
    }
}

bool holds(const runner::Program &p, int sig, double seconds)
{
    for (const double until = p.elapsed() + seconds;; usleep(5000)) {
        std::ifstream f(proc(p, "status"));
        unsigned long long mask = 0;
        for (std::string line; std::getline(f, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                mask |= std::stoull(line.substr(7), nullptr, 16);
        // Signal N is bit N-1: SIGINT (2) gives mask 0x2. One sample without it ends the wait, so
        // send the signal first.
        if (((mask >> (sig - 1)) & 1U) == 0)
            return false;
        if (p.elapsed() >= until)
            return true;
    }
}

int storm(runner::Program &p, int sig, double seconds, const std::function<void()> &midway, bool reading)
{
    bool halfway = false;
    return storm_until(
        p, sig, seconds,
        [&, from = p.elapsed()] {
            // Runs between signals; a program that ends before half time never gets midway.
            if (!halfway && p.elapsed() - from >= seconds / 2) {
                halfway = true;
                if (midway)
                    midway();
            }
            return false;
        },
        reading);
}

// By kill(2) on the program's own number: it is never reaped before the
// Program goes, so the number is its own.
int storm_until(runner::Program &p, int sig, double limit, const std::function<bool()> &done, bool reading)
{
    int sent = 0;
    for (const double until = p.elapsed() + limit; p.elapsed() < until && !p.ended() && !done();) {
        // Counts signals sent, not handler runs: a standard signal already pending merges with the
        // next.
        if (kill(p.pid(), sig) == 0)
            ++sent;
        if (reading)
            runner::Program::pump_all({&p}, 0);
        else
            usleep(200);
    }
    return sent;
}

}  // namespace probes
