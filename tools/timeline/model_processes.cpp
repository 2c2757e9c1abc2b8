// Processes and their threads: a program the tool started, a forked child
// (the same dispositions and mask, no clock), a thread (its process's
// dispositions, a mask of its own), an exec (handlers back to the default,
// the mask and what is ignored kept), a stop and a continue, an end (a
// thread's apart from its process's), a zombie and its reaping, and what a
// wait told of a child without reaping it.
#include "model_lanes.h"
#include "model_state.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace timeline::deriving {

namespace {

// A new lane's thread, with the mask it starts with: said as an event where
// it was inherited (at fork, from the thread that made it) and holds any.
Thread &new_thread(Derivation &d, pid_t pid, pid_t group, SigSet mask, double when, Origin origin)
{
    Thread &t = d.threads[pid];
    t.index = d.m.processes.size();
    t.pid = pid;
    t.group = group;
    t.mask = mask;
    t.masks.push_back({when, mask, origin, Atom()});
    if (origin != Origin::exec)
        inherited_mask(d, t, when, origin);
    return t;
}

// Born when its fork returned, or at its first line if strace showed that first.
double born(const Derivation &d, pid_t pid, double when)
{
    const auto seen = d.first_seen.find(pid);
    return seen != d.first_seen.end() ? std::min(when, seen->second) : when;
}

// What a child or a thread draws of the mask it was born with: the
// signals its maker blocked by name (not a shell's "everything" around a
// fork, which would be a row for every signal).
void inherit_interest(Thread &born, const Thread &maker)
{
    for (int sig : maker.named)
        if (born.mask.count(sig) != 0) {
            born.interest.insert(sig);
            born.named.insert(sig);
        }
}

void start_child(Derivation &d, Thread &parent, pid_t child, double when)
{
    when = born(d, child, when);
    Group &pg = d.group(parent);
    Group &g = d.groups[child];
    g.pid = child;
    g.pgid = pg.pgid;
    g.names = pg.names;
    Thread &c = new_thread(d, child, child, parent.mask, when, Origin::fork);
    inherit_interest(c, parent);
    Process pr;
    pr.pid = child;
    pr.nth = ++pg.children;
    pr.name = child_lane(pr.nth, d.process(d.leader(pg)).name);
    pr.program = d.process(parent).program;
    pr.parent = pg.pid;
    pr.start = when;
    d.m.processes.push_back(pr);
    for (const auto &[sig, disp] : std::map<int, Disposition>(pg.disp))
        set_disposition(d, c, when, sig, disp, Origin::fork, Atom());
}

void start_thread(Derivation &d, Thread &maker, pid_t tid, double when)
{
    when = born(d, tid, when);
    Group &g = d.group(maker);
    Thread &t = new_thread(d, tid, g.pid, maker.mask, when, Origin::thread);
    inherit_interest(t, maker);
    Process pr;
    pr.pid = tid;
    pr.group = g.pid;
    pr.thread = ++g.threads;
    pr.name = thread_lane(pr.thread, d.process(d.leader(g)).name);
    pr.program = d.process(maker).program;
    pr.start = when;
    d.m.processes.push_back(pr);
}

void reap(Derivation &d, pid_t child, double when, pid_t by, Atom call)
{
    const auto g = d.groups.find(child);
    if (g == d.groups.end() || !g->second.ended)
        return;   // not a child of the run's, or no end to reap yet
    if (g->second.zombie)
        d.m.intervals[*g->second.zombie].end = when;
    g->second.zombie.reset();
    d.process(d.leader(g->second)).reaped = when;
    Event &r = d.event(Event::Kind::reap, when, by);
    r.child = child;
    r.call = call;
}

// What a wait told of its child: a stop or a continue (WUNTRACED,
// WCONTINUED), or an end it looked at and left (WNOWAIT): none reaps.
std::optional<ChildState> reported(const Derivation &d, const Entry &e, pid_t child)
{
    const bool waitid = e.name == "waitid";
    const std::string_view status = waitid ? field(e.args.size() > 2 ? e.args[2] : "", "si_code")
                                           : e.args.size() > 1 ? e.args[1] : "";
    const std::string_view options = e.args.size() > (waitid ? 3U : 2U) ? e.args[waitid ? 3 : 2] : "";
    if (status.find("WIFSTOPPED") != std::string::npos || status == "CLD_STOPPED" || status == "CLD_TRAPPED")
        return ChildState::stopped;
    if (status.find("WIFCONTINUED") != std::string::npos || status == "CLD_CONTINUED")
        return ChildState::continued;
    if (options.find("WNOWAIT") != std::string::npos)
        return ChildState::ended;
    const auto g = d.groups.find(child);
    if (status == "NULL" && g != d.groups.end() && !g->second.ended) {   // no status to read: what the child is
        if (g->second.stopped && options.find("W") != std::string::npos)
            return ChildState::stopped;
        if (options.find("WCONTINUED") != std::string::npos)
            return ChildState::continued;
    }
    return std::nullopt;
}

}  // namespace

