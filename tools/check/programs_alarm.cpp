// resiste_interrupcao, alarme_simples, alarme_rearmado: the programs that
// catch signals and run for ever.
#include "plans.h"
#include "safety.h"

#include <algorithm>
#include <csignal>

namespace check {

namespace {

using A = Action::Kind;

Action ctrl_c(double at) { return {at, A::ctrl_c, 0, ""}; }
Action send(double at, int sig) { return {at, A::send, sig, ""}; }

using texts::add;

// It was still running at `until` (a program that must survive until then).
Result alive_until(Check c, const Ran &r, double until, Hint hint)
{
    if (r.end && r.ended_at < until)
        return failed(c, End{}, End{ending(*r.end)}, hint);
    return passed(c);
}

// A report missing where it was due: nowhere and the program killed by
// its alarm, a handler that did not run; else the alarm's seconds.
Hint report_hint(const Ran &r)
{
    for (const runner::Line &l : r.lines)
        if (l.text == texts::alarme::kReport)
            return Hint::alarm_seconds;
    return r.end && *r.end == runner::killed_by(SIGALRM) ? Hint::handler_not_installed : Hint::alarm_seconds;
}

// The whole run as due, texts and then times.
Result whole(Check c, const Ran &r, const std::vector<Due> &want, Hint hint)
{
    Result text = lines_match(c, r, 0, want, false, hint);
    if (!text.passed || r.lines.size() != want.size()) {
        Lines wanted, got{texts_of(r)};
        for (const Due &d : want)
            wanted.lines.push_back(d.text);
        return text.passed ? failed(c, wanted, got, hint) : text;
    }
    return lines_match(c, r, 0, want, true, hint);
}

// resiste_interrupcao: Ctrl-C at 1.5 s, mid-sleep, and again at 3 s.
std::vector<Due> resiste_due()
{
    using namespace texts::resiste;
    std::vector<Due> t = {{kNarration, 0}, {kNarration, 1}};
    add(t, {kOuch1, kOuch2, kNarration}, 1.5);
    add(t, {kNarration}, 2.5);
    return t;
}

std::vector<Result> resiste_judge(const std::vector<Ran> &runs)
{
    using namespace texts::resiste;
    const Ran &r = runs[0];
    const std::vector<Due> due = resiste_due();
    Result second = ends_as(Check::resiste_second_ends, r, runner::killed_by(SIGINT), 3.0, Hint::default_not_restored);
    if (second.passed)
        second = whole(Check::resiste_second_ends, r, due, Hint::none);
    Result ignored = lines_match(Check::resiste_inherited_ignore, runs[1], 2, {due[2], due[3]}, false,
                                 Hint::ignored_inherited);
    if (ignored.passed)
        ignored = ends_as(Check::resiste_inherited_ignore, runs[1], runner::killed_by(SIGINT), 3.0,
                          second.passed ? Hint::ignored_inherited : second.hint);   // one fault, one hint
    return {lines_match(Check::resiste_narration, r, 0, {due[0], due[1]}, false),
            lines_match(Check::resiste_rhythm, r, 0, {due[0], due[1]}, true, late_hint(r)),
            lines_match(Check::resiste_report, r, 2, {due[2], due[3]}, false, Hint::handler_not_installed),
            lines_match(Check::resiste_report_at_once, r, 2, {due[2], due[3], due[4], due[5]}, true,
                        Hint::wait_resumed),
            alive_until(Check::resiste_survives_first, r, 2.9, Hint::handler_not_installed),
            second,
            ignored,
            whole_lines(Check::resiste_whole_lines, runs[2], {kNarration, kOuch1, kOuch2}, {kNarration})};
}

// alarme_simples: a normal run to 5.5 s, past the alarm and the fifth pass,
// where Ctrl-C ends it; one with an alarm of 3 s pending at the start, which
// must never come; one with a SIGALRM from outside at 2.5 s.
std::vector<Due> simples_outside_due()
{
    using namespace texts::alarme;
    std::vector<Due> t;
    add(t, {texts::simples::kFirst, returned(0), kLoop}, 0);
    add(t, {kPass1, kPass2}, 1);
    add(t, {kPass1, kPass2}, 2);
    add(t, {kReport, kPass1, kPass2}, 2.5);
    add(t, {kPass1, kPass2}, 3.5);
    add(t, {kPass1, kPass2}, 4.5);
    add(t, {kReport, kPass1, kPass2}, 5);
    return t;
}

std::vector<Result> simples_judge(const std::vector<Ran> &runs)
{
    using namespace texts::alarme;
    using texts::simples::kFirst;
    const Ran &r = runs[0];
    const std::vector<Due> due = texts::simples::normal_run(0, 5);
    const std::vector<Due> passes(due.begin() + 3, due.begin() + 11);
    const Result alarm = comes_at(Check::simples_alarm_at_5, r, kReport, due[11].at, Hint::alarm_seconds);
    return {lines_match(Check::simples_header, r, 0, {due[0], due[1], due[2]}, false),
            lines_match(Check::simples_loop, r, 3, passes, false),
            lines_match(Check::simples_report, r, 11, {due[11]}, false, report_hint(r)),
            alarm,
            whole(Check::simples_rhythm, r, due, alarm.passed ? Hint::wait_resumed : alarm.hint),
            whole(Check::simples_outside_alarm, runs[2], simples_outside_due(), Hint::none),
            whole(Check::simples_pending_alarm, runs[1], texts::simples::normal_run(3, 5), Hint::none),
            ends_as(Check::simples_ctrl_c, r, runner::killed_by(SIGINT), 5.5),
            whole_lines(Check::simples_whole_lines, runs[3], {kFirst, returned(0), kLoop, kReport},
                        {kFirst, returned(0), kLoop})};
}

// Early re-arming: what is left of the 10 s at 1.2 s is 9 under normal
// timing; 7 or more passes.
Result outside_in_wait(const Ran &r)
{
    using namespace texts::alarme;
    using namespace texts::rearmado;
    std::vector<Due> want;
    add(want, {kFirst, returned(0), kSleep}, 0);
    add(want, {kReport, kBack, kRearm}, 1.2);
    const Check c = Check::rearmado_outside_alarm_in_wait;
    Result r1 = lines_match(c, r, 0, want, false);
    if (!r1.passed)
        return r1;
    const std::string value = r.lines.size() > 6 ? r.lines[6].text : "";
    bool fits = false;
    for (int left = 7; left <= 10; ++left)
        fits = fits || value == returned_again(left);
    if (!fits)
        return failed(c, Text{returned_again(9) + "\n"}, Text{value + "\n"}, Hint::wait_resumed);
    return lines_match(c, r, 0, want, true, Hint::wait_resumed);
}

// The lines of `got` that are among `of`, in the order they came.
std::vector<std::string> only(const std::vector<std::string> &got, const std::vector<std::string> &of)
{
    std::vector<std::string> out;
    for (const std::string &l : got)
        if (std::count(of.begin(), of.end(), l))
            out.push_back(l);
    return out;
}

// SIGINT at 1.5 s on a pipe: every line before it, and status 1. Only what
// holds however stdio buffers: main's lines in their order and the
// handler's in theirs. A handler that writes at once comes ahead of main's
// lines still held in a full buffer, which exit empties.
Result on_pipe(const Ran &r)
{
    using namespace texts::rearmado;
    const Check c = Check::rearmado_interrupt_on_pipe;
    const std::vector<std::string> mains = {kFirst, texts::alarme::returned(0), kSleep}, handler = {kInt1, kInt2};
    std::vector<std::string> want = mains, got = texts_of(r);
    want.insert(want.end(), handler.begin(), handler.end());
    if (got.size() != want.size() || only(got, mains) != mains || only(got, handler) != handler)
        return failed(c, Lines{want}, Lines{got}, got.size() < want.size() ? Hint::lost_with_exit : Hint::none);
    return ends_as(c, r, runner::exited(1), 1.5, Hint::no_exit_status);
}

// alarme_rearmado: a normal run to 10.5 s, past the 10 s where the replaced
// alarm would have come, where Ctrl-C ends it; Ctrl-C in
// the 3-second wait; a SIGALRM from outside in it, at 1.2 s; an alarm of
// 2 s pending at the start; SIGINT at 1.5 s on a pipe; SIGINT raised in
// the middle of main's first text.
std::vector<Result> rearmado_judge(const std::vector<Ran> &runs)
{
    using namespace texts::rearmado;
    const Ran &r = runs[0];
    std::vector<Due> due = texts::rearmado::normal_run(10);
    add(due, {kInt1, kInt2}, 10.5);
    const size_t report = 14;
    std::vector<Due> in_wait = {due[0], due[1], due[2]};
    add(in_wait, {kInt1, kInt2}, 1.5);
    Result wait = whole(Check::rearmado_interrupt_in_wait, runs[1], in_wait, Hint::handler_not_installed);
    if (wait.passed)
        wait = ends_as(Check::rearmado_interrupt_in_wait, runs[1], runner::exited(1), 1.5, Hint::no_exit_status);
    return {lines_match(Check::rearmado_header, r, 0, {due[0], due[1], due[2]}, false),
            lines_match(Check::rearmado_rearm, r, 3, {due[3], due[4], due[5]}, false),
            lines_match(Check::rearmado_rearm_at_3, r, 3, {due[3], due[4], due[5]}, true, Hint::alarm_seconds),
            lines_match(Check::rearmado_report, r, report, {due[report], due[report + 1]}, false,
                        report_hint(r)),
            whole(Check::rearmado_alarm_at_8, r, due, Hint::alarm_seconds),
            lines_match(Check::rearmado_interrupt, r, due.size() - 2, {due[due.size() - 2], due.back()}, false,
                        Hint::handler_not_installed),
            ends_as(Check::rearmado_interrupt_status, r, runner::exited(1), 10.5, Hint::no_exit_status),
            wait,
            outside_in_wait(runs[2]),
            whole(Check::rearmado_pending_alarm, runs[3], texts::rearmado::normal_run(3.6, 2), Hint::none),
            on_pipe(runs[4]),
            whole_lines(Check::rearmado_whole_lines, runs[5], {kFirst, kInt1, kInt2},
                        {kFirst, texts::alarme::returned(0), kSleep}, runner::exited(1))};
}

// The handler checker raises `sig` in the middle of main's first text.
Scenario delivered(int sig, double until)
{
    Scenario s;
    s.trace = false;
    s.watched = true;
    s.deliver = sig;
    s.until = until;
    return s;
}

}  // namespace

Plan resiste_plan()
{
    Scenario typed;
    typed.actions = {ctrl_c(1.5), ctrl_c(3.0)};
    typed.until = 4.0;
    Scenario ignored = typed;
    ignored.ignored = {SIGINT};
    return {{typed, ignored, delivered(SIGINT, 0.6)}, resiste_judge};
}

Plan simples_plan()
{
    Scenario normal;
    normal.actions = {ctrl_c(5.5)};
    normal.until = 6.0;
    Scenario pending;
    pending.alarm = 3;
    pending.trace = false;   // strace drops the alarm it inherits
    pending.until = 5.6;
    Scenario outside;
    outside.actions = {send(2.5, SIGALRM)};
    outside.until = 5.6;
    return {{normal, pending, outside, delivered(SIGALRM, 0.6)}, simples_judge};
}

Plan rearmado_plan()
{
    Scenario normal;
    normal.actions = {ctrl_c(10.5)};
    normal.until = 11.0;
    Scenario in_wait;
    in_wait.actions = {ctrl_c(1.5)};
    in_wait.until = 2.2;
    Scenario outside;
    outside.actions = {send(1.2, SIGALRM)};
    outside.until = 2.6;
    Scenario pending;
    pending.alarm = 2;
    pending.trace = false;
    pending.until = 3.6;
    Scenario pipe;
    pipe.terminal = false;
    pipe.actions = {send(1.5, SIGINT)};
    pipe.until = 2.2;
    return {{normal, in_wait, outside, pending, pipe, delivered(SIGINT, 0.8)}, rearmado_judge};
}

}  // namespace check
