// The model of one traced run: which processes there were and what the
// kernel did to each, as typed data. It takes nothing from the trace's text
// and holds no words: the writers (JSON, transcript, SVG, page, trace-event)
// read it with the words of one language beside it.
//
// Times are seconds from the traced program's start, as measured (to the
// microsecond); writers round them for people, never the model.
#pragma once

#include "atom.h"

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace timeline {

// A set of signals, 1 to 64, as the kernel keeps one: a bit each. Walked in
// the order of their numbers.
class SigSet {
public:
    SigSet() = default;
    SigSet(std::initializer_list<int> sigs)
    {
        for (int s : sigs)
            insert(s);
    }
    template <class It>
    SigSet(It first, It last)
    {
        for (; first != last; ++first)
            insert(*first);
    }
    static SigSet of_bits(uint64_t bits)
    {
        SigSet s;
        s.bits_ = bits;
        return s;
    }
    void insert(int sig) { bits_ |= bit(sig); }
    void insert(SigSet other) { bits_ |= other.bits_; }
    void erase(int sig) { bits_ &= ~bit(sig); }
    bool count(int sig) const { return (bits_ & bit(sig)) != 0; }
    bool empty() const { return bits_ == 0; }
    size_t size() const { return static_cast<size_t>(__builtin_popcountll(bits_)); }
    uint64_t bits() const { return bits_; }
    int first() const { return bits_ == 0 ? 0 : __builtin_ctzll(bits_) + 1; }
    std::vector<int> list() const { return std::vector<int>(begin(), end()); }
    friend bool operator==(SigSet a, SigSet b) { return a.bits_ == b.bits_; }
    friend bool operator!=(SigSet a, SigSet b) { return a.bits_ != b.bits_; }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = const int *;
        using reference = int;
        explicit iterator(uint64_t left) : left_(left) {}
        int operator*() const { return __builtin_ctzll(left_) + 1; }
        iterator &operator++()
        {
            left_ &= left_ - 1;
            return *this;
        }
        iterator operator++(int)
        {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator &o) const { return left_ == o.left_; }
        bool operator!=(const iterator &o) const { return left_ != o.left_; }

    private:
        uint64_t left_;
    };
    iterator begin() const { return iterator(bits_); }
    iterator end() const { return iterator(0); }

private:
    static uint64_t bit(int sig) { return sig >= 1 && sig <= 64 ? uint64_t{1} << (sig - 1) : 0; }
    uint64_t bits_ = 0;
};

// Who made a signal: a process (for raise, the process itself), the
// terminal's keys, the kernel (a clock, a child, a fault, a call), or this
// tool's own kill.
struct Sender {
    enum class Kind : uint8_t { process, terminal, kernel, tool };
    Kind kind = Kind::kernel;
    pid_t pid = 0;   // Kind::process only
};

// Why the kernel raised a signal: a clock ran out (alarm, setitimer, a
// timer); a child stopped, continued or ended; the program faulted (a bad
// address, a division by zero); it went past a limit (CPU time); or a call
// it made earned it (a write to a pipe nobody reads, past the file size
// limit, to the terminal from the background): that call is the send's.
enum class Cause : uint8_t { none, clock, child, fault, limit, call };

// What became of a sent signal: delivered (its disposition acted on it),
// discarded (ignored), merged into the same signal already pending,
// accepted by a sigwait-like call, still pending when its process ended,
// or still pending when the run ended; failed: the call sending it failed.
// unseen: it went to a process outside the run, whose signals are not traced.
enum class Outcome : uint8_t { delivered, discarded, merged, accepted, ended_pending, open, failed, unseen };

// What a wait reported of a child.
enum class ChildState : uint8_t { stopped, continued, ended };

enum class Action : uint8_t { dfl, ign, handler };   // SIG_DFL, SIG_IGN, a function

// Flags of a disposition, as sigaction's sa_flags.
enum Flag : unsigned {
    restart = 1u << 0,     // SA_RESTART
    resethand = 1u << 1,   // SA_RESETHAND
    nodefer = 1u << 2,     // SA_NODEFER
    siginfo = 1u << 3,     // SA_SIGINFO
    nocldstop = 1u << 4,   // SA_NOCLDSTOP
    nocldwait = 1u << 5,   // SA_NOCLDWAIT
};

// How something was set: by the process's own call, inherited at start
// (across exec, or from the parent at fork, or for a thread from the thread
// that made it), or by the kernel on entering a handler (its own mask).
enum class Origin : uint8_t { call, exec, fork, delivery, thread };

// What a delivered signal did. accepted: taken by a sigwait-like call,
// never delivered.
enum class Effect : uint8_t { handler, ignored, terminate, core, stop, resume, accepted };

