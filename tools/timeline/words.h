// Words: what the writers say about the model, in English or Portuguese.
// Takes enums of the model and numbers; gives text. The model holds no
// words and the words hold no model: a writer puts the two together.
//
// Every table has one row per enum value with the en and pt texts side by
// side (words.cpp), so a missing word shows as a short row.
#pragma once

#include "model.h"

#include <string>

namespace timeline {

enum class Lang { en, pt };

// pt when LC_ALL, LC_MESSAGES or LANG (the first one set) starts with pt,
// else en.
Lang lang_from_environment();
// "en" or "pt"; false for anything else.
bool lang_from_name(const std::string &name, Lang &lang);

class Words {
public:
    explicit Words(Lang lang) : lang_(lang) {}
    Lang lang() const { return lang_; }

    // Names, for a legend or a list: "pending", "wait" ...
    std::string interval(Interval::Kind k) const;
    std::string event(Event::Kind k) const;
    std::string effect(Effect e) const;        // "its handler runs", "ignored", "ends the process" ...
    std::string wait_end(WaitEnd e) const;     // "returned", "cut by a signal (-1 EINTR)" ...
    std::string alarm_end(AlarmEnd e) const;   // "rang", "replaced" ...
    std::string action(Action a) const;        // "default action", "ignored", "handler"
    // "handler on_int", or "a handler at 0x55..." when its program has no
    // name for it; `subject`: as a sentence's subject ("o tratador ...").
    std::string handler(const std::string &name, bool subject = false) const;
    std::string origin(Origin o) const;        // "its own call", "inherited across exec" ...
    std::string input(Input::Kind k) const;    // "Ctrl-C", "typed", "kill" ...
    std::string child_state(ChildState c) const;   // "stopped", "was continued" ...
    // What became of a send, as words to follow it: ": already pending,
    // merged into it" ...; "" where its delivery tells it.
    std::string outcome(Outcome o) const;
    std::string clock(Clock c, long timer = 0) const;   // "the alarm clock", "timer 0" ...
    // What the program called, as it wrote it: "signal()", "sigaction()",
    // "kill()", "raise()", "pthread_kill()", "sigqueue()"; else the kernel's name.
    std::string called(const Event &e) const;
    std::string flag(Flag f) const;            // "SA_RESTART" (the same in both)

    // Why the kernel sent a signal, for a send with a cause: "its clock ran
    // out", "child1 of x stopped", "write() got -1 EPIPE: nobody reads the
    // pipe" ...; `child`: the lane of the child a SIGCHLD tells of. "" for none.
    std::string why(const Event &send, const std::string &child = "") const;
    // Who sent a signal: "pid 123", "the terminal", "the kernel", "sinais-timeline".
    std::string sender(const Sender &s) const;
    // A process's end: "exit 0", "killed by SIGINT", "killed by SIGQUIT (core dumped)".
    std::string end(const End &e) const;
    // A set of signals: "SIGINT SIGALRM", "every signal" (but SIGKILL and
    // SIGSTOP, which nothing holds), or "nothing" when empty.
    std::string signals(SigSet set) const;
    // Seconds rounded to 10 ms: "1.50" (en), "1,50" (pt); with the unit: "1.50 s".
    std::string seconds(double t) const;
    std::string seconds_unit(double t) const;

    // Transcript sentences; %1, %2 ... are replaced by the arguments, in order.
    enum class Say {
        starts,           // (none)
        forked,           // %1 parent's name
        execs,            // %1 path
        prints,           // %1 quoted text
        prints_error,     // %1 quoted text
        sends,            // %1 signal, %2 target, %3 call, %4 result
        send_failed,      // %1 signal, %2 target, %3 call, %4 errno
        sent_by,          // %1 signal, %2 sender
        delivered,        // %1 signal, %2 effect, %3 seconds it was pending, %4 "from" sender
        ignored,          // %1 signal, %2 "from" sender
        accepted,         // %1 signal, %2 call
        handler_enter,    // %1 handler, %2 signal, %3 the mask now
        handler_exit,     // %1 signal, %2 the mask now
        disposition,      // %1 signal, %2 action, %3 flags and mask ("" if none), %4 origin
        mask,             // %1 the mask now, %2 how
        wait_start,       // %1 call, %2 seconds asked ("" if none)
        wait_end,         // %1 call, %2 how it ended, %3 seconds it lasted
        alarm_set,        // %1 seconds, %2 seconds left of the one replaced
        alarm_end,        // %1 how it ended, %2 seconds after it was set, %3 the clock
        exits,            // %1 how
        zombie,           // (none): a zombie until reaped
        reaped,           // %1 child's name, %2 call
        key,              // %1 key, %2 signal it sends, %3 target's name
        types,            // %1 text, %2 target's name
        tool_kill,        // %1 signal, %2 target's name
        missed,           // %1 what, %2 target's name: it had ended
        still_running,    // (none)
        run_cut,          // %1 seconds: the run ended, what ran was killed
        asks,             // %1 question
        header,           // (none): how to read the times
        forks,            // %1 child's name
        from,             // %1 sender: "from %1"
        holds,            // %1 signals held while the handler runs
        lasted,           // (none) the word before a duration: "after"
        wait_open,        // %1 call, %2 seconds so far
        alarm_left,       // %1 whole seconds alarm() said were left
        alarm_due,        // %1 the time it is due
        child_of,         // %1 which child (1, 2 ...), %2 the parent's lane
        reported,         // %1 call, %2 child's name, %3 what it told, %4 the call
        resumed,          // (none): a stopped process goes on
        sent_for,         // %1 signal, %2 why the kernel sent it
        stops,            // %1 the signal that stopped it
        raises,           // %1 signal, %2 call, %3 result
        outcome_of,       // %1 signal, %2 sender: a send told by another line, and its outcome
        with_value,       // %1 the value sigqueue gave it
        thread_starts,    // %1 its process's lane
        thread_ends,      // %1 how
        clock_set,        // %1 call, %2 the clock, %3 seconds, %4 its period ("" if none), %5 when it is due
        every,            // %1 seconds: its period
        rearmed,          // %1 the clock, %2 seconds, %3 when it is due
        by_call,          // %1 the call that replaced or cancelled a clock
        clock_left,       // %1 seconds left on a clock the call ended
        thread_of,        // %1 which thread (2, 3 ...), %2 its process's lane
        cut_write,        // %1 bytes the trace kept, %2 bytes the write took
        repeated,         // %1 how many times, %2 the first's time, %3 the last's: after a line said once for all
        given,            // as disposition, for one the process was given: %4 how
        end_of_input,     // %1 key, %2 target's name: the end of input, no signal
        // The tool's own lines on standard error, after "sinais-timeline: ".
        tracing,          // %1 program, %2 seconds: a run whose outputs all go to files
        cut_longest,      // %1 seconds: the longest run passed, what still ran was killed
        cut_at_end,       // %1 seconds: --end came, what still ran was killed
        wrote,            // %1 file
    };
    std::string say(Say s, const std::vector<std::string> &args = {}) const;
    // A lane's name: the program's, or for a child, "child1 of pai_e_filho"
    // in these words; "pid 123" for a pid the model does not hold.
    std::string lane(const Model &m, pid_t pid) const;

private:
    std::string say_in(const std::string &format, const std::vector<std::string> &args) const;
    Lang lang_;
};

}  // namespace timeline
