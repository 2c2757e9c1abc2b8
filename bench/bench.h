// The benchmark's parts: what a measurement gets, and what it hands back.
#pragma once

#include "runner.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Samples = std::vector<double>;

struct Settings {
    bool smoke = false;
    int starts = 200;            // fresh starts per contender
    int signals = 1000;          // signals per contender
    int runs = 10;               // alarm runs side by side
    int passes = 30;             // loop passes timed
    double script_budget = 20;   // seconds a slow script baseline may take
    std::string python;          // python3's own path, or empty
    std::string only;            // one section ("tracing"), or empty for all
};

// A program started for measuring: no check, and the lines waited for so
// far. An exterminador always has the tests' kill guard preloaded, which lets
// it signal only `may_kill`; where the guard is not built it is not started
// (std::logic_error).
class Run {
public:
    // Under strace with `trace` as its options, when there are any.
    explicit Run(const std::vector<std::string> &argv, const std::vector<pid_t> &may_kill = {},
                 const std::vector<std::string> &trace = {});
    runner::Program &operator*() { return *program_; }
    runner::Program *operator->() { return program_.get(); }
    // When the next line beginning with `prefix` was read (runner::now()),
    // or -1 if none came within `timeout`.
    double wait_line(const std::string &prefix, double timeout = 5.0);

private:
    std::unique_ptr<runner::Program> program_;
    size_t next_ = 0;
    bool ended_ = false;   // and all it wrote before is read
};

// Whether exterminador may be started: its kill guard is built.
bool can_guard();

class Table {
public:
    void section(const std::string &title, const std::string &unit);
    // One row: median and p99 of `v`, and the ratio of its median to the
    // baseline's (none when `base` is empty); `scale` turns seconds into the unit.
    void row(const std::string &name, const Samples &v, const std::string &base_name, const Samples &base,
             double scale);
    std::string markdown() const { return md_.str(); }

private:
    std::ostringstream md_;
};

const std::string kAlarmReport = "O sinal 14 foi recebido: SIGALRM";

void measure_startup(const Settings &s, Table &table);
// The long-lived contenders for outside SIGALRMs, started first so that
// their own alarms are over by the time they are measured.
struct Listeners {
    explicit Listeners(const Settings &s);
    Run simples, rearmado, sh;
    std::unique_ptr<Run> python;
};
void measure_signals(const Settings &s, Listeners &l, Table &table);
void measure_alarms(const Settings &s, Table &table);
void measure_kills(const Settings &s, Table &table);
void measure_memory(const Settings &s, Table &table);
// What tracing as sinais-timeline does (bench/trace.cpp) adds to a report.
void measure_tracing(const Settings &s, Table &table);
// sinais-timeline whole against strace -f alone (bench/tool.cpp): wall time,
// a storm of signals, and the memory of the tool's own processes.
void measure_tool(const Settings &s, Table &table);
// sinais-check on each of our programs (bench/check.cpp), where it is built.
void measure_check(const Settings &s, Table &table);

}  // namespace bench
