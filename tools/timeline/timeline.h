// The timeline tool, stage by stage: read a scenario, run it under strace,
// parse the trace, derive what the kernel held for each process, lay it out,
// and write the picture (SVG) and the timed transcript.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace timeline {

// ---- the scenario ----------------------------------------------------------

struct Action {
    double at;
    std::string kind;   // ctrl-c, kill, type
    std::string arg;    // signal name, or the text typed
    std::string lane;
};

struct ProgramLane {
    std::string name, program;
    std::string child;   // the lane name of the process it forks, if any
    double at = 0;
    bool echo = false;   // its terminal echoes what is typed
};

struct Scenario {
    std::string title;
    std::vector<ProgramLane> programs;
    std::vector<int> ignored;   // inherited ignored by the first program
    std::vector<Action> actions;
    double end = 10;
};

Scenario read_scenario(const std::string &path);

// ---- the run ----------------------------------------------------------------

struct Done {   // an action as it was carried out
    Action action;
    double at;             // scenario seconds
    pid_t target = -1;
};

struct RunProgram {
    std::string lane, program, path, child;
    pid_t pid = -1;
    std::string trace;
    std::string ending;    // how the runner saw it end, or that it still ran
    std::map<unsigned long, std::string> handlers;   // address -> function name
    std::vector<int> ignored;
};

struct Run {
    std::vector<RunProgram> programs;
    std::vector<Done> done;
    double start = 0;          // runner::now() at the scenario's time 0
    double real_offset = 0;    // CLOCK_REALTIME minus CLOCK_MONOTONIC
};

// Stops with a clear message when strace is not on $PATH.
void require_strace();
Run run_scenario(const Scenario &s);
std::map<unsigned long, std::string> symbols(const std::string &path);
std::optional<unsigned long> load_base(pid_t pid, const std::string &path, double timeout);

// ---- the trace ----------------------------------------------------------------

struct Entry {
    enum Kind { call, signal, exit } kind = call;
    pid_t pid = 0;
    double start = 0, end = 0;   // scenario seconds
    bool finished = true;        // a call that returned
    std::string name, args, result;   // call: name(args) = result
    int sig = 0;                 // signal: the signal; exit: the killing one
    std::string code;            // signal: si_code
    pid_t sender = 0;            // signal: si_pid
    int status = -1;             // exit: exit status
};

std::vector<Entry> parse_trace(const std::string &text, double offset);
std::vector<std::string> split_args(const std::string &args);
std::string unquote(const std::string &quoted);
int signal_number(const std::string &name);
std::string signal_name(int sig);
std::vector<int> parse_set(const std::string &set);

// ---- what the kernel held ------------------------------------------------------

struct Span {
    double from, to;
    std::string kind;    // see the legend in layout.cpp
    std::string label;   // said in the picture
    double seconds = 0;  // an alarm: what it was set for
};

struct Mark {
    double at;
    std::string kind;
    std::string label;
    int number = 0;      // output: the text's number in the list
};

struct Process {
    pid_t pid = 0;
    std::string lane, program;
    pid_t parent = 0;
    double born = 0, ended = -1;
    std::string ending;
    std::vector<int> signals;              // those drawn, in order
    std::map<int, std::vector<Span>> disposition, blocked, pending;
    std::map<int, std::vector<Mark>> deliveries;
    std::vector<std::string> brief;        // notes on blocks too short to draw
    std::vector<Span> waits, alarms;
    std::vector<Mark> writes, alarm_marks, sends;
    bool sends_row = false;                // a row for its kill calls, even empty
};

struct Printed {   // one write, numbered in time order
    int number;
    double at;
    std::string lane, text;
    bool error = false;   // to standard error
};

struct Arrow {
    double at;
    std::string from;     // a lane, or an outside source
    pid_t to = 0;
    int sig = 0;
    std::string label;
};

struct Note {   // one line of the transcript
    double at;
    std::string who, text;
};

struct Story {
    std::string title;
    double end = 0;
    std::vector<std::string> sources;   // outside senders: terminal, shell, keyboard
    std::vector<Process> processes;
    std::vector<Printed> printed;
    std::vector<Arrow> arrows;
    std::vector<Note> notes;
};

Story derive(const Scenario &s, const Run &run);

// ---- the picture ---------------------------------------------------------------

struct Text {
    double x, y, size;
    std::string text, fill = "#000", weight = "normal";
};

struct Drawing {
    double width = 900, height = 0;
    std::vector<std::string> shapes;   // SVG elements in drawing order
    std::vector<Text> texts;
};

constexpr double kFont = 12;
double text_width(const std::string &text, double size);

Drawing lay_out(const Story &story);
std::string render_svg(const Drawing &d, const std::string &title);
std::string write_transcript(const Story &story);

std::string fixed(double v, int digits = 2);

}  // namespace timeline
