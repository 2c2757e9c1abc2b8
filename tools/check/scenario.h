// A scenario: one run of a submission in the sandbox, with what is done to
// it and when; and what the run gave. Scenarios of one submission run side
// by side, so that checking it takes its longest scenario's time.
#pragma once

#include "runner.h"
#include "trace.h"

#include <optional>
#include <string>
#include <vector>

namespace check {

struct Action {
    enum class Kind { ctrl_c, send, type, close_input };
    double at = 0;     // seconds after the start
    Kind kind = Kind::ctrl_c;
    int signal = 0;    // send
    std::string text;  // type; "{pid}" stands for the program's own number
};

struct Scenario {
    bool terminal = true;           // a shell's foreground job, else on pipes
    bool echo = false;              // terminal: what is typed shows
    std::vector<int> ignored;       // inherited as SIG_IGN
    unsigned alarm = 0;             // an alarm pending at the start
    std::vector<Action> actions;
    double until = 0;               // seconds the run lasts at most
    bool trace = true;              // under strace
    // With the handler checker loaded (where it can be): it sees each
    // unsafe call, and raises `deliver` (a signal, 0: none) in the middle
    // of main's first text to standard output once its handler is in.
    bool watched = false;
    int deliver = 0;
    std::vector<runner::Preload> preload;
    std::vector<std::string> env;
};

// A kill(2) or its kin, as strace saw it.
struct Sent {
    pid_t from = 0;   // the sender's number in the sandbox
    long to = 0;
    int signal = 0;
    long result = 0;
};

struct Ran {
    std::vector<runner::Line> lines;
    std::string output;
    std::string errors;
    std::string reports;            // what the preloaded libraries said
    bool watched = false;           // the handler checker was loaded into it
    std::optional<runner::End> end; // nullopt: it ran until the scenario's end
    double ended_at = 0;            // seconds after the start
    pid_t pid = 0;                  // its number in the sandbox
    std::vector<Sent> sent;
    std::vector<timeline::Entry> trace;
    long left = 0;                  // processes still alive a moment after its end
    bool tracer_lost = false;       // strace was killed while the program ran (kill -1)
    std::string failure;            // the run could not be made: why
};

// Where the sandbox's own pieces are: its init, and what to bind read-only.
struct Place {
    std::string init;
    std::vector<std::string> read_only;
    // A sanitizer's runtime reserves terabytes of address space at its
    // start: a sanitized program runs with no limit on its memory.
    bool sanitized = false;
};

// Runs every scenario of `program` at once and gives what each did.
std::vector<Ran> run_all(const std::string &program, const std::vector<Scenario> &scenarios, const Place &place);

}  // namespace check
