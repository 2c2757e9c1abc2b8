// derive: the entries of every trace, and what the tool did, in time order.
// How each call acts on the model is one row of kCalls: what it does when
// it starts, and what it does when it returns (a reap, a signal taken by
// sigwait); the rooms (model_state.h) do the rest.
#include "model_lanes.h"
#include "model_state.h"
#include "stable_sort.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace timeline {

namespace deriving {

namespace {

struct CallRow {
    const char *name;
    CallFn start;
    CallFn returning;   // null: nothing more when it returns
};

const CallRow kCalls[] = {
    {"nanosleep", on_wait, nullptr},          {"clock_nanosleep", on_wait, nullptr},
    {"pause", on_wait, nullptr},              {"rt_sigsuspend", on_sigsuspend, nullptr},
    {"rt_sigtimedwait", on_wait, on_sigwait}, {"wait4", on_wait_child, on_waited},
    {"waitid", on_wait_child, on_waited},     {"read", on_read, nullptr},
    {"rt_sigaction", on_sigaction, nullptr},  {"rt_sigprocmask", on_sigprocmask, nullptr},
    {"rt_sigreturn", on_sigreturn, nullptr},  {"kill", on_send, nullptr},
    {"tkill", on_send, nullptr},              {"tgkill", on_send, nullptr},
    {"rt_sigqueueinfo", on_send, nullptr},    {"rt_tgsigqueueinfo", on_send, nullptr},
    {"alarm", on_alarm, nullptr},             {"setitimer", on_setitimer, nullptr},
    {"timer_create", on_timer_create, nullptr}, {"timer_settime", on_timer_settime, nullptr},
    {"timer_delete", on_timer_delete, nullptr}, {"clone", on_fork, nullptr},
    {"clone3", on_fork, nullptr},             {"fork", on_fork, nullptr},
    {"vfork", on_fork, nullptr},              {"execve", on_exec, nullptr},
    {"write", on_write, nullptr},             {"restart_syscall", on_restart, nullptr},
    {"setpgid", on_setpgid, nullptr},         {"setsid", on_setpgid, nullptr},
};

// A call's row by its name's atom: looked up by text once for each name.
const CallRow *row_of(Atom name)
{
    static std::vector<std::pair<bool, const CallRow *>> rows;
    if (name.id() >= rows.size())
        rows.resize(name.id() + 1);
    auto &row = rows[name.id()];
    if (!row.first) {
        const auto it = std::find_if(std::begin(kCalls), std::end(kCalls), [&](const CallRow &c) { return name == c.name; });
        row = {true, it == std::end(kCalls) ? nullptr : &*it};
    }
    return row.second;
}

// One moment to act on: an entry's start, a call's return, or an action of the tool's.
struct Step {
    double t;
    const Entry *e;   // null: the action Recording::done[done]
    uint32_t done;
    bool returning;
};

void entry(Derivation &d, const Entry &e, bool returning)
{
    Thread *t = d.thread(e.pid);
    if (t == nullptr || t->ended || (d.rec.cut && (returning ? e.end : e.t) > d.rec.end))
        return;
    if (returning) {
        if (const CallRow *row = row_of(e.name); row != nullptr && row->returning != nullptr)
            row->returning(d, *t, e);
        return;
    }
    resume_seen(d, *t, d.at(e.t));
    if (e.kind == Entry::Kind::signal) {
        on_signal(d, *t, e);
        return;
    }
    if (e.kind == Entry::Kind::exit) {
        on_exit(d, *t, e);
        return;
    }
    continue_cut(d, *t);   // no handler ran since a signal cut its wait: the kernel restarted it
    if (const CallRow *row = row_of(e.name); row != nullptr) {
        row->start(d, *t, e);
        t->last = &e;
    }
}

void inputs(Derivation &d)
{
    for (const Done &done : d.rec.done) {
        Input in;
        in.kind = done.action.kind;
        in.t = d.at(done.t);
        in.text = done.action.text;
        in.signal = key_signal(in.kind);
        if (in.signal == 0)
            in.signal = done.action.signal;
        in.target = done.target;
        in.missed = !done.done;
        d.m.input.push_back(in);
    }
}

void finish(Derivation &d)
{
    for (auto &[pid, t] : d.threads)
        if (!t.ended)
            close_thread(d, t, std::nullopt);
    for (auto &[pid, g] : d.groups)
        if (!g.ended)
            close_group(d, g, std::nullopt);
    for (auto &[pid, t] : d.threads) {
        t.interest.erase(SIGSTOP);   // nothing holds it: no disposition, no mask
        blocked_spans(d, t);
    }
    inherited_defaults(d);
    inputs(d);
    d.m.questions = d.req.lang == Lang::pt && !d.req.questions_pt.empty() ? d.req.questions_pt : d.req.questions;
    timeline::stable_sort(d.m.events, [](const Event &a, const Event &b) { return a.t < b.t; });
    timeline::stable_sort(d.m.intervals, [](const Interval &a, const Interval &b) { return a.start < b.start; });
    timeline::stable_sort(d.m.output, [](const Output &a, const Output &b) { return a.t < b.t; });
    timeline::stable_sort(d.m.input, [](const Input &a, const Input &b) { return a.t < b.t; });
}

std::vector<Step> steps_of(Derivation &d)
{
    std::vector<Step> steps;
    size_t entries = 0;
    for (const Traced &t : d.rec.programs)
        entries += t.entries.size();
    steps.reserve(entries + d.rec.done.size());
    // Room for what a storm makes of its lines (a send, a delivery, a
    // handler's entry and exit and two masks for three), reserved and so
    // never moved as it grows; what goes unused is never touched.
    d.m.events.reserve(2 * entries + 64);
    d.m.intervals.reserve(entries + 64);
    const Atom exec_call("execve");
    for (const Traced &t : d.rec.programs)
        for (const Entry &e : t.entries) {
            // A program started by exec starts once the exec has loaded it.
            const double seen = d.at(e.name == exec_call && e.returned && e.result == 0 ? e.end : e.t);
            const auto first = d.first_seen.try_emplace(e.pid, seen).first;
            first->second = std::min(first->second, seen);
            steps.push_back({e.t, &e, 0, false});
            const CallRow *row = e.kind == Entry::Kind::call ? row_of(e.name) : nullptr;
            if (e.returned && row != nullptr && row->returning != nullptr)
                steps.push_back({e.end, &e, 0, true});
        }
    for (size_t i = 0; i < d.rec.done.size(); ++i)
        if (d.rec.done[i].done)
            steps.push_back({d.rec.done[i].t, nullptr, static_cast<uint32_t>(i), false});
    timeline::stable_sort(steps, [](const Step &a, const Step &b) { return a.t < b.t; });
    return steps;
}

Model run(Derivation &d)
{
    const std::vector<Step> steps = steps_of(d);
    const auto names = lane_names(d.rec.programs);
    for (size_t i = 0; i < d.rec.programs.size(); ++i) {
        const auto seen = d.first_seen.find(d.rec.programs[i].pid);
        if (seen == d.first_seen.end())
            continue;
        start_program(d, d.rec.programs[i], seen->second);
        d.m.processes.back().name = names[i];
    }
    for (const Step &s : steps)
        if (s.e != nullptr)
            entry(d, *s.e, s.returning);
        else if (!d.rec.cut || s.t <= d.rec.end)
            tool_acts(d, s.done);
    d.m.title = d.req.lang == Lang::pt && !d.req.title_pt.empty() ? d.req.title_pt : d.req.title;
    d.m.command = d.rec.programs.empty() ? std::vector<std::string>{} : d.rec.programs[0].argv;
    d.m.cut = d.rec.cut;
    d.m.end = d.req.end ? *d.req.end : 0;
    for (const Process &pr : d.m.processes)
        d.m.end = std::max(d.m.end, pr.end.value_or(d.at(d.rec.end)));
    if (d.rec.cut)
        d.m.end = d.at(d.rec.end);
    finish(d);
    return std::move(d.m);
}

}  // namespace

Event &Derivation::event(Event::Kind k, double t, pid_t pid)
{
    m.events.emplace_back();
    Event &e = m.events.back();
    e.kind = k;
    e.t = t;
    e.pid = pid;
    return e;
}

Event &Derivation::new_send(double t, pid_t lane, int sig, const Sender &from)
{
    Event &s = event(Event::Kind::send, t, lane);
    s.signal = sig;
    s.sender = from;
    s.target = lane;
    s.id = static_cast<long>(sends.size()) + 1;
    s.outcome = Outcome::open;
    sends.push_back(m.events.size() - 1);
    return s;
}

size_t Derivation::interval(Interval::Kind k, double start, pid_t pid, int sig)
{
    Interval i;
    i.kind = k;
    i.start = start;
    i.pid = pid;
    i.signal = sig;
    m.intervals.push_back(i);
    return m.intervals.size() - 1;
}

Thread *Derivation::thread(pid_t pid)
{
    const auto it = threads.find(pid);
    return it == threads.end() ? nullptr : &it->second;
}

}  // namespace deriving

Model derive(const Recording &rec, const Request &req)
{
    deriving::Derivation d(rec, req);
    return deriving::run(d);
}

void require_events(const Model &m)
{
    if (m.processes.empty())
        throw std::runtime_error("the trace is empty: strace saw nothing of the program, and nothing was drawn");
    if (m.events.empty() && m.intervals.empty() && m.output.empty())
        throw std::runtime_error("the trace holds no event of " + m.processes[0].name + ": nothing was drawn");
}

}  // namespace timeline
