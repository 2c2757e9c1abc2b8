// What derive keeps while it reads a run: for each process, what the
// kernel holds for it and its threads, and the model being written. Shared
// by the rooms of derive, one a concern, each in a file of its own:
//   model.cpp             the steps in time order, the table of calls, the end
//   model_processes.cpp   programs, forks, threads, execs, stops, ends, waits' reports and reaps
//   model_waits.cpp       the waits a call makes, and how each ended
//   model_signals.cpp     dispositions, and each signal from its send to its outcome
//   model_masks.cpp       each thread's blocked mask, and the blocked spans
//   model_clocks.cpp      alarm, setitimer and timers: armed, replaced, rung, re-armed
// Internal to derive: nothing outside it includes this.
#pragma once

#include "derive.h"
#include "trace.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace timeline::deriving {

using Names = std::map<unsigned long, std::string>;

struct Disposition {
    Action action = Action::dfl;
    Atom handler;
    unsigned flags = 0;
    SigSet mask;
};

struct Frame {   // a handler running
    int signal;
    size_t interval;
};

struct MaskAt {
    double t;
    SigSet mask;
    Origin origin;
    Atom call;
};

// A wait a signal cut (strace's ERESTART...), whose end the first handler
// to run decides, or the thread's next call (the kernel restarted it). A
// stop meanwhile only holds it: it goes on through the stop.
struct Cut {
    size_t interval;
    Atom code;
    bool stopped = false;
};

// A copy of a signal the kernel holds pending: its interval and its send.
struct Held {
    size_t interval;
    long send;
    std::optional<long> value;
};

using Queue = std::map<int, std::deque<Held>>;

// A clock armed: its interval, and what it sends when it rings.
struct Armed {
    size_t interval;
    int signal;
};

// A process: what its threads share.
struct Group {
    pid_t pid = 0;              // its first thread's, and its lane's
    pid_t pgid = 0;
    const Names *names = nullptr;
    std::map<int, Disposition> disp;
    Queue pending;              // sent to the process, taken by whichever thread
    std::map<int, int> dropped;   // discarded at their send, strace still to show them
    std::map<std::pair<Clock, long>, Armed> clocks;
    std::map<long, std::pair<int, std::optional<long>>> timers;   // timer_create: id -> signal, value
    int children = 0, threads = 1;
    std::optional<size_t> zombie, stopped;
    std::optional<double> stopped_at, resumed_at;   // its last stop and continue
    bool ended = false;
};

// One of strace's pids: a thread (a process's only one, or one of many).
struct Thread {
    size_t index = 0;           // in Model::processes
    pid_t pid = 0;
    pid_t group = 0;            // its Group's pid
    SigSet mask;
    std::vector<MaskAt> masks;
    SigSet interest;            // the signals its lane draws
    SigSet named;               // the signals its own calls or a handler's entry blocked by name
    std::vector<Frame> frames;
    std::optional<size_t> wait;
    std::optional<Cut> cut;
    std::optional<size_t> resume;   // a wait only the tracer cut: the next wait goes on with it
    std::optional<size_t> eintr;    // its last wait, if it gave -1 EINTR
    double handled = -1;            // when a handler last ran in it
    Queue pending;              // sent to this thread alone (tgkill)
    const Entry *last = nullptr;   // its last call: what a signal raised for a call is tied to
    bool ended = false;
};

// The model being written and the state of every process in it.
class Derivation {
public:
    Derivation(const Recording &rec, const Request &req) : rec(rec), req(req) {}

    const Recording &rec;
    const Request &req;
    Model m;
    std::map<pid_t, Thread> threads;
    std::map<pid_t, Group> groups;
    std::map<pid_t, double> first_seen;
    std::vector<size_t> sends;   // a send's id - 1: its event

    double at(double real) const { return real - rec.origin; }
    Event &event(Event::Kind k, double t, pid_t pid);
    // A send of the next number (from 1), drawn in `lane`, its outcome open until known.
    Event &new_send(double t, pid_t lane, int sig, const Sender &from);
    size_t interval(Interval::Kind k, double start, pid_t pid, int sig = 0);
    Thread *thread(pid_t pid);
    Group &group(const Thread &t) { return groups.at(t.group); }
    Thread &leader(const Group &g) { return threads.at(g.pid); }
    Process &process(const Thread &t) { return m.processes[t.index]; }
    Event &send_event(long id) { return m.events[sends.at(static_cast<size_t>(id - 1))]; }
};

