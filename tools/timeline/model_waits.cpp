// The waits a call makes (sleep, pause, sigsuspend, sigwait, wait for a
// child, read from the terminal), and how each ended. A wait strace shows
// cut (= ? ERESTART...) is settled by the delivery that follows: a handler
// ran (the program saw -1 EINTR, unless SA_RESTART or ERESTARTNOINTR
// restarted it), no handler ran (restarted: the program never knew), or
// the signal killed it (it ends at the death).
#include "model_state.h"

#include <algorithm>

namespace timeline::deriving {

namespace {

// A sigtimedwait that gave -1 EINTR with no handler run in its thread and no
// stop of its process since it began: a signal its process ignores woke the
// traced thread (untraced, the kernel drops it at its send, and wakes no
// one), and the C library's sigwait() went on at once with the same call.
// That call is the same wait: its rest.
bool woken_by_the_tracer(const Derivation &d, const Thread &t, const Entry &e)
{
    if (!t.eintr || t.last == nullptr || t.last->name != e.name || e.name != "rt_sigtimedwait")
        return false;
    const Interval &w = d.m.intervals[*t.eintr];
    const Group &g = d.groups.at(t.group);
    const bool stopped = g.stopped_at && *g.stopped_at >= w.start;
    return t.handled < w.start && !stopped;
}

}  // namespace

void wait(Derivation &d, Thread &t, const Entry &e, Atom call)
{
    if (woken_by_the_tracer(d, t, e)) {
        Interval &w = d.m.intervals[*t.eintr];
        w.end.reset();
        w.how = WaitEnd::returned;
        w.error = Atom();
        t.resume = t.eintr;
    }
    t.eintr.reset();
    const bool resumed = t.resume.has_value();
    const size_t i = resumed ? *t.resume : d.interval(Interval::Kind::wait, d.at(e.t), t.pid);
    t.resume.reset();
    Interval &w = d.m.intervals[i];
    w.call = resumed ? w.call : call;
    const size_t req = call == "clock_nanosleep" ? 2 : 0;
    if (!resumed && (call == "nanosleep" || call == "clock_nanosleep") && e.args.size() > req)
        w.asked = timespec_seconds(e.args[req]);
    t.wait.reset();
    if (d.rec.cut && e.end > d.rec.end) {
        t.wait = i;   // it ends after the run's end: open in the picture
    } else if (e.returned) {
        w.end = d.at(e.end);
        w.how = e.result < 0 && e.error == "EINTR" ? WaitEnd::interrupted : WaitEnd::returned;
        w.error = w.how == WaitEnd::interrupted ? e.error : "";
        if (w.how == WaitEnd::interrupted && e.args.size() > req + 1)
            w.left = timespec_seconds(e.args[req + 1]);
        if (w.how == WaitEnd::interrupted)
            t.eintr = i;
    } else if (e.error.str().rfind("ERESTART", 0) == 0) {
        w.end = d.at(e.end);
        if (e.args.size() > req + 1)
            w.left = timespec_seconds(e.args[req + 1]);
        t.cut = Cut{i, e.error};
    } else {
        t.wait = i;   // ends at the death, or is open at the run's end
    }
}

void on_wait(Derivation &d, Thread &t, const Entry &e) { wait(d, t, e, e.name); }

// wait4 and waitid wait, unless WNOHANG.
void on_wait_child(Derivation &d, Thread &t, const Entry &e)
{
    const size_t options = e.name == "waitid" ? 3 : 2;
    if (e.args.size() <= options || e.args[options].find("WNOHANG") == std::string::npos)
        wait(d, t, e, e.name);
}

// A read of standard input: a wait for the terminal.
void on_read(Derivation &d, Thread &t, const Entry &e)
{
    if (!e.args.empty() && e.args[0] == "0")
        wait(d, t, e, e.name);
}

// The kernel goes on with a sleep a signal cut: a new wait from here.
void on_restart(Derivation &d, Thread &t, const Entry &e)
{
    Atom call = e.name;
    if (!e.args.empty()) {
        const std::string_view a = e.args[0];
        const size_t from = a.find("interrupted ");
        if (from != std::string::npos)
            call = a.substr(from + 12, a.find(' ', from + 12) - from - 12);
    }
    wait(d, t, e, call);
}

// A cut wait the kernel went on with: the next wait strace shows is its rest.
void continue_cut(Derivation &d, Thread &t)
{
    if (!t.cut)
        return;
    Interval &w = d.m.intervals[t.cut->interval];
    w.end.reset();
    w.left = 0;
    w.how = WaitEnd::returned;
    t.resume = t.cut->interval;
    t.wait = t.cut->interval;
    t.cut.reset();
}

void settle_cut(Derivation &d, Thread &t, Effect effect, int sig, double when)
{
    if (!t.cut)
        return;
    if (effect == Effect::ignored || effect == Effect::resume || effect == Effect::stop) {
        // No handler ran: the cut waits for one that does, or for the
        // restarted call. A stop holds it, and it goes on through the stop.
        t.cut->stopped = t.cut->stopped || effect == Effect::stop;
        return;
    }
    const size_t i = t.cut->interval;
    const Cut cut = *t.cut;
    Interval &w = d.m.intervals[i];
    t.cut.reset();
    if (effect == Effect::terminate || effect == Effect::core) {
        w.how = WaitEnd::death;
        w.left = 0;
        t.wait = i;   // it ends at the death that follows
        return;
    }
    bool restarted = effect != Effect::handler || cut.code == "ERESTARTNOINTR";
    if (effect == Effect::handler && cut.code == "ERESTARTSYS")
        restarted = (d.group(t).disp[sig].flags & restart) != 0;
    w.how = restarted ? WaitEnd::restarted : WaitEnd::interrupted;
    w.error = restarted ? "" : "EINTR";
    if (restarted)
        w.left = 0;
    // Stopped in it, the wait lasted to the handler that ended it.
    w.end = cut.stopped ? when : std::min(w.end.value_or(when), when);
}

}  // namespace timeline::deriving
