// Dispositions, and each signal from its send to its outcome. A send the
// trace shows (kill, tgkill, sigqueue ...) or the tool made (a key, a
// kill:) is acted on at its time, as the kernel does: a SIGCONT continues
// its process there; an ignored signal not blocked is discarded there; a
// standard signal already pending is merged into it; anything else is
// queued, each real-time copy apart. A delivery strace shows takes the
// copy it was; one with no send seen (the kernel's own: a clock, a child,
// a fault, a call) makes its send from what its siginfo says.
#include "model_state.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace timeline::deriving {

namespace {

unsigned parse_flags(std::string_view flags)
{
    unsigned f = 0;
    const std::pair<const char *, Flag> rows[] = {
        {"SA_RESTART", restart},     {"SA_RESETHAND", resethand}, {"SA_NODEFER", nodefer},
        {"SA_SIGINFO", siginfo},     {"SA_NOCLDSTOP", nocldstop}, {"SA_NOCLDWAIT", nocldwait}};
    for (const auto &[name, bit] : rows)
        if (flags.find(name) != std::string::npos)
            f |= bit;
    return f;
}

// Which arguments of each sending call name its target, its thread, its
// signal and its siginfo (none: npos).
struct SendRow {
    const char *name;
    size_t target, thread, signal, info;
};

constexpr size_t kNone = ~size_t{0};

const SendRow kSends[] = {{"kill", 0, kNone, 1, kNone},
                          {"tkill", kNone, 0, 1, kNone},
                          {"tgkill", 0, 1, 2, kNone},
                          {"rt_sigqueueinfo", 0, kNone, 1, 2},
                          {"rt_tgsigqueueinfo", 0, 1, 2, 3}};

pid_t pid_arg(const Entry &e, size_t i) { return i < e.args.size() ? static_cast<pid_t>(number(e.args[i])) : 0; }

}  // namespace

// The lane a send to `to` is drawn on, and the mask that decides whether
// it is blocked there: the thread's, or for the process its first thread's.
Thread &lane_of(Derivation &d, const Target &to) { return to.thread != nullptr ? *to.thread : d.leader(*to.group); }

void discard(Derivation &d, long id, double when)
{
    Event &s = d.send_event(id);
    s.outcome = Outcome::discarded;
    const Sender from = s.sender;
    const int sig = s.signal;
    Event &ev = d.event(Event::Kind::ignore, when, s.pid);
    ev.signal = sig;
    ev.sender = from;
    ev.effect = Effect::ignored;
    ev.send = id;
}

long send_signal(Derivation &d, const Target &to, int sig, double when, const Sender &from, const Entry *call)
{
    Thread &lane = lane_of(d, to);
    Event &s = d.new_send(when, lane.pid, sig, from);
    if (call != nullptr) {
        s.call = call->name;
        s.result = call->result;
        s.value = call->value;
    }
    const long id = s.id;
    const std::optional<long> value = s.value;
    lane.interest.insert(sig);
    if (sig == SIGCONT)
        resume(d, *to.group, when);   // at its send, whatever becomes of it
    Queue &q = to.thread != nullptr ? to.thread->pending : to.group->pending;
    if (effect_of(d, lane, sig) == Effect::ignored && !blocked_at(lane, sig, when)) {
        discard(d, id, when);
        ++to.group->dropped[sig];   // strace shows it all the same, later
    } else if (sig < SIGRTMIN && !q[sig].empty()) {
        d.send_event(id).outcome = Outcome::merged;
        d.send_event(id).send = q[sig].front().send;
    } else {
        q[sig].push_back({d.interval(Interval::Kind::pending, when, lane.pid, sig), id, value});
    }
    return id;
}

