// A process's clocks: ITIMER_REAL, which alarm() and setitimer() share (one
// clock: either replaces what the other armed), ITIMER_VIRTUAL and
// ITIMER_PROF, and each timer of timer_create. Each span armed ends as it
// rang, was replaced, was cancelled, or its process died; one that re-arms
// itself (an interval) begins again at its ring.
#include "model_state.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace timeline::deriving {

namespace {

// Ends the span armed on a clock, if any: replaced by a new one, or
// cancelled; `left` as the call that ended it returned it (none: as the
// clock had it).
void disarm(Derivation &d, Group &g, std::pair<Clock, long> clock, double when, bool replaced,
            std::optional<double> left, Atom call)
{
    const auto armed = g.clocks.find(clock);
    if (armed == g.clocks.end())
        return;
    Interval &a = d.m.intervals[armed->second.interval];
    a.end = when;
    a.rang = replaced ? AlarmEnd::replaced : AlarmEnd::cancelled;
    a.left = left.value_or(std::max(0.0, a.start + a.asked - when));
    a.until = call;
    g.clocks.erase(armed);
}

void arm(Derivation &d, Thread &t, std::pair<Clock, long> clock, double when, double seconds, double period,
         int sig, Atom call)
{
    Group &g = d.group(t);
    const size_t i = d.interval(Interval::Kind::alarm, when, g.pid, sig);
    Interval &a = d.m.intervals[i];
    a.asked = seconds;
    a.period = period;
    a.clock = clock.first;
    a.timer = clock.second;
    a.call = call;
    g.clocks[clock] = {i, sig};
    if (sig != 0)
        d.leader(g).interest.insert(sig);
}

// ITIMER_REAL and the others, and the signal each sends.
std::optional<std::pair<Clock, int>> itimer(std::string_view which)
{
    if (which == "ITIMER_REAL")
        return std::make_pair(Clock::real, SIGALRM);
    if (which == "ITIMER_VIRTUAL")
        return std::make_pair(Clock::virtual_time, SIGVTALRM);
    if (which == "ITIMER_PROF")
        return std::make_pair(Clock::profiling, SIGPROF);
    return std::nullopt;
}

// A new setting: a value of 0 disarms; the old value, when asked for, is what was left.
void set_clock(Derivation &d, Thread &t, std::pair<Clock, long> clock, int sig, const Entry &e, size_t value_arg)
{
    const std::string_view setting = e.args[value_arg];
    const double value = timespec_seconds(field(setting, "it_value")), period = timespec_seconds(field(setting, "it_interval"));
    std::optional<double> left;
    if (value_arg + 1 < e.args.size() && e.args[value_arg + 1] != "NULL")
        left = timespec_seconds(field(e.args[value_arg + 1], "it_value"));
    const double when = d.at(e.t);
    disarm(d, d.group(t), clock, when, value > 0, left, e.name);
    if (value > 0)
        arm(d, t, clock, when, value, period, sig, e.name);
}

}  // namespace

void on_alarm(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.empty() || !e.returned)
        return;
    const double seconds = static_cast<double>(number(e.args[0]));
    const double when = d.at(e.t);
    disarm(d, d.group(t), {Clock::real, 0}, when, seconds > 0, static_cast<double>(e.result), e.name);
    if (seconds > 0)
        arm(d, t, {Clock::real, 0}, when, seconds, 0, SIGALRM, e.name);
}

void on_setitimer(Derivation &d, Thread &t, const Entry &e)
{
    const auto which = e.args.size() > 1 && e.returned && e.result == 0 ? itimer(e.args[0]) : std::nullopt;
    if (which)
        set_clock(d, t, {which->first, 0}, which->second, e, 1);
}

// timer_create(clock, {sigev_signo=SIG, sigev_value=..., sigev_notify=...}, [ID]):
// the signal the timer will send, and its value.
void on_timer_create(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.size() < 3 || !e.returned || e.result != 0)
        return;
    const std::string_view ev = e.args[1];
    const long id = number(e.args[2].substr(e.args[2].empty() ? 0 : 1));
    const std::string_view notify = field(ev, "sigev_notify");
    int sig = ev == "NULL" ? SIGALRM : signal_number(field(ev, "sigev_signo"));
    if (notify != "SIGEV_SIGNAL" && notify != "SIGEV_THREAD_ID" && ev != "NULL")
        sig = 0;   // no signal: SIGEV_NONE, or a thread of the C library's
    std::optional<long> value;
    if (const std::string_view v = field(field(ev, "sigev_value"), "sival_int"); !v.empty())
        value = number(v);
    d.group(t).timers[id] = {sig, value};
}

void on_timer_settime(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.size() < 3 || !e.returned || e.result != 0)
        return;
    const long id = number(e.args[0]);
    const auto timer = d.group(t).timers.find(id);
    const int sig = timer == d.group(t).timers.end() ? 0 : timer->second.first;
    set_clock(d, t, {Clock::timer, id}, sig, e, 2);
}

void on_timer_delete(Derivation &d, Thread &t, const Entry &e)
{
    if (e.args.empty() || !e.returned || e.result != 0)
        return;
    const long id = number(e.args[0]);
    disarm(d, d.group(t), {Clock::timer, id}, d.at(e.t), false, std::nullopt, e.name);
    d.group(t).timers.erase(id);
}

std::optional<double> ring(Derivation &d, Group &g, const Entry &e)
{
    const std::pair<int, Clock> clocks[] = {
        {SIGALRM, Clock::real}, {SIGVTALRM, Clock::virtual_time}, {SIGPROF, Clock::profiling}};
    std::pair<Clock, long> clock{Clock::timer, e.timer};
    if (e.code != "SI_TIMER")
        for (const auto &[sig, c] : clocks)
            if (sig == e.sig)
                clock = {c, 0};
    const auto armed = g.clocks.find(clock);
    if (armed == g.clocks.end())
        return std::nullopt;
    Interval &a = d.m.intervals[armed->second.interval];
    const double sent = std::min(a.start + a.asked, d.at(e.t));
    a.end = sent;
    a.rang = AlarmEnd::rang;
    const double period = a.period;
    const Atom call = a.call;
    const int sig = armed->second.signal;
    g.clocks.erase(armed);
    if (period > 0) {   // the kernel arms it again, from the ring
        arm(d, d.leader(g), clock, sent, period, period, sig, call);
        d.m.intervals.back().rearmed = true;
    }
    return sent;
}

void close_clocks(Derivation &d, Group &g, std::optional<double> end)
{
    for (auto &[clock, armed] : g.clocks) {
        d.m.intervals[armed.interval].end = end;
        d.m.intervals[armed.interval].rang = end ? AlarmEnd::death : AlarmEnd::open;
    }
    g.clocks.clear();
}

}  // namespace timeline::deriving
