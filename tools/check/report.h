// sinais-check's report model: what one submission's checks found, typed,
// with no word in it. The writers (text, JSON, and whatever is built on
// them) read this model and the words (words.h) and nothing else.
//
// What it promises whoever builds on it (a batch, a summary, a grader's
// format), kept stable from one version to the next:
// - A check is one value of `Check`; its id (`id()`), kind (`kind()`) and
//   program (`program_of()`) never change once released. An id is unique
//   within its program; "PROGRAM/ID" is unique everywhere. New checks may be
//   added; none is renamed or removed.
// - `Kind` and `Program` keep their values and names; new kinds may come.
// - A Result is passed or not; a failed one carries what was expected and
//   what the program did as typed facts, and a hint where a common fault
//   explains it. A passed one may carry a note (a check that could not be
//   run says so there, and counts as passed).
// - A Submission's checks come in the order of `checks_of(program)`; a
//   build that failed leaves only `build` in it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace check {

enum class Program { resiste_interrupcao, alarme_simples, alarme_rearmado, alvo, exterminador, pai_e_filho };

enum class Kind { build, text, timing, signal, exit, safety, input, leftover, contained };

enum class Check {
    // resiste_interrupcao
    resiste_build, resiste_narration, resiste_rhythm, resiste_report, resiste_report_at_once,
    resiste_survives_first, resiste_second_ends, resiste_inherited_ignore, resiste_safety, resiste_contained,
    resiste_leftover,
    // alarme_simples
    simples_build, simples_header, simples_loop, simples_report, simples_alarm_at_5, simples_rhythm,
    simples_outside_alarm, simples_pending_alarm, simples_ctrl_c, simples_safety, simples_contained,
    simples_leftover,
    // alarme_rearmado
    rearmado_build, rearmado_header, rearmado_rearm, rearmado_rearm_at_3, rearmado_report, rearmado_alarm_at_8,
    rearmado_interrupt, rearmado_interrupt_status, rearmado_interrupt_in_wait, rearmado_outside_alarm_in_wait,
    rearmado_pending_alarm, rearmado_safety, rearmado_contained, rearmado_leftover,
    // alvo
    alvo_build, alvo_texts, alvo_rhythm, alvo_sigkill, alvo_ctrl_c, alvo_contained, alvo_leftover,
    // exterminador
    exterminador_build, exterminador_prompt, exterminador_kills, exterminador_texts, exterminador_status,
    exterminador_number_forms, exterminador_bad_input, exterminador_out_of_range, exterminador_own_number,
    exterminador_ctrl_c, exterminador_contained, exterminador_leftover,
    // pai_e_filho
    pai_build, pai_lines, pai_wakes_at_5, pai_quiet, pai_exits, pai_ctrl_c, pai_outside_alarm, pai_orphan,
    pai_safety, pai_contained, pai_leftover,
    // added later, each listed with its program
    resiste_whole_lines, simples_whole_lines, rearmado_whole_lines, rearmado_interrupt_on_pipe,
    exterminador_texts_on_pipe, pai_lines_on_pipe,
};

const char *name(Program p);                       // "alvo"
std::optional<Program> program_named(const std::string &name);
const std::vector<Program> &all_programs();        // in the course's order
const char *name(Kind k);                          // "timing"
const char *id(Check c);                           // "rhythm": unique within its program
Kind kind(Check c);
Program program_of(Check c);
const std::vector<Check> &checks_of(Program p);    // in the order a report lists them

// How a process ended: an exit status, or the signal that killed it.
struct Ending {
    int status = -1;   // when it exited
    int signal = 0;    // when a signal killed it
    bool operator==(const Ending &o) const { return status == o.status && signal == o.signal; }
};

// The facts a check compares. Each says one thing; a writer shows it.
struct Text {            // bytes as written, newlines and blanks included
    std::string bytes;
};
struct Lines {           // whole lines, without their newlines
    std::vector<std::string> lines;
};
struct Moment {          // seconds after the start (or after what the check names)
    double at = 0;
    double tolerance = 0;   // expected: give or take this; 0 for what was measured
};
struct Never {};         // expected something that did not come, or came when nothing should
struct End {             // nullopt: still running when the check gave up on it
    std::optional<Ending> ending;
};
struct Send {            // a kill(2) a process made
    long pid = 0;        // as the program gave it: 0 and negatives name groups
    int signal = 0;
};
struct Sends {
    std::vector<Send> sends;
};
struct UnsafeCall {      // a function a handler called that is not async-signal-safe
    std::string function;   // "printf"
    std::string handler;    // its name, or "" where the program has no name for it
    int signal = 0;         // the signal it handles
    std::string interrupted;   // what of main's it can interrupt ("printf"), or "" if nothing
};
struct UnsafeCalls {     // each, once, in the order they were seen
    std::vector<UnsafeCall> calls;
};
enum class Limit { processes, cpu, file_size, memory, disk, outside_signal, time };
struct Build {
    std::string command;    // as run, words quoted where needed
    std::string output;     // the compiler's first lines
    bool found = true;      // false: no compiler on this machine
    std::vector<Limit> stopped = {};   // what of the sandbox stopped the compiler, if anything
};
struct Limits {          // what the sandbox stopped
    std::vector<Limit> hit;
};
struct Count {
    long n = 0;
};
struct Unobserved {};    // the program closed or replaced what the handler checker reports through
using Fact = std::variant<std::monostate, Text, Lines, Moment, Never, End, Sends, UnsafeCalls, Build, Limits, Count,
                          Unobserved>;

// A common fault that explains a failure.
enum class Hint {
    none,
    unsafe_in_handler,        // printf or the like in a handler
    default_not_restored,     // the second Ctrl-C was caught again
    stdio_buffered,           // lines held in stdio's buffer, seen late or lost
    prompt_not_flushed,       // the prompt waits in the buffer while the program reads
    wrong_target,             // the signal went to another process
    alarm_seconds,            // alarm() armed for other seconds
    wait_resumed,             // a wait a handler cut short was resumed
    handler_not_installed,    // the signal acted by its default action
    handler_too_late,         // installed after the first line, or after the fork
    no_exit_status,           // ended by a signal, or with another status
    scanf_overflow,           // a number beyond an int wrapped round
    signal_for_bad_input,     // kill for 0, a negative number or no number
    ignored_inherited,        // the inherited SIG_IGN kept
    no_compiler,
    lost_with_exit,           // _exit (or a signal) dropped what stdio still held
    compile_stopped,          // the compiler hit a limit of the sandbox
    sleep_seconds,            // the first line on time, the next ones at another rhythm
    last_line_newline,        // the last line's leading newline printed with the announcement
    orphan_adopted,           // the parent gone, getppid() named the process that adopted the child
    report_closed,            // the program closed descriptors it did not open
};

// Something a passed check wants said.
enum class Note {
    none,
    exit_with_signal_blocked,   // exit in a handler whose signal main holds over every unsafe call
    not_checked_sanitized,      // a sanitizer's runtime owns malloc: the library cannot be loaded
    unsafe_never_interrupted,   // an unsafe call in a handler whose signal never lands inside an unsafe call
};

struct Result {
    Check check = Check::resiste_build;
    bool passed = true;
    Fact expected;      // what the check wanted: set when it failed
    Fact actual;        // what the program did
    Hint hint = Hint::none;
    Note note = Note::none;
};

struct Submission {
    Program program;
    std::vector<std::string> files;   // as the user named them
    std::vector<Result> results;
    bool passed() const;              // every check passed
};

}  // namespace check