// ---- the rooms' entries: a call's start (or return), a line of strace's ----

using CallFn = void (*)(Derivation &, Thread &, const Entry &);

// model_processes.cpp
void start_program(Derivation &d, const Traced &t, double when);
void on_fork(Derivation &d, Thread &t, const Entry &e);
void on_exec(Derivation &d, Thread &t, const Entry &e);
void on_setpgid(Derivation &d, Thread &t, const Entry &e);
void on_exit(Derivation &d, Thread &t, const Entry &e);
void on_waited(Derivation &d, Thread &t, const Entry &e);
void stop(Derivation &d, Group &g, double t, int sig);
void resume(Derivation &d, Group &g, double t);
void resume_seen(Derivation &d, Thread &t, double when);
void close_thread(Derivation &d, Thread &t, std::optional<double> end);
void close_group(Derivation &d, Group &g, std::optional<double> end);

// model_waits.cpp
void on_wait(Derivation &d, Thread &t, const Entry &e);
void on_wait_child(Derivation &d, Thread &t, const Entry &e);
void on_read(Derivation &d, Thread &t, const Entry &e);
void on_restart(Derivation &d, Thread &t, const Entry &e);
void wait(Derivation &d, Thread &t, const Entry &e, Atom call);
void settle_cut(Derivation &d, Thread &t, Effect effect, int sig, double when);
void continue_cut(Derivation &d, Thread &t);

// Where a signal goes: a thread, or its process (the group).
struct Target {
    Group *group;
    Thread *thread;   // null: to the process
};

// model_signals.cpp: dispositions and sends
void on_sigaction(Derivation &d, Thread &t, const Entry &e);
void on_send(Derivation &d, Thread &t, const Entry &e);
void on_sigreturn(Derivation &d, Thread &t, const Entry &e);
void on_write(Derivation &d, Thread &t, const Entry &e);
void tool_acts(Derivation &d, size_t done);
// The signal a key makes the terminal send (Ctrl-C: SIGINT ...); 0 for an input that is no such key.
int key_signal(Input::Kind k);
Effect effect_of(const Derivation &d, const Thread &t, int sig);
void set_disposition(Derivation &d, Thread &t, double when, int sig, const Disposition &disp, Origin o, Atom call);
Thread &lane_of(Derivation &d, const Target &to);
// A send, at its time: what the kernel does with it there is its outcome
// so far (a SIGCONT continues its process at once). Gives its id.
long send_signal(Derivation &d, const Target &to, int sig, double when, const Sender &from, const Entry *call);
// The send `id` discarded there (ignored, and not blocked): the kernel drops it.
void discard(Derivation &d, long id, double when);
void end_pending(Derivation &d, Queue &q, std::optional<double> end);
void inherited_defaults(Derivation &d);

// model_deliveries.cpp: each signal taken, and the kernel's own sends
void on_signal(Derivation &d, Thread &t, const Entry &e);
void on_sigwait(Derivation &d, Thread &t, const Entry &e);
void on_killed(Derivation &d, Thread &t, const Entry &e);

// model_masks.cpp
void on_sigprocmask(Derivation &d, Thread &t, const Entry &e);
void on_sigsuspend(Derivation &d, Thread &t, const Entry &e);
void set_mask(Derivation &d, Thread &t, double when, SigSet mask, Origin origin, Atom call);
// The mask t holds from `when` on, inherited (at fork, across exec, from the
// thread that made it), as an event, where it holds any signal.
void inherited_mask(Derivation &d, Thread &t, double when, Origin origin);
bool blocked_at(const Thread &t, int sig, double when);
void blocked_spans(Derivation &d, Thread &t);

// model_clocks.cpp
void on_alarm(Derivation &d, Thread &t, const Entry &e);
void on_setitimer(Derivation &d, Thread &t, const Entry &e);
void on_timer_create(Derivation &d, Thread &t, const Entry &e);
void on_timer_settime(Derivation &d, Thread &t, const Entry &e);
void on_timer_delete(Derivation &d, Thread &t, const Entry &e);
// A clock's signal being delivered: the clock it rang from ends (and is
// re-armed with its period); gives when it was sent.
std::optional<double> ring(Derivation &d, Group &g, const Entry &e);
void close_clocks(Derivation &d, Group &g, std::optional<double> end);

}  // namespace timeline::deriving
