// derive: entries into the model, in time order, keeping for each process
// what the kernel holds for it (dispositions, mask, handlers running, the
// open wait, the alarm clock, signals pending). How each call acts is one
// row of kCalls; the rest follows from the signal and exit lines.
#include "derive.h"

#include "model_lanes.h"
#include "stable_sort.h"
#include "trace.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

namespace timeline {

namespace {

// What a call does to the model.
enum class Does { wait, suspend, sigwait, reap, read, disposition, mask, sigreturn, send, alarm, fork, exec, write,
                  restart };

struct CallRow {
    const char *name;
    Does does;
};

const CallRow kCalls[] = {
    {"nanosleep", Does::wait},          {"clock_nanosleep", Does::wait},   {"pause", Does::wait},
    {"rt_sigsuspend", Does::suspend},   {"rt_sigtimedwait", Does::sigwait}, {"wait4", Does::reap},
    {"waitid", Does::reap},             {"read", Does::read},              {"rt_sigaction", Does::disposition},
    {"rt_sigprocmask", Does::mask},     {"rt_sigreturn", Does::sigreturn}, {"kill", Does::send},
    {"tkill", Does::send},              {"tgkill", Does::send},            {"rt_sigqueueinfo", Does::send},
    {"rt_tgsigqueueinfo", Does::send},  {"alarm", Does::alarm},            {"clone", Does::fork},
    {"clone3", Does::fork},             {"fork", Does::fork},              {"vfork", Does::fork},
    {"execve", Does::exec},             {"write", Does::write},            {"restart_syscall", Does::restart},
};

// Which argument of each sending call names its target, and which the
// signal.
struct SendRow {
    const char *name;
    size_t target, signal;
};

const SendRow kSends[] = {
    {"kill", 0, 1}, {"tkill", 0, 1}, {"tgkill", 1, 2}, {"rt_sigqueueinfo", 0, 1}, {"rt_tgsigqueueinfo", 1, 2}};

struct Disposition {
    Action action = Action::dfl;
    std::string handler;
    unsigned flags = 0;
    std::vector<int> mask;
};

struct Frame {   // a handler running
    int signal;
    size_t interval;
};

struct MaskAt {
    double t;
    std::set<int> mask;
    Origin origin;
    std::string call;
};

// An interrupted wait whose end the next delivery decides.
struct Cut {
    size_t interval;
    std::string code;   // ERESTARTSYS ...
};

struct Proc {
    size_t index = 0;   // in Model::processes
    pid_t pgid = 0;
    const std::map<unsigned long, std::string> *names = nullptr;
    std::map<int, Disposition> disp;
    std::set<int> mask;
    std::vector<MaskAt> masks;
    std::set<int> interest;   // signals it has to do with, to be drawn
    std::vector<Frame> frames;
    std::optional<size_t> wait, alarm, zombie;
    std::optional<Cut> cut;
    std::optional<size_t> resume;    // a wait only the tracer cut: the next wait goes on with it
    std::map<int, double> discarded;   // signal -> the send the kernel dropped, until strace shows it
    std::map<int, size_t> pending;   // signal -> open interval
    int children = 0;
    bool ended = false;
};

unsigned parse_flags(const std::string &flags)
{
    unsigned f = 0;
    const std::pair<const char *, Flag> rows[] = {
        {"SA_RESTART", restart}, {"SA_RESETHAND", resethand}, {"SA_NODEFER", nodefer}, {"SA_SIGINFO", siginfo}};
    for (const auto &[name, bit] : rows)
        if (flags.find(name) != std::string::npos)
            f |= bit;
    return f;
}

// The default action of a signal, as an effect.
Effect default_effect(int sig)
{
    switch (sig) {
    case SIGCHLD: case SIGURG: case SIGWINCH:
        return Effect::ignored;
    case SIGCONT:
        return Effect::resume;
    case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
        return Effect::stop;
    case SIGQUIT: case SIGILL: case SIGABRT: case SIGFPE: case SIGSEGV: case SIGBUS: case SIGTRAP: case SIGSYS:
    case SIGXCPU: case SIGXFSZ:
        return Effect::core;
    default:
        return Effect::terminate;
    }
}

bool blocked_at(const Proc &p, int sig, double t)
{
    const MaskAt *last = nullptr;
    for (const MaskAt &m : p.masks)
        if (m.t <= t)
            last = &m;
    return last != nullptr ? last->mask.count(sig) != 0 : p.mask.count(sig) != 0;
}

Effect effect_of(const Proc &p, int sig)
{
    const auto d = p.disp.find(sig);
    const Action action = d == p.disp.end() || sig == SIGKILL || sig == SIGSTOP ? Action::dfl : d->second.action;
    return action == Action::handler ? Effect::handler : action == Action::ign ? Effect::ignored : default_effect(sig);
}

class Deriver {
public:
    Deriver(const Recording &rec, const Request &req) : rec_(rec), req_(req) {}
    Model run();

private:
    const Recording &rec_;
    const Request &req_;
    Model m_;
    std::map<pid_t, Proc> procs_;
    std::map<pid_t, double> first_seen_;
    std::set<std::pair<size_t, pid_t>> used_;   // an action matched to a delivery, once a process
                                                // (a key reaches the terminal's whole foreground group)