// How a wait ended: it returned; a signal cut it (the program saw -1 EINTR);
// a signal's handler ran and the kernel restarted the call; the process died
// in it; or it was still open when the run ended.
enum class WaitEnd : uint8_t { returned, interrupted, restarted, death, open };

// How an armed alarm clock ended: it rang, a later alarm() replaced it,
// alarm(0) cancelled it, the process died first, or it was still armed.
enum class AlarmEnd : uint8_t { rang, replaced, cancelled, death, open };

struct Event {
    enum class Kind : uint8_t {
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
        report,          // child, state, call: a wait told of a stop, a continue, or an end it left unreaped
        resume,          // signal (SIGCONT): a stopped process goes on, at the continue's send
    };
    // Laid out widest first: a storm holds millions of these.
    double t = 0;
    long result = 0;               // its return value (-1 and errno: see error)
    std::optional<int> value;      // send, deliver: the value sigqueue (or a timer) gave it
    // send: its number (from 1), its cause, what became of it; a merged
    // one names the send it merged into. deliver, ignore: the send it was.
    int id = 0;
    int send = 0;
    SigSet mask;                   // disposition: sa_mask; mask: the blocked set
    pid_t pid = 0;                 // the process it happened to
    int signal = 0;                // 0: none
    pid_t target = 0;              // send: the pid the call named
    pid_t child = 0;               // fork, reap, report; send with Cause::child
    int status = -1;               // exit: the exit status, or -1
    unsigned flags = 0;            // disposition: Flag bits
    Sender sender;                 // send, deliver, ignore
    Atom call;                     // the system call, as the kernel names it
    Atom error;                    // errno's name (EINTR, ESRCH, ...), or empty
    Atom handler;                  // disposition, handler_enter: the function's name
    Atom code;                     // send with Cause::fault: the fault as siginfo names it (SEGV_MAPERR ...)
    Kind kind = Kind::send;
    Effect effect = Effect::handler;   // deliver
    Action action = Action::dfl;       // disposition
    Origin origin = Origin::call;  // disposition, mask
    Cause cause = Cause::none;
    Outcome outcome = Outcome::delivered;
    ChildState state = ChildState::ended;   // report; send with Cause::child
    bool core = false;             // exit by a signal: a core was dumped
};

// A process's clocks: ITIMER_REAL (alarm() and setitimer's own, one clock),
// ITIMER_VIRTUAL, ITIMER_PROF, and each timer of timer_create.
enum class Clock : uint8_t { real, virtual_time, profiling, timer };

struct Interval {
    enum class Kind : uint8_t {
        pending,   // signal: from its send to its delivery (or death, or open)
        blocked,   // signal: while in the blocked mask; origin, call: what put it there
        handler,   // signal, handler: from the handler's entry to its sigreturn
        wait,      // call: sleep, pause, sigsuspend, sigwait, wait, read ...
        alarm,     // a clock armed: seconds it was set for (alarm, setitimer, timer_settime)
        zombie,    // from the process's end until it is reaped
        stopped,   // signal: from the stop to the continue's send, or the death
    };
    double start = 0;
    std::optional<double> end;     // none: still open at the run's end
    double asked = 0;              // wait: seconds asked for; alarm: seconds set
    double left = 0;               // wait cut: seconds unslept; alarm replaced: left
    double period = 0;             // alarm: the period it re-arms itself with (0: none)
    long timer = 0;                // Clock::timer: the timer's id
    pid_t pid = 0;
    int signal = 0;
    Atom call;                     // wait: the system call
    Atom handler;                  // handler: the function's name
    Atom error;                    // wait interrupted: the errno the program saw
    Atom until;                    // alarm replaced or cancelled: the call that did it
    Kind kind = Kind::pending;
    WaitEnd how = WaitEnd::returned;   // wait
    AlarmEnd rang = AlarmEnd::open;    // alarm
    Origin origin = Origin::call;  // blocked
    // alarm: which clock; a span the kernel began by re-arming it at a ring.
    Clock clock = Clock::real;
    bool rearmed = false;
};

// How a process ended.
struct End {
    int status = -1;     // exit status, or -1
    int signal = 0;      // the signal that killed it, or 0
    bool core = false;
};

struct Process {
    pid_t pid = 0;
    std::string name;               // the lane: alvo, child1 of pai_e_filho, thread 2 of x ...
    int nth = 0;                    // a child: its parent's nth, which its name says; else 0
    // A thread: its process's pid (the group's first thread, which holds
    // the dispositions, the clocks and the signals sent to the process) and
    // its number in it, from 2. 0 for a process.
    pid_t group = 0;
    int thread = 0;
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
    size_t bytes = 0;   // what the write took: more than text holds where the trace kept only its start
};

// What the tool itself did to the run: keys, text typed, its kills.
struct Input {
    enum class Kind : uint8_t { ctrl_c, ctrl_backslash, ctrl_z, type, kill, ctrl_d };   // ctrl_d: end of input, no signal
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
