// sinais-timeline whole against strace -f alone on the same program, taking
// turns: a 1 s program (the floor), loops of self-kills (bench/storm.cpp),
// and an endless one cut at 30 s; the wall time from the start to the end
// seen, and the peak memory of the tool's own processes (each that runs the
// tool's file: not strace, not the program), sampled while they run.
#include "bench.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

namespace bench {

namespace {

struct Sampled {
    double wall = -1;        // seconds from the start to the end seen, -1: it did not end
    double sum_kib = 0;      // the tool's processes' peaks, added up
    double largest_kib = 0;  // the largest of them
};

std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> up;
    DIR *d = opendir("/proc");
    while (const dirent *e = d != nullptr ? readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (pid <= 0 || !std::getline(f, line) || line.rfind(')') == std::string::npos)
            continue;
        up[pid] = static_cast<pid_t>(std::atol(line.c_str() + line.rfind(')') + 4));
    }
    if (d != nullptr)
        closedir(d);
    return up;
}

double hwm_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6);
    return 0;
}

// The peaks of `top` and each process below it that runs `file`, so far.
void sample(pid_t top, const std::filesystem::path &file, std::map<pid_t, double> &peaks)
{
    const auto up = parents();
    for (const auto &[pid, parent] : up) {
        pid_t p = pid;
        for (int depth = 0; depth < 64 && p != top && p > 1; ++depth)
            p = up.count(p) ? up.at(p) : 0;
        std::error_code ec;
        if (p == top && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == file)
            peaks[pid] = std::max(peaks[pid], hwm_kib(pid));
    }
}

Sampled run(const std::vector<std::string> &argv, double timeout, bool memory)
{
    Sampled s;
    Run p(argv);
    std::map<pid_t, double> peaks;
    const auto file = std::filesystem::canonical(TIMELINE_PATH);
    for (const double until = runner::now() + timeout; !p->ended() && runner::now() < until;) {
        if (memory)
            sample(p->pid(), file, peaks);
        runner::Program::pump_all({&*p}, memory ? 0.005 : 0.05);
    }
    if (!p->wait_end(1.0))
        return s;
    s.wall = runner::now() - p->started();
    for (const auto &[pid, kib] : peaks) {
        s.sum_kib += kib;
        s.largest_kib = std::max(s.largest_kib, kib);
    }
    return s;
}

// strace as a user runs it; `pinned`: kept on one CPU, as the tool keeps
// what it traces (where the scheduler puts the two, strace -f alone may
// take from one to five times as long on a storm).
std::vector<std::string> strace_alone(const std::vector<std::string> &program, bool pinned = false)
{
    std::vector<std::string> argv = {"strace", "-f", "-o", "/dev/null", "--"};
    if (pinned)
        argv.insert(argv.begin(), {"taskset", "-c", std::to_string(std::max(0, sched_getcpu()))});
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

std::vector<std::string> tool(const std::vector<std::string> &program, const std::vector<std::string> &options)
{
    std::vector<std::string> argv = {TIMELINE_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

void add(Samples &v, double x)
{
    if (x >= 0)
        v.push_back(x);
}

// The same program under strace alone and under the tool, in turns.
void side_by_side(Table &table, const std::string &name, const std::vector<std::string> &program,
                  const std::vector<std::string> &options, int rounds, double timeout)
{
    Samples alone, pinned, whole, added;
    for (int i = 0; i < rounds; ++i) {
        const double a = run(strace_alone(program), timeout, false).wall;
        add(pinned, run(strace_alone(program, true), timeout, false).wall);
        const double b = run(tool(program, options), timeout, false).wall;
        add(alone, a);
        add(whole, b);
        if (a >= 0 && b >= 0)
            added.push_back(b - a);
    }
    table.row(name + ": strace -f alone", alone, "", {}, 1);
    table.row(name + ": strace -f alone, on one CPU", pinned, "", {}, 1);
    table.row(name + ": sinais-timeline", whole, "strace -f alone", alone, 1);
    table.row(name + ": sinais-timeline", whole, "strace -f on one CPU", pinned, 1);
    table.row(name + ": added (each round's difference to strace -f alone)", added, "", {}, 1);
}

// The page of a storm of 40 000 signals: written by the tool, then opened
// in headless Chromium to its DOM (with a second of the page's own time).
void page_of_a_storm(Table &table)
{
    char dir[] = "/tmp/sinais-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return;
    const std::string page = std::string(dir) + "/storm.html", profile = std::string(dir) + "/profile";
    const Sampled written = run(tool({STORM_PATH, "40000"}, {"--html", page}), 600, false);
    Sampled opened;
    try {
        opened = run({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                      "--virtual-time-budget=1000", "--dump-dom", "file://" + page},
                     300, false);
    } catch (const std::exception &e) {
        std::cerr << "bench: " << e.what() << ": the page not opened\n";   // its row left empty
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(page, ec);
    std::filesystem::remove_all(dir, ec);
    table.section("The page of a storm of 40 000 self-kills", "s, MB");
    table.row("sinais-timeline --html: the start to the end seen", {written.wall}, "", {}, 1);
    table.row("its size", {static_cast<double>(bytes) / 1e6}, "", {}, 1);
    if (opened.wall >= 0)
        table.row("headless Chromium: opened, its DOM read", {opened.wall}, "", {}, 1);
}

}  // namespace

void measure_tool(const Settings &s, Table &table)
{
    if (run(strace_alone({FLOOR_PATH}), 10, false).wall < 0) {
        std::cerr << "bench: strace -f did not run here: the tool not measured\n";
        return;
    }
    const int rounds = s.smoke ? 1 : 10;
    const std::vector<std::string> json = {"--json", "/dev/null"}, svg = {"--svg", "/dev/null"};
    table.section("sinais-timeline against strace -f alone: the start to the end seen", "s");
    side_by_side(table, "1 s program (floor)", {FLOOR_PATH}, json, rounds, 60);
    // The run and its model (--json), linear in the trace; and the picture's own cost beside it.
    for (const long kills : s.smoke ? std::vector<long>{1000} : std::vector<long>{10000, 20000, 40000})
        side_by_side(table, "storm of " + std::to_string(kills) + " self-kills, --json", {STORM_PATH, std::to_string(kills)},
                     json, s.smoke ? 1 : 5, 600);
    if (!s.smoke)
        side_by_side(table, "storm of 10000 self-kills, --svg", {STORM_PATH, "10000"}, svg, 3, 600);
    Samples sum, largest;
    for (int i = 0; i < (s.smoke ? 1 : 5); ++i) {
        const Sampled m = run(tool({FLOOR_PATH}, json), 60, true);
        add(sum, m.sum_kib);
        add(largest, m.largest_kib);
    }
    table.section("Peak memory of sinais-timeline's own processes (VmHWM; not strace, not the program)", "KiB");
    table.row("1 s program: all of them, added up", sum, "", {}, 1);
    table.row("1 s program: the largest", largest, "", {}, 1);
    if (s.smoke)
        return;
    // --json: the run and its model; a picture of it is the writers' to bound.
    const Sampled endless = run(tool({STORM_PATH}, {"--end", "30", "--json", "/dev/null"}), 900, true);
    table.section("An endless storm of self-kills, --end 30, --json (the run ends where its trace is full)", "s, KiB");
    table.row("sinais-timeline: the start to the end seen", {endless.wall}, "", {}, 1);
    table.row("sinais-timeline: peak memory, all its processes added up", {endless.sum_kib}, "", {}, 1);
    page_of_a_storm(table);
}

}  // namespace bench