namespace {

// The targets a sending call reached among the traced processes.
std::vector<Target> reached(Derivation &d, Thread &self, const Entry &e, const SendRow &row)
{
    std::vector<Target> out;
    const double when = d.at(e.t);
    const auto alive = [&](const Thread &t) { return !t.ended && when >= d.process(t).start; };
    if (row.thread != kNone) {
        if (Thread *t = d.thread(pid_arg(e, row.thread)); t != nullptr && alive(*t))
            out.push_back({&d.group(*t), t});
        return out;
    }
    const pid_t named = pid_arg(e, row.target);
    const pid_t pgid = d.group(self).pgid;
    for (auto &[pid, g] : d.groups) {
        const bool aimed = named > 0    ? d.thread(named) != nullptr && d.thread(named)->group == pid
                           : named == 0 ? g.pgid == pgid
                                        : named == -1 || g.pgid == -named;
        if (aimed && !g.ended && alive(d.leader(g)))
            out.push_back({&g, nullptr});
    }
    return out;
}

}  // namespace

Effect effect_of(const Derivation &d, const Thread &t, int sig)
{
    const Group &g = d.groups.at(t.group);
    const auto it = g.disp.find(sig);
    const Action action = it == g.disp.end() || unstoppable(sig) ? Action::dfl : it->second.action;
    return action == Action::handler ? Effect::handler : action == Action::ign ? Effect::ignored : default_effect(sig);
}

// Dispositions are the process's: drawn in its first thread's lane.
void set_disposition(Derivation &d, Thread &t, double when, int sig, const Disposition &disp, Origin o, Atom call)
{
    Group &g = d.group(t);
    g.disp[sig] = disp;
    Thread &lane = d.leader(g);
    if (o == Origin::call)
        lane.interest.insert(sig);
    Event &e = d.event(Event::Kind::disposition, when, lane.pid);
    e.signal = sig;
    e.action = disp.action;
    e.handler = disp.handler;
    e.flags = disp.flags;
    e.mask = disp.mask;
    e.origin = o;
    e.call = call;
}

void on_sigaction(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.size() < 2 || e.args[1] == "NULL" || !e.returned || e.result != 0)
        return;
    const int sig = signal_number(e.args[0]);
    if (sig == 0 || library_signal(sig))
        return;
    const std::string_view act = e.args[1];
    const std::string_view handler = field(act, "sa_handler");
    Disposition disp;
    disp.flags = parse_flags(field(act, "sa_flags"));
    disp.mask = parse_set(field(act, "sa_mask"));
    if (handler == "SIG_DFL") {
        disp.action = Action::dfl;
    } else if (handler == "SIG_IGN") {
        disp.action = Action::ign;
    } else {
        disp.action = Action::handler;
        const Names &names = *d.group(t).names;
        const auto named = names.find(static_cast<unsigned long>(number(handler)));
        disp.handler = named != names.end() ? Atom(named->second) : Atom(handler);
        d.leader(d.group(t)).interest.insert(disp.mask);
    }
    set_disposition(d, t, d.at(e.t), sig, disp, Origin::call, e.name);
}

void on_send(Derivation &d, Thread &t, const Entry &e)
{
    const auto row = std::find_if(std::begin(kSends), std::end(kSends), [&](const SendRow &r) { return e.name == r.name; });
    if (row == std::end(kSends) || e.args.size() <= row->signal)
        return;
    const int sig = signal_number(e.args[row->signal]);
    if (sig == 0)
        return;   // a probe: is it there?
    Entry call = e;
    if (row->info != kNone && row->info < e.args.size())
        read_siginfo(e.args[row->info], call);
    const auto to = e.returned && e.result == 0 ? reached(d, t, e, *row) : std::vector<Target>{};
    for (const Target &target : to)
        d.send_event(send_signal(d, target, sig, d.at(e.t), Sender{Sender::Kind::process, t.pid}, &call)).target =
            pid_arg(e, row->thread != kNone ? row->thread : row->target);
    if (!to.empty())
        return;
    // Failed, or to a process outside the run: drawn in the sender's lane.
    Event &s = d.new_send(d.at(e.t), t.pid, sig, Sender{Sender::Kind::process, t.pid});
    s.target = pid_arg(e, row->thread != kNone ? row->thread : row->target);
    s.call = e.name;
    s.result = e.returned ? e.result : 0;
    s.error = e.error;
    s.value = call.value;
    s.outcome = e.returned && e.result == 0 ? Outcome::unseen : Outcome::failed;
}

