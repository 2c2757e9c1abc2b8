// Running a scenario: each program on its own terminal under strace, the
// actions at their times, and what is needed to read the trace afterwards
// (the clocks' offset, the handlers' names).
#include "timeline.h"

#include "runner.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace timeline {

namespace {

// Follows forks, stamps each line on the real-time clock with microseconds
// and each call with its duration; only the calls the pictures tell of.
const std::vector<std::string> kTrace = {
    "-f", "-ttt", "-T", "-q", "-s", "256", "-e",
    "trace=write,read,rt_sigaction,rt_sigprocmask,rt_sigsuspend,rt_sigreturn,clock_nanosleep,nanosleep,"
    "alarm,kill,clone,clone3,fork,vfork,exit_group,pause"};

double clock_seconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CLOCK_REALTIME minus CLOCK_MONOTONIC, from the tightest of a few brackets.
double real_offset()
{
    double best = 1e9, offset = 0;
    for (int i = 0; i < 20; ++i) {
        const double before = clock_seconds(CLOCK_MONOTONIC);
        const double real = clock_seconds(CLOCK_REALTIME);
        const double after = clock_seconds(CLOCK_MONOTONIC);
        if (after - before < best) {
            best = after - before;
            offset = real - (before + after) / 2;
        }
    }
    return offset;
}

std::string describe(const runner::End &e)
{
    return e.signal != 0 ? "killed by " + signal_name(e.signal) : "exit " + std::to_string(e.status);
}

std::string expand(const std::string &text, const Run &run)
{
    std::string out = text;
    for (size_t at; (at = out.find("{pid:")) != std::string::npos;) {
        const size_t close = out.find('}', at);
        const std::string lane = out.substr(at + 5, close - at - 5);
        pid_t pid = -1;
        for (const auto &p : run.programs)
            if (p.lane == lane)
                pid = p.pid;
        out.replace(at, close - at + 1, std::to_string(pid));
    }
    return out;
}

using Programs = std::vector<std::unique_ptr<runner::Program>>;

void start_due(const Scenario &s, Run &run, Programs &progs)
{
    const double now = runner::now() - run.start;
    for (size_t i = 0; i < progs.size(); ++i) {
        if (progs[i] || now < s.programs[i].at)
            continue;
        runner::Options o;
        o.terminal = true;
        o.echo = s.programs[i].echo;
        o.standard_preload = false;
        o.trace = kTrace;
        if (i == 0)
            o.ignored = s.ignored;
        RunProgram &r = run.programs[i];
        progs[i] = std::make_unique<runner::Program>(r.path, o);
        r.pid = progs[i]->pid();
        r.ignored = o.ignored;
        const auto offsets = symbols(r.path);
        if (const auto base = load_base(r.pid, r.path, 3.0))
            for (const auto &[address, name] : offsets)
                r.handlers[*base + address] = name;
    }
}

void act(const Action &a, Run &run, Programs &progs)
{
    for (size_t i = 0; i < progs.size(); ++i) {
        if (run.programs[i].lane != a.lane || !progs[i] || progs[i]->ended())
            continue;
        Done d{a, runner::now() - run.start, progs[i]->pid()};
        if (a.kind == "ctrl-c")
            progs[i]->interrupt();
        else if (a.kind == "kill")
            progs[i]->send(signal_number(a.arg));
        else
            progs[i]->type(d.action.arg = expand(a.arg, run));
        run.done.push_back(d);
    }
}

// Every process the trace names has its end in it.
bool trace_complete(const std::string &trace)
{
    std::istringstream in(trace);
    std::vector<std::string> seen, ended;
    for (std::string line; std::getline(in, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        seen.push_back(pid);
        if (line.find(" +++ ") != std::string::npos)
            ended.push_back(pid);
    }
    return std::all_of(seen.begin(), seen.end(),
                       [&](const std::string &p) { return std::find(ended.begin(), ended.end(), p) != ended.end(); });
}

// What still runs at the end is killed; then each trace is read to its end.
void finish(const Scenario &s, Run &run, Programs &progs)
{
    for (size_t i = 0; i < progs.size(); ++i) {
        if (!progs[i])
            continue;
        if (progs[i]->ended()) {
            run.programs[i].ending = describe(*progs[i]->wait_end(1));
            continue;
        }
        run.programs[i].ending = "still running at " + fixed(s.end, 1) + " s";
        progs[i]->send(SIGKILL);
    }
    for (size_t i = 0; i < progs.size(); ++i) {
        if (!progs[i])
            continue;
        progs[i]->wait_end(3);
        for (const double until = runner::now() + 3; runner::now() < until;) {
            progs[i]->collect(0.02);
            if (trace_complete(progs[i]->trace()))
                break;
        }
        run.programs[i].trace = progs[i]->trace();
    }
}

}  // namespace

void require_strace()
{
    const char *path = getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/strace").c_str(), X_OK) == 0)
            return;
    throw std::runtime_error("strace is not installed (Debian package strace): the pictures are drawn from "
                             "traced runs, and nothing was drawn");
}

Run run_scenario(const Scenario &s)
{
    Run run;
    run.real_offset = real_offset();
    for (const auto &p : s.programs)
        run.programs.push_back({p.name, p.program, runner::program_path(p.program), p.child, -1, "", "", {}, {}});
    Programs progs(s.programs.size());
    run.start = runner::now();
    size_t next = 0;
    // A stalled machine may wake us past the end: what was due before it is still done.
    while (runner::now() - run.start < s.end || (next < s.actions.size() && s.actions[next].at < s.end)) {
        start_due(s, run, progs);
        for (; next < s.actions.size() && s.actions[next].at <= runner::now() - run.start; ++next)
            act(s.actions[next], run, progs);
        std::vector<runner::Program *> running;
        for (auto &p : progs)
            if (p)
                running.push_back(p.get());
        runner::Program::pump_all(running, 0.002);
    }
    finish(s, run, progs);
    return run;
}

// The functions of a program, by their offset in it (nm, names without
// their parameter lists).
std::map<unsigned long, std::string> symbols(const std::string &path)
{
    runner::Options o;
    o.standard_preload = false;
    runner::Program nm({"nm", "-C", "--defined-only", path}, o);
    std::map<unsigned long, std::string> found;
    if (!nm.wait_end(10))
        return found;
    std::istringstream in(nm.output());
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string address, type, name;
        if (!(words >> address >> type) || (type != "t" && type != "T"))
            continue;
        std::getline(words >> std::ws, name);
        found[std::stoul(address, nullptr, 16)] = name.substr(0, name.find('('));
    }
    return found;
}

// Where the program's file is mapped once it runs (strace execs it first):
// a handler's address minus this is its offset in the file.
std::optional<unsigned long> load_base(pid_t pid, const std::string &path, double timeout)
{
    std::error_code ec;
    const auto wanted = std::filesystem::canonical(path, ec);
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const double until = runner::now() + timeout; runner::now() < until; usleep(1000)) {
        if (std::filesystem::read_symlink(proc + "/exe", ec) != wanted)
            continue;
        std::ifstream maps(proc + "/maps");
        for (std::string line; std::getline(maps, line);) {
            std::istringstream f(line);
            std::string range, perms, offset, dev, inode, file;
            // The path is the rest of the line: a checkout's may hold blanks.
            f >> range >> perms >> offset >> dev >> inode;
            std::getline(f >> std::ws, file);
            if (file == wanted.string())
                return std::stoul(range, nullptr, 16) - std::stoul(offset, nullptr, 16);
        }
    }
    return std::nullopt;
}

}  // namespace timeline
