// Benchmark: how fast and how exactly the programs react, next to a floor
// (a program that does only what the kernel must do) and to the same
// behaviour written in sh and in Python. Contenders take turns, sample by
// sample, so that a noisy moment of the machine hits them all alike. Prints
// a Markdown table and writes it to a file.
//   bench [--smoke] [--only tracing|tool|check] [--out FILE]
#include "bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

double percentile(Samples v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

bool on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// python3's own executable, past any wrapper script on $PATH; empty where
// there is none, and its rows are left out.
std::string python_path()
{
    if (!on_path("python3"))
        return "";
    try {
        Run py({"python3", "-c", "import sys; print(sys.executable)"});
        py->wait_end(10.0);
        const auto &lines = py->lines();
        const std::string path = lines.empty() ? "" : lines[0].text;
        return !path.empty() && access(path.c_str(), X_OK) == 0 ? path : "";
    } catch (const std::exception &) {
        return "";
    }
}

Settings read_settings(int argc, char **argv, std::string &out_path)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--smoke") == 0)
            s.smoke = true;
        else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out_path = argv[++i];
        else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            s.only = argv[++i];
    }
    if (s.smoke) {
        s.starts = 5;
        s.signals = 10;
        s.runs = 1;
        s.passes = 3;
        s.script_budget = 1.0;
    }
    s.python = python_path();
    return s;
}

std::string heading(const Settings &s)
{
    char date[64];
    const time_t t = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d", gmtime(&t));
    std::string h = "Measured " + std::string(date) + " on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                    " cores" + (s.smoke ? " (smoke run: too few samples to mean anything)" : "") + ".\n";
    if (s.python.empty())
        h += "\npython3 is not on $PATH: its rows are left out.\n";
    if (!can_guard())
        h += "\nexterminador is not run: its kill guard is built with the tests (libgtest-dev).\n";
    return h;
}

// The smoke pass holds up to about 40 descriptors at once (listeners,
// pipes, terminals): the limit is raised that far if it can be, and a
// limit that stays lower makes the pass skip.
constexpr long kSmokeDescriptors = 64;

}  // namespace

bool can_guard()
{
#ifdef KILL_GUARD_PATH
    return true;
#else
    return false;
#endif
}

Run::Run(const std::vector<std::string> &argv, const std::vector<pid_t> &may_kill,
         const std::vector<std::string> &trace)
{
    runner::Options o;
    o.standard_preload = false;
    o.trace = trace;
    const std::string &name = argv.at(0);
    if (name.substr(name.rfind('/') + 1) == "exterminador") {
#ifdef KILL_GUARD_PATH
        std::string allow;
        for (pid_t p : may_kill)
            allow += std::to_string(p) + ",";
        o.env.push_back("KILL_GUARD_ALLOW=" + allow);
        o.preload.push_back({"kill_guard", KILL_GUARD_PATH});
#else
        (void)may_kill;
        throw std::logic_error("exterminador runs only with its kill guard, built with the tests");
#endif
    }
    program_ = std::make_unique<runner::Program>(argv, o);
}

double Run::wait_line(const std::string &prefix, double timeout)
{
    for (const double until = runner::now() + timeout;;) {
        const auto &lines = program_->lines();
        for (; next_ < lines.size(); ++next_)
            if (lines[next_].text.rfind(prefix, 0) == 0)
                return program_->started() + lines[next_++].at;
        if (runner::now() > until || ended_)
            return -1;
        if (program_->ended()) {
            ended_ = true;
            program_->wait_end(1.0);   // what it wrote before the end
        } else {
            runner::Program::pump_all({program_.get()}, until - runner::now());
        }
    }
}

void Table::section(const std::string &title, const std::string &unit)
{
    md_ << "\n| " << title << " (" << unit << ") | n | median | p99 | baseline | its median | ratio |\n"
        << "|---|---:|---:|---:|---|---:|---:|\n";
}

void Table::row(const std::string &name, const Samples &v, const std::string &base_name, const Samples &base,
                double scale)
{
    char line[512];
    const double m = percentile(v, 0.5) * scale;
    snprintf(line, sizeof line, "| %s | %zu | %.3f | %.3f | ", name.c_str(), v.size(), m,
             percentile(v, 0.99) * scale);
    md_ << line;
    if (base.empty()) {
        md_ << "- | - | - |\n";
        return;
    }
    const double b = percentile(base, 0.5) * scale;
    snprintf(line, sizeof line, "%s | %.3f | %.2fx |\n", base_name.c_str(), b, m / b);
    md_ << line;
}

}  // namespace bench

int main(int argc, char **argv)
{
    std::string out_path = "bench-results.md";
    try {
        const bench::Settings s = bench::read_settings(argc, argv, out_path);
        if (const long allowed = runner::raise_open_files(bench::kSmokeDescriptors);
            s.smoke && allowed < bench::kSmokeDescriptors) {   // said as GoogleTest says a skip
            std::cout << "bench: Skipped\nthe smoke pass needs " << bench::kSmokeDescriptors
                      << " open descriptors, and RLIMIT_NOFILE allows " << allowed << "\n[  SKIPPED ] bench_smoke\n";
            return 0;
        }
        bench::Table table;
        if (s.only.empty()) {
            bench::Listeners listeners(s);
            bench::measure_startup(s, table);
            bench::measure_signals(s, listeners, table);
            bench::measure_alarms(s, table);
            bench::measure_kills(s, table);
            bench::measure_memory(s, table);
        }
        if (s.only.empty() || s.only == "tracing")
            bench::measure_tracing(s, table);
        if (s.only.empty() || s.only == "tool")
            bench::measure_tool(s, table);
#ifdef CHECK_PATH
        if (s.only.empty() || s.only == "check")
            bench::measure_check(s, table);
#endif
        const std::string result = bench::heading(s) + table.markdown();
        std::cout << result;
        std::ofstream(out_path) << result;
    } catch (const std::exception &e) {
        std::cerr << "bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