    double at(double real) const { return real - rec_.origin; }
    Event &event(Event::Kind k, double t, pid_t pid);
    size_t interval(Interval::Kind k, double start, pid_t pid, int sig = 0);
    Proc *find(pid_t pid);
    Process &process(const Proc &p) { return m_.processes[p.index]; }

    void start_program(const Traced &t, double when);
    void start_child(Proc &parent, pid_t child, double when);
    void set_mask(Proc &p, double t, std::set<int> mask, Origin origin, const std::string &call);
    void set_disposition(Proc &p, pid_t pid, double t, int sig, const Disposition &d, Origin o,
                         const std::string &call);

    void entry(const Entry &e, bool returning);
    void call(Proc &p, const Entry &e);
    void on_wait(Proc &p, const Entry &e, const std::string &call);
    void on_suspend(Proc &p, const Entry &e);
    void on_sigwait(Proc &p, const Entry &e);
    void on_reap(Proc &p, const Entry &e);
    void on_sigaction(Proc &p, const Entry &e);
    void on_sigprocmask(Proc &p, const Entry &e);
    void on_sigreturn(Proc &p, const Entry &e);
    void on_send(Proc &p, const Entry &e);
    void on_alarm(Proc &p, const Entry &e);
    void on_fork(Proc &p, const Entry &e);
    void on_exec(Proc &p, const Entry &e);
    void on_write(Proc &p, const Entry &e);
    void on_restart(Proc &p, const Entry &e);

    void on_signal(Proc &p, const Entry &e);
    Sender sender_of(const Proc &p, const Entry &e, double &sent);
    void deliver(Proc &p, pid_t pid, int sig, double t, const Sender &from, double sent);
    void enter_handler(Proc &p, pid_t pid, int sig, double t);
    void settle_cut(Proc &p, Effect effect, int sig, double t);
    bool discard(Proc &p, pid_t pid, int sig, const Sender &from, double sent);
    void continue_cut(Proc &p);
    void on_exit(Proc &p, const Entry &e);
    void reap(pid_t child, double t, pid_t by, const std::string &call);
    void close_all(Proc &p, double t, bool death);

