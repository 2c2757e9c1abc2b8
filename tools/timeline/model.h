// The model of one traced run: which processes there were and what the
// kernel did to each, as typed data. It takes nothing from the trace's text
// and holds no words: the writers (JSON, transcript, SVG, page, trace-event)
// read it with the words of one language beside it.
//
// Times are seconds from the traced program's start, as measured (to the
// microsecond); writers round them for people, never the model.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace timeline {

// Who made a signal: a process (for raise, the process itself), the
// terminal's keys, the kernel (the alarm clock, a child's end, a fault), or
// this tool's own kill.
struct Sender {
    enum class Kind { process, terminal, kernel, tool };
    Kind kind = Kind::kernel;
    pid_t pid = 0;   // Kind::process only
};

enum class Action { dfl, ign, handler };   // SIG_DFL, SIG_IGN, a function

// Flags of a disposition, as sigaction's sa_flags.
enum Flag : unsigned {
    restart = 1u << 0,     // SA_RESTART
    resethand = 1u << 1,   // SA_RESETHAND
    nodefer = 1u << 2,     // SA_NODEFER
    siginfo = 1u << 3,     // SA_SIGINFO
};

// How something was set: by the process's own call, inherited at start
// (across exec, or from the parent at fork), or by the kernel on entering a
// handler (the handler's own mask).
enum class Origin { call, exec, fork, delivery };

// What a delivered signal did. accepted: taken by a sigwait-like call,
// never delivered.
enum class Effect { handler, ignored, terminate, core, stop, resume, accepted };

// How a wait ended: it returned; a signal cut it (the program saw -1 EINTR);
// a signal's handler ran and the kernel restarted the call; the process died
// in it; or it was still open when the run ended.
enum class WaitEnd { returned, interrupted, restarted, death, open };

// How an armed alarm clock ended: it rang, a later alarm() replaced it,
// alarm(0) cancelled it, the process died first, or it was still armed.
enum class AlarmEnd { rang, replaced, cancelled, death, open };

struct Event {
    enum class Kind {
        // pid: the traced process the signal goes to (one event each for a
        // group); for a send that reached none (an error, a pid outside the
        // run), the sender. target: the pid the call named.
        send,            // signal, sender, target, call (kill, tgkill, ... or empty), result, error
        deliver,         // signal, sender, effect
        ignore,          // a delivery the disposition discarded: signal, sender
        handler_enter,   // signal, handler
        handler_exit,    // signal (rt_sigreturn)
        disposition,     // signal, action, handler, flags, mask, origin, call
        mask,            // blocked: the new blocked set, call, origin
        exec,            // call, result (the program's path in `handler`)
        fork,            // child, call, result
        exit,            // how the process ended: status or signal
        reap,            // child: the zombie reaped by pid, call
    };
    Kind kind = Kind::send;
    double t = 0;
    pid_t pid = 0;                 // the process it happened to
    int signal = 0;                // 0: none
    Sender sender;                 // send, deliver, ignore
    pid_t target = 0;              // send: the pid the call named
    std::string call;              // the system call, as the kernel names it
    long result = 0;               // its return value (-1 and errno: see error)
    std::string error;             // errno's name (EINTR, ESRCH, ...), or empty
    Effect effect = Effect::handler;   // deliver
    Action action = Action::dfl;       // disposition
    std::string handler;           // disposition, handler_enter: the function's name
    unsigned flags = 0;            // disposition: Flag bits
    std::vector<int> mask;         // disposition: sa_mask; mask: the blocked set
    Origin origin = Origin::call;  // disposition, mask
    pid_t child = 0;               // fork, reap
    int status = -1;               // exit: the exit status, or -1
    bool core = false;             // exit by a signal: a core was dumped
};

struct Interval {
    enum class Kind {
        pending,   // signal: from its send to its delivery (or death, or open)
        blocked,   // signal: while in the blocked mask; origin, call: what put it there
        handler,   // signal, handler: from the handler's entry to its sigreturn
        wait,      // call: sleep, pause, sigsuspend, sigwait, wait, read ...
        alarm,     // the alarm clock armed: seconds it was set for
        zombie,    // from the process's end until it is reaped
    };
    Kind kind = Kind::pending;
    pid_t pid = 0;
    int signal = 0;
    std::string call;              // wait: the system call
    double start = 0;
    std::optional<double> end;     // none: still open at the run's end
    WaitEnd how = WaitEnd::returned;   // wait
    AlarmEnd rang = AlarmEnd::open;    // alarm
    double asked = 0;              // wait: seconds asked for; alarm: seconds set
    double left = 0;               // wait cut: seconds unslept; alarm replaced: left
    std::string handler;           // handler: the function's name
    Origin origin = Origin::call;  // blocked
    std::string error;             // wait interrupted: the errno the program saw
};

// How a process ended.
struct End {
    int status = -1;     // exit status, or -1
    int signal = 0;      // the signal that killed it, or 0
    bool core = false;
};

struct Process {
    pid_t pid = 0;
    std::string name;               // the lane: alvo, child1 of pai_e_filho ...
    int nth = 0;                    // a child: its parent's nth, which its name says; else 0
    std::string program;            // the path it runs
    pid_t parent = 0;               // 0: started by the tool
    double start = 0;
    std::optional<double> end;      // none: still running at the run's end
    std::optional<End> how;
    std::optional<double> reaped;   // when its parent (or the tool) reaped it
};

// A write to the terminal, whole, at the time the kernel took it.
struct Output {
    double t = 0;
    pid_t pid = 0;
    int fd = 1;
    std::string text;
};

// What the tool itself did to the run: keys, text typed, its kills.
struct Input {
    enum class Kind { ctrl_c, ctrl_backslash, ctrl_z, type, kill };
    Kind kind = Kind::ctrl_c;
    double t = 0;
    std::string text;   // type: what was typed (the Enter not included)
    int signal = 0;     // kill; the keys: the signal the terminal sends
    pid_t target = 0;   // the process (keys: the terminal's foreground one)
    bool missed = false;   // its target had already ended: nothing was done
};

// Predict, then reveal: a question the page asks at a moment.
struct Question {
    double t = 0;
    std::string text;
};

struct Model {
    std::string title;
    std::vector<std::string> command;   // the first program and its arguments
    double end = 0;                 // the run's end
    bool cut = false;               // ended by --end: what still ran was killed after it
    std::vector<Process> processes;   // in the order they started
    std::vector<Event> events;        // in time order
    std::vector<Interval> intervals;  // by start
    std::vector<Output> output;       // in time order
    std::vector<Input> input;         // in time order
    std::vector<Question> questions;
};

}  // namespace timeline
