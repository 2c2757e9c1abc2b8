// Each signal the kernel acts on, taken from the copies held pending, and
// what it does: its handler runs, it is ignored, it ends or stops its
// process, or a sigwait takes it. A delivery whose send no traced call made
// makes its own send, from what its siginfo and the run say: the clock that
// rang, the child that stopped, continued or ended, the fault, the call the
// kernel raised it for, the terminal's key, this tool's kill, or a process
// outside the run.
#include "model_state.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace timeline::deriving {

namespace {

// The copy a delivery takes: the thread's own first, as the kernel does,
// then its process's; a real-time copy by the value it carries.
std::optional<Held> take(Derivation &d, Thread &t, int sig, const std::optional<long> &value)
{
    for (Queue *q : {&t.pending, &d.group(t).pending}) {
        auto &copies = (*q)[sig];
        auto it = std::find_if(copies.begin(), copies.end(), [&](const Held &h) { return !value || h.value == value; });
        if (it == copies.end() && !copies.empty())
            it = copies.begin();
        if (it == copies.end())
            continue;
        const Held h = *it;
        copies.erase(it);
        return h;
    }
    return std::nullopt;
}


// A send no traced call made, as its siginfo tells it.
struct Unseen {
    Sender from{Sender::Kind::kernel, 0};
    double sent = 0;
    Cause cause = Cause::none;
    pid_t child = 0;
    ChildState state = ChildState::ended;
    const Entry *call = nullptr;   // Cause::call
    Atom code;                     // Cause::fault: SEGV_MAPERR ...
};

bool fault_code(Atom code)
{
    for (const char *prefix : {"SEGV_", "BUS_", "FPE_", "ILL_", "TRAP_"})
        if (code.str().rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The call the kernel raised a signal for: a write to a pipe nobody reads
// (EPIPE), past the file size limit (EFBIG), or to or from the terminal in
// the background (SIGTTOU, SIGTTIN, the call cut to stop the process).
const Entry *raised_for(const Thread &t, int sig)
{
    const Entry *last = t.last;
    if (last == nullptr)
        return nullptr;
    const bool tty = (sig == SIGTTOU && last->name == "write") || (sig == SIGTTIN && last->name == "read");
    if ((sig == SIGPIPE && last->error == "EPIPE") || (sig == SIGXFSZ && last->error == "EFBIG") || tty)
        return last;
    return nullptr;
}

// A child's SIGCHLD: sent at its stop, its continue or its end.
void from_child(Derivation &d, const Entry &e, Unseen &u)
{
    u.cause = Cause::child;
    u.child = e.from;
    u.state = e.code == "CLD_STOPPED" || e.code == "CLD_TRAPPED" ? ChildState::stopped
              : e.code == "CLD_CONTINUED"                        ? ChildState::continued
                                                                 : ChildState::ended;
    const auto g = d.groups.find(e.from);
    if (g == d.groups.end())
        return;
    const Process &child = d.process(d.leader(g->second));
    std::optional<double> when;
    if (u.state == ChildState::ended)
        when = child.end;
    else if (u.state == ChildState::stopped)
        when = g->second.stopped_at;
    else
        when = g->second.resumed_at;
    if (when)
        u.sent = std::min(u.sent, *when);
}

// A key typed by the tool a moment before: the terminal sent it.
bool typed(const Derivation &d, const Entry &e)
{
    for (const Done &done : d.rec.done)
        if (done.done && key_signal(done.action.kind) == e.sig && done.t <= e.t && done.t > e.t - 0.05)
            return true;
    return false;
}

Unseen unseen(Derivation &d, Thread &t, const Entry &e)
{
    Unseen u;
    u.sent = d.at(e.t);
    if (e.code == "SI_USER" || e.code == "SI_TKILL" || e.code == "SI_QUEUE") {
        if (e.from == d.rec.tool && d.rec.tool != 0)
            u.from = Sender{Sender::Kind::tool, 0};
        else if (const Entry *call = e.from == t.group || e.from == t.pid ? raised_for(t, e.sig) : nullptr) {
            u.cause = Cause::call;
            u.call = call;
            u.sent = std::min(u.sent, d.at(call->t));
        } else
            u.from = Sender{Sender::Kind::process, e.from};
    } else if (e.code.str().rfind("CLD_", 0) == 0) {
        from_child(d, e, u);
    } else if (e.code == "SI_TIMER" || (e.code == "SI_KERNEL" && (e.sig == SIGALRM || e.sig == SIGVTALRM || e.sig == SIGPROF))) {
        if (const auto rang = ring(d, d.group(t), e)) {
            u.cause = Cause::clock;
            u.sent = std::min(u.sent, *rang);
        }
    } else if (fault_code(e.code)) {
        u.cause = Cause::fault;
        u.code = e.code;
    } else if (e.code == "SI_KERNEL" && typed(d, e)) {
        u.from = Sender{Sender::Kind::terminal, 0};
    } else if (const Entry *call = raised_for(t, e.sig)) {
        u.cause = Cause::call;
        u.call = call;
        u.sent = std::min(u.sent, d.at(call->t));
    } else if (e.sig == SIGXCPU) {
        u.cause = Cause::limit;
    }
    return u;
}

// The send of a signal that comes with no send seen: pending from when it
// was sent, unless the kernel discarded it there (ignored, not blocked).
// Gives its id, or 0 when it was discarded.
long unseen_send(Derivation &d, Thread &t, const Entry &e)
{
    const Unseen u = unseen(d, t, e);
    const double when = d.at(e.t);
    // Sent to the process, drawn in its lane, unless the thread itself
    // earned it (a fault, a call): then in the thread's.
    Thread &lane = u.cause == Cause::fault || u.cause == Cause::call || e.code == "SI_TKILL" ? t : d.leader(d.group(t));
    Event &s = d.new_send(u.sent, lane.pid, e.sig, u.from);
    s.target = t.pid;
    s.cause = u.cause;
    s.child = u.child;
    s.state = u.state;
    s.value = e.value;
    s.code = u.code;
    if (u.call != nullptr) {
        s.call = u.call->name;
        s.result = u.call->result;
        s.error = u.call->error;
    }
    const long id = s.id;
    lane.interest.insert(e.sig);
    if (effect_of(d, t, e.sig) == Effect::ignored && !blocked_at(lane, e.sig, u.sent)) {
        discard(d, id, u.sent);
        return 0;   // the kernel never touched the wait, only the tracer: it goes on
    }
    if (u.sent < when)
        d.m.intervals[d.interval(Interval::Kind::pending, u.sent, lane.pid, e.sig)].end = when;
    return id;
}

// The signal acted on in thread t: the disposition in force decides.
void deliver(Derivation &d, Thread &t, int sig, double when, long id)
{
    const Effect effect = effect_of(d, t, sig);
    Event &send = d.send_event(id);
    send.outcome = effect == Effect::ignored ? Outcome::discarded : Outcome::delivered;
    const Sender from = send.sender;
    const std::optional<long> value = send.value;
    Event &ev = d.event(effect == Effect::ignored ? Event::Kind::ignore : Event::Kind::deliver, when, t.pid);
    ev.signal = sig;
    ev.sender = from;
    ev.effect = effect;
    ev.send = id;
    ev.value = value;
    t.interest.insert(sig);
    settle_cut(d, t, effect, sig, when);
    if (effect != Effect::handler)
        return;
    Group &g = d.group(t);
    Disposition &disp = g.disp[sig];
    t.handled = when;
    Event &h = d.event(Event::Kind::handler_enter, when, t.pid);
    h.signal = sig;
    h.handler = disp.handler;
    const size_t i = d.interval(Interval::Kind::handler, when, t.pid, sig);
    d.m.intervals[i].handler = disp.handler;
    t.frames.push_back({sig, i});
    SigSet mask = t.mask;
    mask.insert(disp.mask);
    if ((disp.flags & nodefer) == 0)
        mask.insert(sig);
    const bool reset = (disp.flags & resethand) != 0;
    set_mask(d, t, when, mask, Origin::delivery, Atom());
    if (reset)
        set_disposition(d, t, when, sig, Disposition{}, Origin::delivery, Atom());
}

}  // namespace

void on_signal(Derivation &d, Thread &t, const Entry &e)
{
    Group &g = d.group(t);
    if (e.stopped) {
        stop(d, g, d.at(e.t), e.sig);
        settle_cut(d, t, Effect::stop, e.sig, d.at(e.t));   // each thread's wait held by the stop
        return;
    }
    if (e.sig == 0 || library_signal(e.sig))
        return;
    const double when = d.at(e.t);
    if (const auto held = take(d, t, e.sig, e.value)) {
        d.m.intervals[held->interval].end = when;
        deliver(d, t, e.sig, when, held->send);
        return;
    }
    if (auto dropped = g.dropped.find(e.sig); dropped != g.dropped.end() && dropped->second > 0) {
        --dropped->second;   // the kernel discarded it at its send; only the tracer cut the wait
        return;
    }
    if (const long id = unseen_send(d, t, e))
        deliver(d, t, e.sig, when, id);
}

// sigwait and friends take a pending signal without delivering it.
void on_sigwait(Derivation &d, Thread &t, const Entry &e)
{
    if (!e.returned || e.result <= 0)
        return;
    Entry taken = e;
    taken.kind = Entry::Kind::signal;
    taken.sig = static_cast<int>(e.result);
    taken.t = e.end;
    if (e.args.size() > 1)
        read_siginfo(e.args[1], taken);
    const double when = d.at(e.end);
    long id = 0;
    if (const auto held = take(d, t, taken.sig, taken.value)) {
        d.m.intervals[held->interval].end = when;
        id = held->send;
    } else {
        id = unseen_send(d, t, taken);
    }
    if (id == 0)
        return;
    Event &send = d.send_event(id);
    send.outcome = Outcome::accepted;
    const Sender from = send.sender;
    Event &ev = d.event(Event::Kind::deliver, when, t.pid);
    ev.signal = taken.sig;
    ev.effect = Effect::accepted;
    ev.call = e.name;
    ev.sender = from;
    ev.send = id;
    ev.value = taken.value;
    t.interest.insert(taken.sig);
}

// SIGKILL: strace sees no delivery of it, only the death.
void on_killed(Derivation &d, Thread &t, const Entry &e)
{
    const double when = d.at(e.t);
    if (const auto held = take(d, t, SIGKILL, std::nullopt)) {
        d.m.intervals[held->interval].end = when;
        deliver(d, t, SIGKILL, when, held->send);
        return;
    }
    Entry killed = e;
    killed.sig = SIGKILL;
    killed.code = "SI_KERNEL";
    if (const long id = unseen_send(d, t, killed))
        deliver(d, t, SIGKILL, when, id);
}

}  // namespace timeline::deriving
