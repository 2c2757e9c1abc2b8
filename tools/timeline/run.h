// run: the request's programs under strace, each on its own terminal, and
// the timed actions done to them. Takes a Request; gives the traces and what
// was done, as they were: no reading of the trace beyond finding lanes.
#pragma once

#include "request.h"
#include "trace.h"

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace timeline {

struct Traced {
    std::string lane;       // as the request named it, or empty
    std::string path;       // the program run
    std::vector<std::string> argv;
    pid_t pid = -1;
    std::vector<Entry> entries;   // strace's lines, read as they came, in the order they start
    std::map<unsigned long, std::string> handlers;   // address -> function name
    // The same for each program a process of it exec'd, by (pid, the path execve named).
    std::map<std::pair<pid_t, std::string>, std::map<unsigned long, std::string>> exec_handlers;
    std::vector<int> ignored;
};

struct Done {
    Timed action;
    double t = 0;            // realtime seconds, on strace's clock
    pid_t target = 0;        // its lane's process (keys: the terminal's), or 0: no such lane yet
    bool done = false;       // false: its target had ended, or the run had
};

struct Recording {
    std::vector<Traced> programs;
    std::vector<Done> done;
    double origin = 0;       // realtime of the first program's start: the model's 0
    double end = 0;          // realtime of the run's end
    bool cut = false;        // ended by the time limit with processes alive, all killed after it
    bool full = false;       // ended early: the trace held kMostLines
    bool at_limit = false;   // cut by the run's limit (--end, or kLongestRun), not by the user or a signal
    pid_t tool = 0;          // this tool's pid: the sender of its kills
};

// The most lines of strace's a run keeps: past them it ends there, as at --end.
constexpr size_t kMostLines = 300000;

// Where the run meets the user: keys read from `keys` (live), the programs'
// output shown on `display` as it comes, and the tool's own standard input
// given to the program; -1: none of these.
struct UserSide {
    int keys = -1;
    int display = -1;
    int input = -1;   // given to the first program as its standard input
};

// Set by a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that asks the run to
// end now: it is cut there and drawn.
extern volatile sig_atomic_t stop_requested;

// Throws std::runtime_error: no strace (naming the package), a program that
// cannot be run (its path and the reason), a process that could not be
// killed at the end (its pid).
Recording record(const Request &r, const UserSide &user = {});
// The file a program name runs, as the run finds it (one of ours, a path,
// or the first on $PATH), once it is known to be an executable file;
// throws std::runtime_error with its path and the reason, as a shell says it.
std::string program_file(const std::string &name);
// strace's options for every program traced (the benchmark times them too).
const std::vector<std::string> &trace_options();
// Keeps this process and all it starts on the CPU it is on (record does).
void one_cpu();

}  // namespace timeline