    void inputs();
    void inherited_defaults();
    void blocked_spans(Proc &p, pid_t pid);
    void finish();
};

Event &Deriver::event(Event::Kind k, double t, pid_t pid)
{
    m_.events.emplace_back();
    Event &e = m_.events.back();
    e.kind = k;
    e.t = t;
    e.pid = pid;
    return e;
}

size_t Deriver::interval(Interval::Kind k, double start, pid_t pid, int sig)
{
    Interval i;
    i.kind = k;
    i.start = start;
    i.pid = pid;
    i.signal = sig;
    m_.intervals.push_back(i);
    return m_.intervals.size() - 1;
}

Proc *Deriver::find(pid_t pid)
{
    const auto it = procs_.find(pid);
    return it == procs_.end() ? nullptr : &it->second;
}

void Deriver::start_program(const Traced &t, double when)
{
    Proc &p = procs_[t.pid];
    p.index = m_.processes.size();
    p.pgid = t.pid;
    p.names = &t.handlers;
    Process pr;
    pr.pid = t.pid;
    pr.name = t.lane;
    pr.program = t.path;
    pr.start = when;
    m_.processes.push_back(pr);
    p.masks.push_back({when, {}, Origin::exec, ""});
    for (int sig : t.ignored) {
        Disposition d;
        d.action = Action::ign;
        set_disposition(p, t.pid, when, sig, d, Origin::exec, "");
    }
}

void Deriver::start_child(Proc &parent, pid_t child, double when)
{
    if (const auto seen = first_seen_.find(child); seen != first_seen_.end())
        when = std::min(when, seen->second);
    Proc &c = procs_[child];
    c.index = m_.processes.size();
    c.pgid = parent.pgid;
    c.names = parent.names;
    c.mask = parent.mask;
    Process pr;
    pr.pid = child;
    pr.nth = ++parent.children;
    pr.name = child_lane(pr.nth, process(parent).name);
    pr.program = process(parent).program;
    pr.parent = process(parent).pid;
    pr.start = when;
    m_.processes.push_back(pr);
    c.masks.push_back({when, c.mask, Origin::fork, ""});
    if (!c.mask.empty()) {
        Event &m = event(Event::Kind::mask, when, child);
        m.mask.assign(c.mask.begin(), c.mask.end());
        m.origin = Origin::fork;
    }
    for (const auto &[sig, d] : parent.disp)
        set_disposition(c, child, when, sig, d, Origin::fork, "");
}

void Deriver::set_mask(Proc &p, double t, std::set<int> mask, Origin origin, const std::string &call)
{
    mask.erase(SIGKILL);
    mask.erase(SIGSTOP);
    // A handler's return brings its frame's mask back even when it is the
    // same set: what holds a signal from here is that mask, not the handler.
    if (mask == p.mask && call == "rt_sigreturn" && !p.masks.empty() && p.masks.back().origin == Origin::delivery)
        p.masks.push_back({t, mask, origin, call});
    if (mask == p.mask)
        return;
    p.mask = mask;
    p.masks.push_back({t, mask, origin, call});
    Event &e = event(Event::Kind::mask, t, process(p).pid);
    e.mask.assign(mask.begin(), mask.end());
    e.origin = origin;
    e.call = call;
}

void Deriver::set_disposition(Proc &p, pid_t pid, double t, int sig, const Disposition &d, Origin o,
                              const std::string &call)
{
    p.disp[sig] = d;
    if (o == Origin::call)
        p.interest.insert(sig);
    Event &e = event(Event::Kind::disposition, t, pid);
    e.signal = sig;
    e.action = d.action;
    e.handler = d.handler;
    e.flags = d.flags;
    e.mask = d.mask;
    e.origin = o;
    e.call = call;
}

// A call acts at its start, except what it does on returning: a reap, a
// signal taken by sigwait.
void Deriver::entry(const Entry &e, bool returning)
{
    Proc *p = find(e.pid);
    if (p == nullptr || p->ended || (rec_.cut && (returning ? e.end : e.t) > rec_.end))
        return;
    if (returning) {
        if (e.name == "rt_sigtimedwait")
            on_sigwait(*p, e);
        else
            on_reap(*p, e);
        return;
    }
    if (e.kind == Entry::Kind::signal)
        on_signal(*p, e);
    else if (e.kind == Entry::Kind::exit)
        on_exit(*p, e);
    else
        call(*p, e);
}

void Deriver::call(Proc &p, const Entry &e)
{
    const auto row = std::find_if(std::begin(kCalls), std::end(kCalls),
                                  [&](const CallRow &r) { return e.name == r.name; });
    if (row == std::end(kCalls))
        return;
    switch (row->does) {
    case Does::wait: on_wait(p, e, e.name); break;
    case Does::suspend: on_suspend(p, e); break;
    case Does::sigwait: on_wait(p, e, e.name); break;
    case Does::reap:
        if (e.args.size() < 3 || e.args[2].find("WNOHANG") == std::string::npos)
            on_wait(p, e, e.name);
        break;
    case Does::read:
        if (!e.args.empty() && e.args[0] == "0")
            on_wait(p, e, e.name);
        break;
    case Does::disposition: on_sigaction(p, e); break;
    case Does::mask: on_sigprocmask(p, e); break;
    case Does::sigreturn: on_sigreturn(p, e); break;
    case Does::send: on_send(p, e); break;
    case Does::alarm: on_alarm(p, e); break;
    case Does::fork: on_fork(p, e); break;
    case Does::exec: on_exec(p, e); break;
    case Does::write: on_write(p, e); break;
    case Does::restart: on_restart(p, e); break;
    }
}

// A wait from its call to its return. Cut by a signal (ERESTART...), its
// end is settled by what the signal does; cut by death, it ends there.
void Deriver::on_wait(Proc &p, const Entry &e, const std::string &call)
{
    const pid_t pid = process(p).pid;
    const bool resumed = p.resume.has_value();
    const size_t i = resumed ? *p.resume : interval(Interval::Kind::wait, at(e.t), pid);
    p.resume.reset();
    Interval &w = m_.intervals[i];
    w.call = resumed ? w.call : call;
    const size_t req = call == "clock_nanosleep" ? 2 : 0;
    if (!resumed && (call == "nanosleep" || call == "clock_nanosleep") && e.args.size() > req)
        w.asked = timespec_seconds(e.args[req]);
    p.wait.reset();
    if (rec_.cut && e.end > rec_.end) {
        p.wait = i;   // it ends after the run's end: open in the picture
    } else if (e.returned) {
        w.end = at(e.end);
        w.how = e.result < 0 && e.error == "EINTR" ? WaitEnd::interrupted : WaitEnd::returned;
        w.error = w.how == WaitEnd::interrupted ? e.error : "";
        if (w.how == WaitEnd::interrupted && e.args.size() > req + 1)
            w.left = timespec_seconds(e.args[req + 1]);
    } else if (e.error.rfind("ERESTART", 0) == 0) {
        w.end = at(e.end);
        if (e.args.size() > req + 1)
            w.left = timespec_seconds(e.args[req + 1]);
        p.cut = Cut{i, e.error};
    } else {
        p.wait = i;   // ends at the death, or is open at the run's end
    }
}

void Deriver::on_suspend(Proc &p, const Entry &e)
{
    if (e.args.empty())
        return;
    const auto temporary = parse_set(e.args[0]);
    for (int s : temporary)
        if (!complement_set(e.args[0]))
            p.interest.insert(s);
    set_mask(p, at(e.t), std::set<int>(temporary.begin(), temporary.end()), Origin::call, e.name);
    on_wait(p, e, e.name);
}

// sigwait and friends take a pending signal without delivering it.
void Deriver::on_sigwait(Proc &p, const Entry &e)
{
    if (!e.returned || e.result <= 0)
        return;
    const int sig = static_cast<int>(e.result);
    const pid_t pid = process(p).pid;
    p.interest.insert(sig);
    Event &d = event(Event::Kind::deliver, at(e.end), pid);
    d.signal = sig;
    d.effect = Effect::accepted;
    d.call = e.name;
    const std::string from = e.args.size() > 1 ? field(e.args[1], "si_pid") : "";
    d.sender = from.empty() ? Sender{Sender::Kind::kernel, 0}
                            : Sender{Sender::Kind::process, static_cast<pid_t>(std::strtol(from.c_str(), nullptr, 10))};
    if (d.sender.pid == rec_.tool && rec_.tool != 0)
        d.sender = Sender{Sender::Kind::tool, 0};
    if (const auto open = p.pending.find(sig); open != p.pending.end()) {
        m_.intervals[open->second].end = at(e.end);
        p.pending.erase(open);
    }
}

void Deriver::on_reap(Proc &p, const Entry &e)
{
    if (!e.returned || e.result < 0)
        return;
    pid_t child = static_cast<pid_t>(e.result);
    if (e.name == "waitid" && e.args.size() > 2) {
        const std::string si = field(e.args[2], "si_pid");
        child = static_cast<pid_t>(std::strtol(si.c_str(), nullptr, 10));
    }
    if (child > 0)
        reap(child, at(e.end), process(p).pid, e.name);
}

void Deriver::on_sigaction(Proc &p, const Entry &e)
{
    if (e.args.size() < 2 || e.args[1] == "NULL" || !e.returned || e.result != 0)
        return;
    const int sig = signal_number(e.args[0]);
    if (sig == 0)
        return;
    const std::string &act = e.args[1];
    const std::string handler = field(act, "sa_handler");
    Disposition d;
    d.flags = parse_flags(field(act, "sa_flags"));
    d.mask = parse_set(field(act, "sa_mask"));
    if (handler == "SIG_DFL") {
        d.action = Action::dfl;
    } else if (handler == "SIG_IGN") {
        d.action = Action::ign;
    } else {
        d.action = Action::handler;
        const auto named = p.names->find(std::strtoul(handler.c_str(), nullptr, 16));
        d.handler = named != p.names->end() ? named->second : handler;
    }
    if (d.action == Action::handler)
        for (int s : d.mask)
            p.interest.insert(s);
    set_disposition(p, process(p).pid, at(e.t), sig, d, Origin::call, e.name);
}

void Deriver::on_sigprocmask(Proc &p, const Entry &e)
{
    if (e.args.size() < 2 || e.args[1] == "NULL" || !e.returned || e.result != 0)
        return;
    const auto set = parse_set(e.args[1]);
    if (!complement_set(e.args[1]))
        p.interest.insert(set.begin(), set.end());
    std::set<int> mask = p.mask;
    if (e.args[0] == "SIG_SETMASK")
        mask = std::set<int>(set.begin(), set.end());
    else if (e.args[0] == "SIG_BLOCK")
        mask.insert(set.begin(), set.end());
    else
        for (int s : set)
            mask.erase(s);
    set_mask(p, at(e.t), mask, Origin::call, e.name);
}

// The handler returns: the mask from its frame comes back (for one that cut
// sigsuspend, the mask from before sigsuspend).
void Deriver::on_sigreturn(Proc &p, const Entry &e)
{
    const pid_t pid = process(p).pid;
    if (!p.frames.empty()) {
        const Frame f = p.frames.back();
        p.frames.pop_back();
        m_.intervals[f.interval].end = at(e.t);
        event(Event::Kind::handler_exit, at(e.t), pid).signal = f.signal;
    }
    if (!e.args.empty()) {
        const auto mask = parse_set(field(e.args[0], "mask"));
        set_mask(p, at(e.t), std::set<int>(mask.begin(), mask.end()), Origin::call, e.name);
    }
}

void Deriver::on_send(Proc &p, const Entry &e)
{
    const auto row = std::find_if(std::begin(kSends), std::end(kSends),
                                  [&](const SendRow &r) { return e.name == r.name; });
    if (e.args.size() <= row->signal)
        return;
    const int sig = signal_number(e.args[row->signal]);
    if (sig == 0)
        return;   // a probe: is it there?
    const pid_t named = static_cast<pid_t>(std::strtol(e.args[row->target].c_str(), nullptr, 10));
    const pid_t self = process(p).pid;
    std::vector<pid_t> reached;
    const bool ok = e.returned && e.result == 0;
    for (auto &[pid, q] : procs_) {
        const bool aimed = named > 0 ? pid == named : named == 0 ? q.pgid == p.pgid : named == -1 || q.pgid == -named;
        if (ok && aimed && !q.ended && at(e.t) >= m_.processes[q.index].start)
            reached.push_back(pid);
    }
    if (reached.empty())
        reached.push_back(self);
    for (pid_t to : reached) {
        Event &s = event(Event::Kind::send, at(e.t), to);
        s.signal = sig;
        s.sender = Sender{Sender::Kind::process, self};
        s.target = named;
        s.call = e.name;
        s.result = e.returned ? e.result : 0;
        s.error = e.error;
        Proc &q = procs_.at(to);
        q.interest.insert(sig);
        if (ok && effect_of(q, sig) == Effect::ignored && !blocked_at(q, sig, at(e.t)) && q.pending.count(sig) == 0) {
            q.discarded[sig] = at(e.t);
            Event &ev = event(Event::Kind::ignore, at(e.t), to);
            ev.signal = sig;
            ev.sender = Sender{Sender::Kind::process, self};
            ev.effect = Effect::ignored;
        } else if (ok && q.pending.count(sig) == 0) {
            q.pending[sig] = interval(Interval::Kind::pending, at(e.t), to, sig);
        }
    }
}

void Deriver::on_alarm(Proc &p, const Entry &e)
{
    if (e.args.empty() || !e.returned)
        return;
    const double seconds = std::strtod(e.args[0].c_str(), nullptr);
    const pid_t pid = process(p).pid;
    if (p.alarm) {
        Interval &a = m_.intervals[*p.alarm];
        a.end = at(e.t);
        a.rang = seconds > 0 ? AlarmEnd::replaced : AlarmEnd::cancelled;
        a.left = static_cast<double>(e.result);
        p.alarm.reset();
    }
    if (seconds > 0) {
        p.alarm = interval(Interval::Kind::alarm, at(e.t), pid, SIGALRM);
        m_.intervals[*p.alarm].asked = seconds;
        p.interest.insert(SIGALRM);
    }
}

void Deriver::on_fork(Proc &p, const Entry &e)
{
    if (!e.returned || e.result <= 0)
        return;
    for (const auto &a : e.args)
        if (a.find("CLONE_THREAD") != std::string::npos)
            return;   // a thread: its signals are its process's
    const pid_t child = static_cast<pid_t>(e.result);
    Event &f = event(Event::Kind::fork, at(e.t), process(p).pid);
    f.child = child;
    f.call = e.name;
    f.result = e.result;
    start_child(p, child, at(e.end));
}

// exec keeps what is ignored and the mask, and puts every handler back to
// the default: the code it named is gone.
void Deriver::on_exec(Proc &p, const Entry &e)
{
    const pid_t pid = process(p).pid;
    if (process(p).parent == 0 && at(e.t) <= process(p).start) {   // strace's exec of the program: its start
        if (e.returned && e.result == 0 && !e.args.empty())
            process(p).program = unquote(e.args[0]);
        return;
    }
    Event &x = event(Event::Kind::exec, at(e.t), pid);
    x.call = e.name;
    x.handler = e.args.empty() ? "" : unquote(e.args[0]);
    x.result = e.returned ? e.result : 0;
    x.error = e.error;
    if (!e.returned || e.result != 0)
        return;
    process(p).program = x.handler;
    // The old program's names mean nothing in the new one.
    static const std::map<unsigned long, std::string> unnamed;
    p.names = &unnamed;
    for (const Traced &t : rec_.programs)
        if (const auto named = t.exec_handlers.find({pid, x.handler}); named != t.exec_handlers.end())
            p.names = &named->second;
    for (const auto &[sig, d] : std::map<int, Disposition>(p.disp))
        if (d.action == Action::handler)
            set_disposition(p, pid, at(e.end), sig, Disposition{}, Origin::exec, e.name);
}

void Deriver::on_write(Proc &p, const Entry &e)
{
    if (e.args.size() < 2 || (e.args[0] != "1" && e.args[0] != "2") || !e.returned || e.result <= 0)
        return;   // a write cut before it took anything is made again
    Output o;
    o.t = at(e.t);
    o.pid = process(p).pid;
    o.fd = e.args[0] == "1" ? 1 : 2;
    o.text = unquote(e.args[1]).substr(0, static_cast<size_t>(e.result));
    m_.output.push_back(o);
}

// The kernel goes on with a sleep a signal cut: a new wait from here.
void Deriver::on_restart(Proc &p, const Entry &e)
{
    std::string call = e.name;
    if (!e.args.empty()) {
        const std::string &a = e.args[0];
        const size_t from = a.find("interrupted ");
        if (from != std::string::npos)
            call = a.substr(from + 12, a.find(' ', from + 12) - from - 12);
    }
    on_wait(p, e, call);
}

// Who sent a signal being delivered, and when: a process (from siginfo),
// this tool, the terminal's keys, the alarm clock, a child's end.
Sender Deriver::sender_of(const Proc &p, const Entry &e, double &sent)
{
    const pid_t pid = process(p).pid;
    sent = at(e.t);
    const auto done = [&](auto &&wanted) {
        for (size_t i = 0; i < rec_.done.size(); ++i) {
            const Done &d = rec_.done[i];
            if (used_.count({i, pid}) == 0 && d.done && d.t <= e.t + 0.05 && wanted(d)) {
                used_.insert({i, pid});
                sent = std::min(sent, at(d.t));
                return true;
            }
        }
        return false;
    };
    if (e.code == "SI_USER" || e.code == "SI_TKILL" || e.code == "SI_QUEUE") {
        if (e.from == rec_.tool) {
            done([&](const Done &d) { return d.action.kind == Input::Kind::kill && d.target == pid && d.action.signal == e.sig; });
            return Sender{Sender::Kind::tool, 0};
        }
        return Sender{Sender::Kind::process, e.from};
    }
    if (e.code.rfind("CLD_", 0) == 0) {
        if (const Proc *c = const_cast<Deriver *>(this)->find(e.from); c != nullptr && m_.processes[c->index].end)
            sent = std::min(sent, *m_.processes[c->index].end);
        return Sender{Sender::Kind::kernel, 0};
    }
    const auto key = [&](const Done &d) {
        const Input::Kind k = d.action.kind;
        return (k == Input::Kind::ctrl_c && e.sig == SIGINT) || (k == Input::Kind::ctrl_backslash && e.sig == SIGQUIT) ||
               (k == Input::Kind::ctrl_z && e.sig == SIGTSTP);
    };
    if (e.code == "SI_KERNEL" && done(key))
        return Sender{Sender::Kind::terminal, 0};
    return Sender{Sender::Kind::kernel, 0};
}

// The pending span ends here; a send no call of a traced process made (the
// kernel's, the terminal's, this tool's) is put at its own time.
void Deriver::deliver(Proc &p, pid_t pid, int sig, double t, const Sender &from, double sent)
{
    p.interest.insert(sig);
    if (effect_of(p, sig) == Effect::ignored && discard(p, pid, sig, from, sent))
        return;
    const auto open = p.pending.find(sig);
    if (open != p.pending.end()) {
        m_.intervals[open->second].end = t;
        p.pending.erase(open);
    } else if (from.kind != Sender::Kind::process || procs_.count(from.pid) == 0) {
        Event &s = event(Event::Kind::send, sent, pid);
        s.signal = sig;
        s.sender = from;
        s.target = pid;
        if (sent < t)
            m_.intervals[interval(Interval::Kind::pending, sent, pid, sig)].end = t;
    }
    const Effect effect = effect_of(p, sig);
    Event &ev = event(effect == Effect::ignored ? Event::Kind::ignore : Event::Kind::deliver, t, pid);
    ev.signal = sig;
    ev.sender = from;
    ev.effect = effect;
    settle_cut(p, effect, sig, t);
    if (effect == Effect::handler)
        enter_handler(p, pid, sig, t);
}

// An ignored signal not blocked at its send: the kernel drops it there and
// touches no wait. Under strace it went to the tracer first, which cut the
// wait the kernel then restarted: that wait goes on as one.
bool Deriver::discard(Proc &p, pid_t pid, int sig, const Sender &from, double sent)
{
    if (const auto d = p.discarded.find(sig); d != p.discarded.end()) {
        p.discarded.erase(d);
    } else {
        if (p.pending.count(sig) != 0 || blocked_at(p, sig, sent))
            return false;
        if (from.kind != Sender::Kind::process || procs_.count(from.pid) == 0) {
            Event &s = event(Event::Kind::send, sent, pid);
            s.signal = sig;
            s.sender = from;
            s.target = pid;
        }
        Event &ev = event(Event::Kind::ignore, sent, pid);
        ev.signal = sig;
        ev.sender = from;
        ev.effect = Effect::ignored;
    }
    continue_cut(p);
    return true;
}

void Deriver::continue_cut(Proc &p)
{
    if (!p.cut)
        return;
    Interval &w = m_.intervals[p.cut->interval];
    w.end.reset();
    w.left = 0;
    w.how = WaitEnd::returned;
    p.resume = p.cut->interval;
    p.wait = p.cut->interval;
    p.cut.reset();
}

void Deriver::enter_handler(Proc &p, pid_t pid, int sig, double t)
{
    Disposition &d = p.disp[sig];
    Event &h = event(Event::Kind::handler_enter, t, pid);
    h.signal = sig;
    h.handler = d.handler;
    const size_t i = interval(Interval::Kind::handler, t, pid, sig);
    m_.intervals[i].handler = d.handler;
    p.frames.push_back({sig, i});
    std::set<int> mask = p.mask;
    mask.insert(d.mask.begin(), d.mask.end());
    if ((d.flags & nodefer) == 0)
        mask.insert(sig);
    const bool reset = (d.flags & resethand) != 0;
    set_mask(p, t, mask, Origin::delivery, "");
    if (reset)
        set_disposition(p, pid, t, sig, Disposition{}, Origin::delivery, "");
}

// A wait a signal cut: the program saw -1 EINTR, or the kernel restarted
// the call (SA_RESTART, or no handler ran), or the signal killed it.
void Deriver::settle_cut(Proc &p, Effect effect, int sig, double t)
{
    if (!p.cut)
        return;
    if (effect == Effect::ignored || effect == Effect::resume) {
        continue_cut(p);   // dropped by the kernel: the call never saw it
        return;
    }
    const size_t i = p.cut->interval;
    const std::string code = p.cut->code;
    Interval &w = m_.intervals[i];
    p.cut.reset();
    if (effect == Effect::terminate || effect == Effect::core) {
        w.how = WaitEnd::death;
        w.left = 0;
        p.wait = i;   // it ends at the death that follows
        return;
    }
    bool restarted = effect != Effect::handler || code == "ERESTARTNOINTR";
    if (effect == Effect::handler && code == "ERESTARTSYS")
        restarted = (p.disp[sig].flags & restart) != 0;
    w.how = restarted ? WaitEnd::restarted : WaitEnd::interrupted;
    w.error = restarted ? "" : "EINTR";
    if (restarted)
        w.left = 0;
    w.end = std::min(w.end.value_or(t), t);
}

void Deriver::on_signal(Proc &p, const Entry &e)
{
    if (e.stopped || e.sig == 0)
        return;
    double sent = 0;
    const Sender from = sender_of(p, e, sent);
    if (e.sig == SIGALRM && e.code == "SI_KERNEL" && p.alarm) {
        Interval &a = m_.intervals[*p.alarm];
        sent = std::min(a.start + a.asked, at(e.t));
        a.end = sent;
        a.rang = AlarmEnd::rang;
        p.alarm.reset();
    }
    deliver(p, process(p).pid, e.sig, at(e.t), from, sent);
}

void Deriver::on_exit(Proc &p, const Entry &e)
{
    const double t = at(e.t);
    const pid_t pid = process(p).pid;
    if (e.sig == SIGKILL) {   // strace sees no delivery of it: it is at the death
        Sender from{Sender::Kind::kernel, 0};
        double sent = t;
        for (size_t i = 0; i < rec_.done.size(); ++i) {
            const Done &d = rec_.done[i];
            if (used_.count({i, pid}) == 0 && d.done && d.target == pid && d.action.signal == SIGKILL) {
                used_.insert({i, pid});
                from = Sender{Sender::Kind::tool, 0};
                sent = std::min(t, at(d.t));
            }
        }
        for (const Event &s : m_.events)
            if (s.kind == Event::Kind::send && s.pid == pid && s.signal == SIGKILL)
                from = s.sender;
        deliver(p, pid, SIGKILL, t, from, sent);
    }
    Process &pr = process(p);
    pr.end = t;
    pr.how = End{e.status, e.sig, e.core};
    Event &x = event(Event::Kind::exit, t, pid);
    x.status = e.status;
    x.signal = e.sig;
    x.core = e.core;
    close_all(p, t, true);
    p.ended = true;
    for (auto &[id, c] : procs_)   // its zombies go to init, which reaps them at once
        if (c.zombie && m_.processes[c.index].parent == pid) {
            m_.intervals[*c.zombie].end = t;
            m_.processes[c.index].reaped = t;
            c.zombie.reset();
        }
    Proc *parent = pr.parent != 0 ? find(pr.parent) : nullptr;
    const bool waited = parent != nullptr && !parent->ended && parent->disp[SIGCHLD].action != Action::ign;
    if (waited)
        p.zombie = interval(Interval::Kind::zombie, t, pid);
    else
        pr.reaped = t;   // by whoever started it, or by init
}

void Deriver::reap(pid_t child, double t, pid_t by, const std::string &call)
{
    Proc *c = find(child);
    if (c == nullptr)
        return;
    if (c->zombie)
        m_.intervals[*c->zombie].end = t;
    c->zombie.reset();
    process(*c).reaped = t;
    Event &r = event(Event::Kind::reap, t, by);
    r.child = child;
    r.call = call;
}

// At a death everything open ends; at the run's end it stays open.
void Deriver::close_all(Proc &p, double t, bool death)
{
    const std::optional<double> end = death ? std::optional<double>(t) : std::nullopt;
    if (p.wait) {
        m_.intervals[*p.wait].end = end;
        m_.intervals[*p.wait].how = death ? WaitEnd::death : WaitEnd::open;
        m_.intervals[*p.wait].left = 0;
    }
    for (const Frame &f : p.frames)
        m_.intervals[f.interval].end = end;
    if (p.alarm) {
        m_.intervals[*p.alarm].end = end;
        m_.intervals[*p.alarm].rang = death ? AlarmEnd::death : AlarmEnd::open;
    }
    for (const auto &[sig, i] : p.pending)
        m_.intervals[i].end = end;
    if (p.zombie)
        m_.intervals[*p.zombie].end = end;
    p.wait.reset();
    p.frames.clear();
    p.alarm.reset();
    p.pending.clear();
    p.zombie.reset();
}

void Deriver::inputs()
{
    for (const Done &d : rec_.done) {
        Input in;
        in.kind = d.action.kind;
        in.t = at(d.t);
        in.text = d.action.text;
        const std::pair<Input::Kind, int> keys[] = {
            {Input::Kind::ctrl_c, SIGINT}, {Input::Kind::ctrl_backslash, SIGQUIT}, {Input::Kind::ctrl_z, SIGTSTP}};
        in.signal = d.action.signal;
        for (const auto &[k, sig] : keys)
            if (k == in.kind)
                in.signal = sig;
        in.target = d.target;
        in.missed = !d.done;
        m_.input.push_back(in);
    }
}

// What a process was given at its start, for each signal it has to do with:
// the default, unless it came with something else (ignored, a handler).
void Deriver::inherited_defaults()
{
    std::vector<Event> first;
    for (auto &[id, p] : procs_) {
        const pid_t pid = id;   // a copy: lambdas may not take a structured binding
        const Process &pr = process(p);
        for (int sig : p.interest) {
            const bool given = std::any_of(m_.events.begin(), m_.events.end(), [&](const Event &e) {
                return e.kind == Event::Kind::disposition && e.pid == pid && e.signal == sig && e.origin != Origin::call &&
                       e.origin != Origin::delivery && e.t <= pr.start;
            });
            if (given)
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
    m_.events.insert(m_.events.begin(), first.begin(), first.end());
}

// Each signal of interest, blocked from the mask change that took it in to
// the one that let it out (or the process's end).
void Deriver::blocked_spans(Proc &p, pid_t pid)
{
    const Process &pr = process(p);
    for (int sig : p.interest) {
        std::optional<size_t> open;
        for (const MaskAt &c : p.masks) {
            const bool in = c.mask.count(sig) != 0;
            const Interval *was = open ? &m_.intervals[*open] : nullptr;
            if (in && was != nullptr && (was->origin != c.origin || was->call != c.call)) {
                m_.intervals[*open].end = c.t;   // held on, by another mask
                open.reset();
            }
            if (in && !open) {
                open = interval(Interval::Kind::blocked, c.t, pid, sig);
                m_.intervals[*open].origin = c.origin;
                m_.intervals[*open].call = c.call;
            } else if (!in && open) {
                m_.intervals[*open].end = c.t;
                open.reset();
            }
        }
        if (open)
            m_.intervals[*open].end = pr.end;
    }
}

void Deriver::finish()
{
    for (auto &[pid, p] : procs_) {
        if (!p.ended)
            close_all(p, m_.end, false);
        p.interest.erase(SIGSTOP);
        blocked_spans(p, pid);
    }
    inherited_defaults();
    inputs();
    m_.questions = req_.lang == Lang::pt && !req_.questions_pt.empty() ? req_.questions_pt : req_.questions;
    timeline::stable_sort(m_.events, [](const Event &a, const Event &b) { return a.t < b.t; });
    timeline::stable_sort(m_.intervals, [](const Interval &a, const Interval &b) { return a.start < b.start; });
    timeline::stable_sort(m_.output, [](const Output &a, const Output &b) { return a.t < b.t; });
    timeline::stable_sort(m_.input, [](const Input &a, const Input &b) { return a.t < b.t; });
}

Model Deriver::run()
{
    struct Step {
        double t;
        const Entry *e;
        bool returning;
    };
    std::vector<std::vector<Entry>> parsed;
    for (const Traced &t : rec_.programs)
        parsed.push_back(parse_trace(t.trace));
    std::vector<Step> steps;
    for (const auto &entries : parsed)
        for (const Entry &e : entries) {
            // A program started by exec starts once the exec has loaded it.
            first_seen_.try_emplace(e.pid, at(e.name == "execve" && e.returned && e.result == 0 ? e.end : e.t));
            steps.push_back({e.t, &e, false});
            if (e.returned && (e.name == "wait4" || e.name == "waitid" || e.name == "rt_sigtimedwait"))
                steps.push_back({e.end, &e, true});
        }
    timeline::stable_sort(steps, [](const Step &a, const Step &b) { return a.t < b.t; });
    const auto names = lane_names(rec_.programs);
    for (size_t i = 0; i < rec_.programs.size(); ++i) {
        const auto seen = first_seen_.find(rec_.programs[i].pid);
        if (seen == first_seen_.end())
            continue;
        start_program(rec_.programs[i], seen->second);
        m_.processes.back().name = names[i];
    }
    for (const Step &s : steps)
        entry(*s.e, s.returning);
    m_.title = req_.lang == Lang::pt && !req_.title_pt.empty() ? req_.title_pt : req_.title;
    m_.command = rec_.programs.empty() ? std::vector<std::string>{} : rec_.programs[0].argv;
    m_.cut = rec_.cut;
    m_.end = req_.end ? *req_.end : 0;
    for (const Process &pr : m_.processes)
        m_.end = std::max(m_.end, pr.end.value_or(at(rec_.end)));
    if (rec_.cut)
        m_.end = at(rec_.end);
    finish();
    return m_;
}

}  // namespace

Model derive(const Recording &rec, const Request &req)
{
    return Deriver(rec, req).run();
}

void require_events(const Model &m)
{
    if (m.processes.empty())
        throw std::runtime_error("the trace is empty: strace saw nothing of the program, and nothing was drawn");
    if (m.events.empty() && m.intervals.empty() && m.output.empty())
        throw std::runtime_error("the trace holds no event of " + m.processes[0].name + ": nothing was drawn");
}

}  // namespace timeline
