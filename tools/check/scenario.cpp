#include "scenario.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace check {

namespace {

// After its end a run is watched at least this long for what it left
// running, and then until its time is up or nothing is left.
constexpr double kLeftoverGrace = 0.5;

const std::vector<std::string> kTraceOptions = {
    "-f", "--seccomp-bpf", "-ttt", "-T", "-q", "-s", "64", "-e",
    "trace=kill,tkill,tgkill,rt_sigqueueinfo,fork,vfork,clone,clone3,mmap,write,getppid"};

struct Live {
    const Scenario *scenario = nullptr;
    std::unique_ptr<runner::Program> program;
    size_t next = 0;          // its next action
    double done_at = -1;      // when it ended, on its own clock
    // Its clock's 0: once the sandbox is made and the program is on its way
    // to its exec, so that a slow start on a loaded machine counts for no
    // line's time (runner::now()).
    double origin = 0;
    double now() const { return runner::now() - origin; }
    Ran ran;
};

runner::Options options(const Scenario &s, const Place &place)
{
    runner::Options o;
    o.terminal = s.terminal;
    o.echo = s.echo;
    o.ignored = s.ignored;
    o.alarm = s.alarm;
    o.standard_preload = false;
    o.preload = s.preload;
    o.env = s.env;
    if (s.trace)
        o.trace = kTraceOptions;
    o.sandbox = runner::Sandbox{};
    o.sandbox->init = place.init;
    o.sandbox->read_only = place.read_only;
    if (place.sanitized)
        o.sandbox->memory_bytes = RLIM_INFINITY;
    return o;
}

void act(Live &l, const Action &a)
{
    runner::Program &p = *l.program;
    switch (a.kind) {
    case Action::Kind::ctrl_c: p.interrupt(); break;
    case Action::Kind::send: p.send(a.signal); break;
    case Action::Kind::close_input: l.scenario->terminal ? p.type("\x04") : p.close_input(); break;
    case Action::Kind::type: {
        std::string text = a.text;
        if (const size_t at = text.find("{pid}"); at != std::string::npos)
            text.replace(at, 5, std::to_string(p.inner_pid()));
        p.type(text);
        break;
    }
    }
}

std::vector<Sent> sends(const std::vector<timeline::Entry> &trace)
{
    std::vector<Sent> out;
    for (const timeline::Entry &e : trace) {
        if (e.kind != timeline::Entry::Kind::call || e.args.size() < 2)
            continue;
        const bool tg = e.name == "tgkill";
        if (e.name != "kill" && e.name != "tkill" && !tg)
            continue;
        Sent s;
        s.from = e.pid;
        s.to = timeline::number(e.args[tg ? 1 : 0]);
        s.signal = timeline::signal_number(e.args[tg ? 2 : 1]);
        s.result = e.returned ? e.result : 0;
        out.push_back(s);
    }
    return out;
}

// What it did, once it has ended or its time is up.
void finish(Live &l)
{
    runner::Program &p = *l.program;
    Ran &r = l.ran;
    r.end = p.ended() ? p.wait_end(0) : std::nullopt;
    r.ended_at = r.end ? l.done_at : l.now();
    r.lines = p.lines();
    for (runner::Line &line : r.lines)
        line.at -= l.origin - p.started();
    r.output = p.output();
    r.errors = p.errors();
    r.reports = p.take_reports();   // taken: the runner would hand them on to stderr
    r.watched = !l.scenario->preload.empty();
    r.pid = p.inner_pid();
    if (l.scenario->trace) {
        r.trace = timeline::parse_trace(p.trace());
        r.sent = sends(r.trace);
    }
    const std::vector<pid_t> alive = p.sandbox_processes();
    r.left = static_cast<long>(alive.size());
    // strace outlives what it traces and writes its end; a program that
    // ran on without it, or whose end it never wrote, had it killed.
    const bool exit_written = std::any_of(r.trace.begin(), r.trace.end(), [&](const timeline::Entry &e) {
        return e.kind == timeline::Entry::Kind::exit && e.pid == r.pid;
    });
    const bool tracer_alive = std::any_of(alive.begin(), alive.end(), [](pid_t pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        return std::getline(comm, name) && name == "strace";
    });
    r.tracer_lost = l.scenario->trace && (r.end ? !exit_written : !tracer_alive);
    l.program.reset();
}

// Its time is up, or it has ended and nothing of it is left running.
bool due(const Live &l, double now)
{
    if (!l.program)
        return false;
    return now >= l.scenario->until ||
           (l.done_at >= 0 && now >= l.done_at + kLeftoverGrace && l.program->sandbox_processes().empty());
}

// One round over the programs started so far: their due actions, their
// ends, their output read for at most `wait` seconds. False once none runs.
bool tick(std::vector<Live> &live, double wait)
{
    std::vector<runner::Program *> running;
    for (Live &l : live) {
        if (!l.program)
            continue;
        const double now = l.now();
        while (l.next < l.scenario->actions.size() && l.scenario->actions[l.next].at <= now && l.done_at < 0)
            act(l, l.scenario->actions[l.next++]);
        if (l.done_at < 0 && l.program->ended())
            l.done_at = now;
        if (due(l, now)) {
            finish(l);
            continue;
        }
        if (l.next < l.scenario->actions.size())
            wait = std::min(wait, std::max(0.0, l.scenario->actions[l.next].at - now));
        running.push_back(l.program.get());
    }
    if (running.empty())
        return false;
    runner::Program::pump_all(running, wait);
    return true;
}

}  // namespace

// Each program's lines are stamped as they are read: those started first
// are read between the starts of the others.
std::vector<Ran> run_all(const std::string &program, const std::vector<Scenario> &scenarios, const Place &place)
{
    std::vector<Live> live(scenarios.size());
    for (size_t i = 0; i < scenarios.size(); ++i) {
        live[i].scenario = &scenarios[i];
        try {
            live[i].program = std::make_unique<runner::Program>(program, options(scenarios[i], place));
            live[i].origin = runner::now();
        } catch (const std::runtime_error &e) {
            live[i].ran.failure = e.what();
        }
        tick(live, 0);
    }
    while (tick(live, 0.05)) {
    }
    std::vector<Ran> out;
    for (Live &l : live)
        out.push_back(std::move(l.ran));
    return out;
}

}  // namespace check