int key_signal(Input::Kind k)
{
    switch (k) {
    case Input::Kind::ctrl_c: return SIGINT;
    case Input::Kind::ctrl_backslash: return SIGQUIT;
    case Input::Kind::ctrl_z: return SIGTSTP;
    default: return 0;
    }
}

// A key or a kill of the tool's, at its time: a kill to its target's
// process, a key to the terminal's foreground process group.
void tool_acts(Derivation &d, size_t i)
{
    const Done &done = d.rec.done[i];
    const double when = d.at(done.t);
    Thread *target = d.thread(done.target);
    if (target == nullptr)
        return;
    if (done.action.kind == Input::Kind::kill) {
        if (!target->ended)
            send_signal(d, {&d.group(*target), nullptr}, done.action.signal, when, Sender{Sender::Kind::tool, 0}, nullptr);
        return;
    }
    const int sig = key_signal(done.action.kind);
    if (sig == 0)
        return;
    const pid_t pgid = d.group(*target).pgid;
    for (auto &[pid, g] : d.groups)
        if (g.pgid == pgid && !g.ended && when >= d.process(d.leader(g)).start)
            send_signal(d, {&g, nullptr}, sig, when, Sender{Sender::Kind::terminal, 0}, nullptr);
}

void end_pending(Derivation &d, Queue &q, std::optional<double> end)
{
    for (auto &[sig, copies] : q)
        for (const Held &h : copies) {
            d.m.intervals[h.interval].end = end;
            d.send_event(h.send).outcome = end ? Outcome::ended_pending : Outcome::open;
        }
    q.clear();
}

// What a process was given at its start, for each signal its lane draws:
// the default, unless it came with something else (ignored, a handler).
void inherited_defaults(Derivation &d)
{
    std::set<std::pair<pid_t, int>> given;
    for (const Event &e : d.m.events)
        if (e.kind == Event::Kind::disposition && e.origin != Origin::call && e.origin != Origin::delivery &&
            e.t <= d.m.processes[d.threads.at(e.pid).index].start)
            given.insert({e.pid, e.signal});
    std::vector<Event> first;
    for (auto &[pid, t] : d.threads) {
        if (t.group != pid)
            continue;   // a thread's dispositions are its process's
        const Process &pr = d.process(t);
        for (int sig : t.interest) {
            if (given.count({pid, sig}) != 0)
                continue;
            Event e;
            e.kind = Event::Kind::disposition;
            e.t = pr.start;
            e.pid = pid;
            e.signal = sig;
            e.origin = pr.parent != 0 ? Origin::fork : Origin::exec;
            first.push_back(e);
        }
    }
    // First among the events of their moment; the sends' places are not needed after this.
    d.m.events.insert(d.m.events.begin(), first.begin(), first.end());
    d.sends.clear();
}

void on_sigreturn(Derivation &d, Thread &t, const Entry &e)
{
    if (!t.frames.empty()) {
        const Frame f = t.frames.back();
        t.frames.pop_back();
        d.m.intervals[f.interval].end = d.at(e.t);
        d.event(Event::Kind::handler_exit, d.at(e.t), t.pid).signal = f.signal;
    }
    if (!e.args.empty())
        set_mask(d, t, d.at(e.t), parse_set(field(e.args[0], "mask")), Origin::call, e.name);
}

void on_write(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.size() < 2 || (e.args[0] != "1" && e.args[0] != "2") || !e.returned || e.result <= 0)
        return;   // a write cut before it took anything is made again
    Output o;
    o.t = d.at(e.t);
    o.pid = t.pid;
    o.fd = e.args[0] == "1" ? 1 : 2;
    o.text = unquote(e.args[1]).substr(0, static_cast<size_t>(e.result));
    o.bytes = static_cast<size_t>(e.result);
    d.m.output.push_back(o);
}

}  // namespace timeline::deriving
