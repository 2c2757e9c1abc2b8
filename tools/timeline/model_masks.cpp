// Each thread's blocked mask: set by its calls (sigprocmask, sigsuspend's
// own, a handler's return), by the kernel entering a handler, inherited at
// fork, across exec and by a new thread; and, once the run is read, the
// blocked spans of each signal its lane draws.
#include "model_state.h"

#include <algorithm>
#include <csignal>

namespace timeline::deriving {

void set_mask(Derivation &d, Thread &t, double when, SigSet mask, Origin origin, Atom call)
{
    for (int sig : mask)   // nothing holds these; the C library's own are not the program's
        if (unstoppable(sig) || library_signal(sig))
            mask.erase(sig);
    // A handler's return brings its frame's mask back even when it is the
    // same set: what holds a signal from here is that mask, not the handler.
    if (mask == t.mask && call == "rt_sigreturn" && !t.masks.empty() && t.masks.back().origin == Origin::delivery)
        t.masks.push_back({when, mask, origin, call});
    if (mask == t.mask)
        return;
    if (origin == Origin::delivery)   // the handler's own signal, and its sa_mask
        for (int sig : mask)
            if (t.mask.count(sig) == 0)
                t.named.insert(sig);
    t.mask = mask;
    t.masks.push_back({when, mask, origin, call});
    Event &e = d.event(Event::Kind::mask, when, t.pid);
    e.mask = mask;
    e.origin = origin;
    e.call = call;
}

void inherited_mask(Derivation &d, Thread &t, double when, Origin origin)
{
    if (t.mask.empty())
        return;
    Event &e = d.event(Event::Kind::mask, when, t.pid);
    e.mask = t.mask;
    e.origin = origin;
}

void on_sigprocmask(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.size() < 2 || e.args[1] == "NULL" || !e.returned || e.result != 0)
        return;
    const SigSet set = parse_set(e.args[1]);
    if (!complement_set(e.args[1]))
        for (int s : set)
            if (!library_signal(s)) {
                t.interest.insert(s);
                t.named.insert(s);
            }
    SigSet mask = t.mask;
    if (e.args[0] == "SIG_SETMASK")
        mask = set;
    else if (e.args[0] == "SIG_BLOCK")
        mask.insert(set);
    else
        for (int s : set)
            mask.erase(s);
    set_mask(d, t, d.at(e.t), mask, Origin::call, e.name);
}

// sigsuspend waits with a mask of its own, until a handler runs; the
// handler's return brings back the mask from before.
void on_sigsuspend(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.empty())
        return;
    const SigSet temporary = parse_set(e.args[0]);
    if (!complement_set(e.args[0])) {
        t.interest.insert(temporary);
        t.named.insert(temporary);
    }
    set_mask(d, t, d.at(e.t), temporary, Origin::call, e.name);
    wait(d, t, e, e.name);
}

// Whether sig was in t's mask at `when`: the last change at or before it.
bool blocked_at(const Thread &t, int sig, double when)
{
    const auto after = std::upper_bound(t.masks.begin(), t.masks.end(), when,
                                        [](double w, const MaskAt &m) { return w < m.t; });
    if (after == t.masks.begin())
        return t.mask.count(sig) != 0;
    return std::prev(after)->mask.count(sig) != 0;
}

// Each signal its lane draws, blocked from the mask change that took it in
// to the one that let it out (or the thread's end); a span ends where
// another mask holds it on (a handler's, after the call's).
void blocked_spans(Derivation &d, Thread &t)
{
    const Process &pr = d.process(t);
    for (int sig : t.interest) {
        std::optional<size_t> open;
        for (const MaskAt &c : t.masks) {
            const bool in = c.mask.count(sig) != 0;
            const Interval *was = open ? &d.m.intervals[*open] : nullptr;
            if (in && was != nullptr && (was->origin != c.origin || was->call != c.call)) {
                d.m.intervals[*open].end = c.t;
                open.reset();
            }
            if (in && !open) {
                open = d.interval(Interval::Kind::blocked, c.t, t.pid, sig);
                d.m.intervals[*open].origin = c.origin;
                d.m.intervals[*open].call = c.call;
            } else if (!in && open) {
                d.m.intervals[*open].end = c.t;
                open.reset();
            }
        }
        if (open)
            d.m.intervals[*open].end = pr.end;
    }
}

}  // namespace timeline::deriving
