// parse: strace's text (-f -ttt -T) into entries, one a system call, a
// signal the kernel is delivering, or the end of a process. Takes the text
// and gives typed entries; knows nothing of the model. No line is kept
// once read: an entry holds the call's arguments and what was made of the
// rest, its names as atoms.
//
// A call strace split in two ("<unfinished ...>" then "<... resumed>", with
// other processes' lines between) comes out as one entry at its start. A
// call that never returned because its process died ("= ?", or an unfinished
// call with no resumption) is marked cut.
#pragma once

#include "atom.h"
#include "signals.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace timeline {

// A call's arguments as strace wrote them, split at its top-level commas,
// in one string: each ends with a NUL, so that every argument's data() is
// a C string too.
class Args {
public:
    Args() = default;
    explicit Args(std::string_view written);   // "1, {sa_handler=...}, NULL, 8"
    size_t size() const;
    bool empty() const { return text_.empty(); }
    std::string_view operator[](size_t i) const;
    std::string_view back() const { return (*this)[size() - 1]; }

private:
    std::string text_;
};

struct Entry {
    enum class Kind : uint8_t { call, signal, exit };
    double t = 0;      // strace's time stamp (seconds of CLOCK_REALTIME)
    double end = 0;    // call: when it returned (t + its duration)
    long result = 0;                 // call, with returned: the return value
    std::optional<long> value;       // signal: si_int, the value sigqueue or a timer gave it
    Args args;                       // call
    pid_t pid = 0;
    pid_t from = 0;                  // signal: si_pid, or 0
    int sig = 0;                     // signal: the one being delivered; exit: the killing one
    int status = -1;                 // exit: its status
    int timer = -1;                  // signal: si_timerid, the timer that sent it, or -1
    uint32_t line = 0;               // the line it starts on, from 0
    Atom name;                       // call
    Atom error;                      // call: errno's name: EINTR, ERESTARTSYS ...
    Atom code;                       // signal: si_code: SI_USER, SI_KERNEL, CLD_EXITED ...
    Kind kind = Kind::call;
    bool returned = true;            // call: false: cut by death, or still running
    bool core = false;               // exit by a signal: a core was dumped
    bool stopped = false;            // signal: "--- stopped by SIG ---"
};

// The whole text, in the order the entries start.
std::vector<Entry> parse_trace(std::string_view text);

// strace's text as it comes, whole lines at a time: each entry once it is
// finished (a split call at its "<... resumed>" line, or at its process's
// end), in the order they finish.
class TraceReader {
public:
    void feed(std::string_view lines, std::vector<Entry> &done);
    // One whole line, without its newline.
    void line(std::string_view text, std::vector<Entry> &done);
    // The calls still unfinished: cut by the trace's end.
    void rest(std::vector<Entry> &left);

private:
    struct Open {
        Entry entry;
        std::string written;   // its arguments so far, as strace wrote them
    };
    void resume(Open &open, std::string_view rest, double t);
    std::map<pid_t, Open> open_;
    uint32_t lines_ = 0;
};

// Pieces of strace's notation, for whoever reads an entry's arguments.
SigSet parse_set(std::string_view set);   // [INT ALRM], ~[KILL], []
bool complement_set(std::string_view set);
std::string unquote(std::string_view quoted);
double timespec_seconds(std::string_view ts);        // {tv_sec=1, tv_nsec=5}, or tv_usec
// A siginfo's fields into `e`: si_code, si_pid, si_int, si_timerid.
void read_siginfo(std::string_view text, Entry &e);
std::string_view field(std::string_view text, std::string_view key);   // key=value
// A number at the start of a text (strtol's reading, base 0: 0x.. too); 0 for none.
long number(std::string_view text);

}  // namespace timeline
