// parse: strace's text (-f -ttt -T) into entries, one a system call, a
// signal the kernel is delivering, or the end of a process. Takes the text
// and gives typed entries; knows nothing of the model.
//
// A call strace split in two ("<unfinished ...>" then "<... resumed>", with
// other processes' lines between) comes out as one entry at its start. A
// call that never returned because its process died ("= ?", or an unfinished
// call with no resumption) is marked cut.
#pragma once

#include "signals.h"

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace timeline {

struct Entry {
    enum class Kind { call, signal, exit };
    Kind kind = Kind::call;
    pid_t pid = 0;
    double t = 0;      // strace's time stamp (seconds of CLOCK_REALTIME)
    double end = 0;    // call: when it returned (t + its duration)
    // call
    std::string name;
    std::vector<std::string> args;   // split at top-level commas
    bool returned = true;            // false: cut by death, or still running
    long result = 0;                 // with returned: the return value
    std::string error;               // errno's name: EINTR, ERESTARTSYS ...
    // signal: the one being delivered, and its siginfo
    int sig = 0;
    std::string code;                // si_code: SI_USER, SI_KERNEL, CLD_EXITED ...
    pid_t from = 0;                  // si_pid, or 0
    std::optional<long> value;       // si_int: the value sigqueue or a timer gave it
    long timer = -1;                 // si_timerid: the timer that sent it, or -1
    // exit: a status, or the killing signal
    int status = -1;
    bool core = false;
    bool stopped = false;            // signal: "--- stopped by SIG ---"
    size_t line = 0;                 // the line it starts on, from 0
};

// The whole text, in the order the entries start.
std::vector<Entry> parse_trace(const std::string &text);

// strace's text as it comes, whole lines at a time: each entry once it is
// finished (a split call at its "<... resumed>" line, or at its process's
// end), in the order they finish.
class TraceReader {
public:
    std::vector<Entry> feed(const std::string &lines);
    // The calls still unfinished: cut by the trace's end.
    std::vector<Entry> rest();

private:
    void line(const std::string &text, std::vector<Entry> &done);
    std::map<pid_t, Entry> open_;
    size_t lines_ = 0;
};

// Pieces of strace's notation, for whoever reads an entry's arguments.
std::vector<int> parse_set(const std::string &set);   // [INT ALRM], ~[KILL], []
bool complement_set(const std::string &set);
std::string unquote(const std::string &quoted);
double timespec_seconds(const std::string &ts);        // {tv_sec=1, tv_nsec=5}, or tv_usec
// A siginfo's fields into `e`: si_code, si_pid, si_int, si_timerid.
void read_siginfo(const std::string &text, Entry &e);
std::string field(const std::string &text, const std::string &key);   // key=value

}  // namespace timeline