void start_program(Derivation &d, const Traced &t, double when)
{
    Group &g = d.groups[t.pid];
    g.pid = t.pid;
    g.pgid = t.pid;
    g.names = &t.handlers;
    Thread &th = new_thread(d, t.pid, t.pid, {}, when, Origin::exec);
    Process pr;
    pr.pid = t.pid;
    pr.name = t.lane;
    pr.program = t.path;
    pr.start = when;
    d.m.processes.push_back(pr);
    for (int sig : t.ignored) {
        Disposition ign;
        ign.action = Action::ign;
        set_disposition(d, th, when, sig, ign, Origin::exec, Atom());
    }
}

void on_fork(Derivation &d, Thread &t, const Entry &e)
{
    if (!e.returned || e.result <= 0)
        return;
    const pid_t child = static_cast<pid_t>(e.result);
    for (size_t i = 0; i < e.args.size(); ++i)
        if (e.args[i].find("CLONE_THREAD") != std::string::npos) {
            start_thread(d, t, child, d.at(e.end));
            return;
        }
    Event &f = d.event(Event::Kind::fork, d.at(e.t), t.pid);
    f.child = child;
    f.call = e.name;
    f.result = e.result;
    start_child(d, t, child, d.at(e.end));
}

// exec keeps what is ignored and the mask, and puts every handler back to
// the default: the code it named is gone.
void on_exec(Derivation &d, Thread &t, const Entry &e)
{
    Process &pr = d.process(t);
    if (pr.parent == 0 && pr.group == 0 && d.at(e.t) <= pr.start) {   // strace's exec of the program: its start
        if (e.returned && e.result == 0 && !e.args.empty())
            pr.program = unquote(e.args[0]);
        return;
    }
    Event &x = d.event(Event::Kind::exec, d.at(e.t), t.pid);
    x.call = e.name;
    x.handler = e.args.empty() ? Atom() : Atom(unquote(e.args[0]));
    x.result = e.returned ? e.result : 0;
    x.error = e.error;
    if (!e.returned || e.result != 0)
        return;
    pr.program = x.handler;
    Group &g = d.group(t);
    // The old program's names mean nothing in the new one.
    static const Names unnamed;
    g.names = &unnamed;
    for (const Traced &traced : d.rec.programs)
        if (const auto named = traced.exec_handlers.find({t.pid, x.handler.str()}); named != traced.exec_handlers.end())
            g.names = &named->second;
    if (!t.mask.empty()) {   // held on across the exec
        t.masks.push_back({d.at(e.end), t.mask, Origin::exec, Atom()});
        inherited_mask(d, t, d.at(e.end), Origin::exec);
    }
    for (const auto &[sig, disp] : std::map<int, Disposition>(g.disp))
        if (disp.action == Action::handler)
            set_disposition(d, t, d.at(e.end), sig, Disposition{}, Origin::exec, e.name);
}

// setpgid(pid, pgid), setsid(): the process group the terminal's keys reach.
void on_setpgid(Derivation &d, Thread &t, const Entry &e)
{
    if (!e.returned || e.result < 0)
        return;
    if (e.name == "setsid") {
        d.group(t).pgid = t.group;
        return;
    }
    const pid_t pid = e.args.empty() ? 0 : static_cast<pid_t>(number(e.args[0]));
    const pid_t pgid = e.args.size() < 2 ? 0 : static_cast<pid_t>(number(e.args[1]));
    Thread *target = pid == 0 ? &t : d.thread(pid);
    if (target != nullptr)
        d.group(*target).pgid = pgid == 0 ? target->group : pgid;
}

