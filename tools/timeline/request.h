// Request: what to run, what to do to it and when, and what to write. The
// command line and a scenario file both give one; nothing downstream knows
// which it came from.
#pragma once

#include "model.h"
#include "words.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace timeline {

// Bad input (an option, a time, an action, a signal, a lane): status 2.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Launch {
    std::vector<std::string> argv;   // the program (a name of ours, a path, or on $PATH) and its arguments
    std::string lane;                // its lane's name; empty: named for the program
    double at = 0;                   // seconds after the first program's start
    std::vector<int> ignored;        // signals it inherits ignored
};

// A timed action. lane: the lane it is aimed at (a name such as child1, or
// a pid as the program printed it); empty: the first program. The keys and
// the text go to that lane's terminal.
struct Timed {
    double at = 0;
    Input::Kind kind = Input::Kind::ctrl_c;
    std::string text;   // type: the text, {pid:LANE} for that lane's pid
    int signal = 0;     // kill
    std::string lane;
};

struct Request {
    std::string title;
    std::string title_pt;   // title-pt: the same in Portuguese
    std::vector<Launch> programs;
    std::vector<Timed> actions;          // in time order
    std::optional<double> end;           // none: when every process has ended
    std::vector<Question> questions;      // ask: in English
    std::vector<Question> questions_pt;   // ask-pt: the same in Portuguese
    Lang lang = Lang::en;
    // Where to write each form; "-" is standard output.
    std::optional<std::string> svg, txt, json, html, trace_event;
    std::optional<std::string> save_scenario;   // what was typed, as a scenario that replays it
    bool from_scenario = false;   // read from a scenario file
    bool quiet = false;           // the program's output not shown as it comes
    // Live: the user's terminal is the program's keyboard (no action given,
    // standard input a terminal); decided by the caller, not parsed.
    bool live = false;
    bool help = false, version = false;
};

// The longest text one type: action may give a line: a terminal's line
// holds 4095 characters and its newline, and drops what goes beyond.
constexpr size_t kLongestLine = 4095;

constexpr double kLongestRun = 30;   // seconds, when no end is given

// The command line (argv[0] excluded). Throws BadInput.
Request parse_command_line(const std::vector<std::string> &args);
// A scenario file into `r` (keeping what the command line set). Throws
// BadInput, or std::runtime_error when the file cannot be read.
void read_scenario(const std::string &path, Request &r);
// Outside text as an error line shows it: as it is when short and plain,
// else quoted, its control bytes escaped, and cut.
std::string shown(const std::string &text);
// One action as written on the command line: ctrl-c, type:TEXT, kill:SIG[:LANE] ...
Timed parse_action(const std::string &at, const std::string &action);

// --help, in the words of `lang`.
std::string usage(Lang lang = Lang::en);

}  // namespace timeline