void stop(Derivation &d, Group &g, double t, int sig)
{
    if (g.stopped)
        return;   // each of its threads says so
    g.stopped = d.interval(Interval::Kind::stopped, t, g.pid, sig);
    g.stopped_at = t;
}

void resume(Derivation &d, Group &g, double t)
{
    if (!g.stopped)
        return;
    d.m.intervals[*g.stopped].end = t;
    g.stopped.reset();
    g.resumed_at = t;
    d.event(Event::Kind::resume, t, g.pid).signal = SIGCONT;
}

// A stopped process doing anything has been continued, by then at the
// latest: by a SIGCONT from outside the run (a shell's fg).
void resume_seen(Derivation &d, Thread &t, double when)
{
    Group &g = d.group(t);
    if (g.stopped && when > d.m.intervals[*g.stopped].start)
        resume(d, g, when);
}

void close_thread(Derivation &d, Thread &t, std::optional<double> end)
{
    const bool death = end.has_value();
    continue_cut(d, t);   // a wait still cut (stopped in it) lasts to the end
    if (t.wait) {
        Interval &w = d.m.intervals[*t.wait];
        w.end = end;
        w.how = death ? WaitEnd::death : WaitEnd::open;
        w.left = 0;
    }
    for (const Frame &f : t.frames)
        d.m.intervals[f.interval].end = end;
    end_pending(d, t.pending, end);
    t.wait.reset();
    t.frames.clear();
}

void close_group(Derivation &d, Group &g, std::optional<double> end)
{
    close_clocks(d, g, end);
    end_pending(d, g.pending, end);
    if (g.zombie)
        d.m.intervals[*g.zombie].end = end;
    if (g.stopped)
        d.m.intervals[*g.stopped].end = end;
    g.zombie.reset();
    g.stopped.reset();
}

void on_exit(Derivation &d, Thread &t, const Entry &e)
{
    const double when = d.at(e.t);
    if (e.sig == SIGKILL)
        on_killed(d, t, e);
    Process &pr = d.process(t);
    pr.end = when;
    pr.how = End{e.status, e.sig, e.core};
    Event &x = d.event(Event::Kind::exit, when, t.pid);
    x.status = e.status;
    x.signal = e.sig;
    x.core = e.core;
    close_thread(d, t, when);
    t.ended = true;
    Group &g = d.group(t);
    if (t.pid != g.pid)
        return;   // a thread's end, apart from its process's
    close_group(d, g, when);
    g.ended = true;
    for (auto &[pid, c] : d.groups)   // its zombies go to init, which reaps them at once
        if (c.zombie && d.process(d.leader(c)).parent == g.pid) {
            d.m.intervals[*c.zombie].end = when;
            d.process(d.leader(c)).reaped = when;
            c.zombie.reset();
        }
    const auto parent = pr.parent != 0 ? d.groups.find(pr.parent) : d.groups.end();
    const bool waited = parent != d.groups.end() && !parent->second.ended &&
                        parent->second.disp[SIGCHLD].action != Action::ign &&
                        (parent->second.disp[SIGCHLD].flags & nocldwait) == 0;
    if (waited)
        g.zombie = d.interval(Interval::Kind::zombie, when, t.pid);
    else
        pr.reaped = when;   // by whoever started it, or by init
}

// A wait4 or waitid returns: a child reaped, or a stop, a continue or an
// end told and left.
void on_waited(Derivation &d, Thread &t, const Entry &e)
{
    if (!e.returned || e.result < 0)
        return;
    pid_t child = static_cast<pid_t>(e.result);
    if (e.name == "waitid" && e.args.size() > 2)
        child = static_cast<pid_t>(number(field(e.args[2], "si_pid")));
    if (child <= 0)
        return;
    if (const auto state = reported(d, e, child)) {
        Event &r = d.event(Event::Kind::report, d.at(e.end), t.pid);
        r.child = child;
        r.state = *state;
        r.call = e.name;
        return;
    }
    reap(d, child, d.at(e.end), t.pid, e.name);
}

}  // namespace timeline::deriving
