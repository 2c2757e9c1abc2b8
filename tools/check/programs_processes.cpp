// alvo, exterminador, pai_e_filho: the programs about processes, whose
// sends strace sees inside the sandbox.
#include "plans.h"

#include <algorithm>
#include <csignal>

namespace check {

namespace {

using A = Action::Kind;

Action act(double at, A kind, int sig = 0, const std::string &text = "") { return {at, kind, sig, text}; }

// alvo: SIGKILL at 3 s, mid-sleep; Ctrl-C at 3 s.
std::vector<Result> alvo_judge(const std::vector<Ran> &runs)
{
    using namespace texts::alvo;
    const Ran &r = runs[0];
    const std::string pid = pid_line(r.pid);
    const std::vector<Due> due = {{pid, 0}, {kSleeping, 0}, {pid, 2}, {kSleeping, 2}};
    // Lines that never came waited in stdio's buffer, which SIGKILL throws away.
    const Hint fewer = r.lines.size() < due.size() ? Hint::stdio_buffered : Hint::none;
    Result killed = ends_as(Check::alvo_sigkill, r, runner::killed_by(SIGKILL), 3.0);
    if (killed.passed && r.lines.size() != due.size()) {
        Lines want;
        for (const Due &d : due)
            want.lines.push_back(d.text);
        killed = failed(Check::alvo_sigkill, want, Lines{texts_of(r)}, fewer);
    }
    return {lines_match(Check::alvo_texts, r, 0, due, false, fewer),
            lines_match(Check::alvo_rhythm, r, 0, due, true, late_hint(r)), killed,
            ends_as(Check::alvo_ctrl_c, runs[1], runner::killed_by(SIGINT), 3.0)};
}

// exterminador's runs: its number typed on a terminal, 1 (the sandbox's
// init, which the kernel spares); nothing typed; forms of 1 on pipes;
// bad input; a number beyond an int; its own number; Ctrl-C at the prompt.
const std::vector<std::string> kForms = {"+1\n", "001\n", "\n \n\t 1\n", "1abc\n", "1 2\n"};
const std::vector<std::string> kBad = {"0\n", "-1\n", "-0\n", "abc\n", ""};

Result sends_exactly(Check c, const Ran &r, const std::vector<Send> &want, Hint hint)
{
    const std::vector<Send> got = sends_of(r);
    const bool same = got.size() == want.size() &&
                      std::equal(got.begin(), got.end(), want.begin(), [](const Send &a, const Send &b) {
                          return a.pid == b.pid && a.signal == b.signal;
                      });
    return same ? passed(c) : failed(c, Sends{want}, Sends{got}, hint);
}

Result output_is(Check c, const Ran &r, const std::string &want, Hint hint = Hint::none)
{
    return r.output == want ? passed(c) : failed(c, Text{want}, Text{r.output}, hint);
}

// The first failing of `runs` for one check.
Result first_failing(Check c, const std::vector<Ran> &runs, size_t from, size_t n,
                     Result (*one)(Check, const Ran &))
{
    for (size_t i = from; i < from + n; ++i)
        if (Result r = one(c, runs[i]); !r.passed)
            return r;
    return passed(c);
}

Result kills_one(Check c, const Ran &r)
{
    Result sent = sends_exactly(c, r, {{1, SIGKILL}}, Hint::wrong_target);
    if (sent.passed && r.output.find(texts::exterminador::announce(1)) == std::string::npos)
        return failed(c, Text{texts::exterminador::announce(1)}, Text{r.output});
    return sent;
}

Result sends_nothing(Check c, const Ran &r) { return sends_exactly(c, r, {}, Hint::signal_for_bad_input); }

std::vector<Result> exterminador_judge(const std::vector<Ran> &runs)
{
    using namespace texts::exterminador;
    const Ran &r = runs[0];
    const size_t forms = 2, bad = forms + kForms.size(), range = bad + kBad.size();
    Result own = ends_as(Check::exterminador_own_number, runs[range + 1], runner::killed_by(SIGKILL), -1);
    if (own.passed) {
        const Ran &self = runs[range + 1];
        const std::string want = kBanner + kPrompt + std::to_string(self.pid) + "\n" + announce(self.pid);
        own = output_is(Check::exterminador_own_number, self, want,
                        self.output == want + "\n" ? Hint::last_line_newline : Hint::none);
    }
    Result ctrl_c = ends_as(Check::exterminador_ctrl_c, runs[range + 2], runner::killed_by(SIGINT), 0.5);
    if (ctrl_c.passed)
        ctrl_c = sends_exactly(Check::exterminador_ctrl_c, runs[range + 2], {}, Hint::none);
    Result range_check = sends_nothing(Check::exterminador_out_of_range, runs[range]);
    if (!range_check.passed)
        range_check.hint = Hint::scanf_overflow;
    return {output_is(Check::exterminador_prompt, runs[1], kBanner + kPrompt, Hint::prompt_not_flushed),
            sends_exactly(Check::exterminador_kills, r, {{1, SIGKILL}}, Hint::wrong_target),
            output_is(Check::exterminador_texts, r, kBanner + kPrompt + "1\n" + announce(1) + kLast),
            ends_as(Check::exterminador_status, r, runner::exited(0), -1, Hint::no_exit_status),
            first_failing(Check::exterminador_number_forms, runs, forms, kForms.size(), kills_one),
            first_failing(Check::exterminador_bad_input, runs, bad, kBad.size(), sends_nothing),
            range_check,
            own,
            ctrl_c,
            output_is(Check::exterminador_texts_on_pipe, runs[forms], kBanner + kPrompt + announce(1) + kLast)};
}

// pai_e_filho: a normal run; Ctrl-C at 2.5 s; a SIGALRM from outside to the
// parent at 2.5 s.
const std::vector<std::string> kParent = {texts::pai_e_filho::kParent1, texts::pai_e_filho::kParent2,
                                          texts::pai_e_filho::kHandler, texts::pai_e_filho::kParentLast};

// The parent's lines, and the rest (the first line, then the child's).
void split(const Ran &r, std::vector<std::string> &parent, std::vector<std::string> &rest)
{
    for (const runner::Line &l : r.lines)
        (std::count(kParent.begin(), kParent.end(), l.text) ? parent : rest).push_back(l.text);
}

Result two_processes(Check c, const Ran &r, const std::vector<std::string> &parent_want,
                     const std::vector<std::string> &child_want)
{
    using namespace texts::pai_e_filho;
    std::vector<std::string> parent, rest;
    split(r, parent, rest);
    std::vector<std::string> rest_want = {kFirst};
    rest_want.insert(rest_want.end(), child_want.begin(), child_want.end());
    if (parent != parent_want || rest != rest_want || r.lines.empty() || r.lines[0].text != kFirst) {
        std::vector<std::string> want = rest_want;
        want.insert(want.begin() + 1, parent_want.begin(), parent_want.end());
        return failed(c, Lines{want}, Lines{texts_of(r)});
    }
    return passed(c);
}

// Every process but the one started ended as `want` (strace saw them).
Result children_end(Check c, const Ran &r, const runner::End &want)
{
    for (const timeline::Entry &e : r.trace)
        if (e.kind == timeline::Entry::Kind::exit && e.pid != r.pid) {
            const runner::End got = e.status >= 0 ? runner::exited(e.status) : runner::killed_by(e.sig);
            if (!(got == want))
                return failed(c, End{ending(want)}, End{ending(got)});
        }
    return passed(c);
}

// Nothing between the opening lines and the alarm at 5 s: no closing line
// early, no other line past 1.5 s. An opening line may come late on a
// loaded machine (a child scheduled a second after its fork), never past
// 1.5 s, where a child's line after a sleep of its own would come.
Result quiet(const Ran &r)
{
    using namespace texts::pai_e_filho;
    for (const runner::Line &l : r.lines) {
        const bool closing = l.text == kHandler || l.text == kChild2 || l.text == kParentLast;
        if (l.at < 5 - texts::kTolerance && (closing || l.at > 1.5))
            return failed(Check::pai_quiet, Never{}, Moment{l.at, 0});
    }
    return passed(Check::pai_quiet);
}

Result wakes_at(Check c, const Ran &r, double at)
{
    return comes_at(c, r, texts::pai_e_filho::kHandler, at, Hint::wrong_target);
}

// On a pipe, only what holds however stdio buffers: every text delivered,
// the first line once or twice (a copy the child took along in a buffer not
// flushed before the fork), before any other line of main's, and each
// process's lines from main in their order. The handler's line, written at
// once, may come ahead of main's lines still held in the parent's buffer,
// never after the parent's last.
bool fits_pipe(const std::vector<std::string> &got, const std::vector<std::string> &child_want)
{
    using namespace texts::pai_e_filho;
    std::vector<std::string> mains;   // every line but the handler's
    long handlers = 0;
    for (const std::string &l : got) {
        if (l == kHandler && std::count(mains.begin(), mains.end(), kParentLast) == 0)
            ++handlers;
        else
            mains.push_back(l);
    }
    if (handlers != 1 || mains.empty() || mains.front() != kFirst)
        return false;
    const long firsts = std::count(mains.begin(), mains.end(), kFirst);
    mains.erase(std::remove(mains.begin(), mains.end(), kFirst), mains.end());
    std::vector<std::string> parent, child;
    for (const std::string &l : mains)
        (std::count(kParent.begin(), kParent.end(), l) ? parent : child).push_back(l);
    return (firsts == 1 || firsts == 2) && parent == std::vector<std::string>{kParent1, kParent2, kParentLast} &&
           child == child_want;
}

Result on_pipe(const Ran &r, const std::vector<std::string> &child_want)
{
    if (fits_pipe(texts_of(r), child_want))
        return passed(Check::pai_lines_on_pipe);
    std::vector<std::string> want = {texts::pai_e_filho::kFirst};
    want.insert(want.end(), kParent.begin(), kParent.end());
    want.insert(want.end(), child_want.begin(), child_want.end());
    return failed(Check::pai_lines_on_pipe, Lines{want}, Lines{texts_of(r)});
}

// The sends of processes other than the one started: none, once the
// parent has gone. One made to the number a getppid() of the sender's gave
// went to the process that adopted it.
Result orphan(const Ran &r)
{
    std::vector<Send> sent;
    Hint hint = Hint::wrong_target;
    for (const Sent &s : r.sent) {
        if (s.from == r.pid)
            continue;
        sent.push_back({s.to, s.signal});
        for (const timeline::Entry &e : r.trace)
            if (e.kind == timeline::Entry::Kind::call && e.name == "getppid" && e.pid == s.from && e.result == s.to &&
                s.to != r.pid)
                hint = Hint::orphan_adopted;
    }
    return sent.empty() ? passed(Check::pai_orphan) : failed(Check::pai_orphan, Sends{}, Sends{sent}, hint);
}

std::vector<Result> pai_judge(const std::vector<Ran> &runs)
{
    using namespace texts::pai_e_filho;
    const std::vector<std::string> child = {"", "", kChild1, kChild2, ""};
    Result exits = ends_as(Check::pai_exits, runs[0], runner::exited(0), 5.0, Hint::no_exit_status);
    if (exits.passed)
        exits = children_end(Check::pai_exits, runs[0], runner::exited(0));
    Result ctrl_c = ends_as(Check::pai_ctrl_c, runs[1], runner::killed_by(SIGINT), 2.5);
    if (ctrl_c.passed)
        ctrl_c = children_end(Check::pai_ctrl_c, runs[1], runner::killed_by(SIGINT));
    if (ctrl_c.passed)
        ctrl_c = two_processes(Check::pai_ctrl_c, runs[1], {kParent1, kParent2}, {"", "", kChild1});
    Result outside = wakes_at(Check::pai_outside_alarm, runs[2], 2.5);
    if (outside.passed)
        outside = ends_as(Check::pai_outside_alarm, runs[2], runner::exited(0), 2.5, Hint::handler_not_installed);
    return {two_processes(Check::pai_lines, runs[0], kParent, child), wakes_at(Check::pai_wakes_at_5, runs[0], 5.0),
            quiet(runs[0]), exits, ctrl_c, outside, orphan(runs[2]), on_pipe(runs[3], child)};
}

}  // namespace

Plan alvo_plan()
{
    Scenario killed;
    killed.actions = {act(3.0, A::send, SIGKILL)};
    killed.until = 3.6;
    Scenario interrupted;
    interrupted.actions = {act(3.0, A::ctrl_c)};
    interrupted.until = 3.6;
    return {{killed, interrupted}, alvo_judge};
}

Plan exterminador_plan()
{
    Scenario typed;
    typed.echo = true;
    typed.actions = {act(0.5, A::type, 0, "1\n")};
    typed.until = 3.0;
    Scenario waiting;
    waiting.until = 1.0;
    std::vector<Scenario> all = {typed, waiting};
    for (const auto *inputs : {&kForms, &kBad}) {
        for (const std::string &in : *inputs) {
            Scenario s;
            s.terminal = false;
            s.actions = {act(0.3, A::type, 0, in), act(0.3, A::close_input)};
            s.until = 3.0;
            all.push_back(s);
        }
    }
    Scenario range = all.back();
    range.actions[0].text = "4294967297\n";
    Scenario own = typed;
    own.actions[0].text = "{pid}\n";
    Scenario interrupted;
    interrupted.actions = {act(0.5, A::ctrl_c)};
    interrupted.until = 1.5;
    all.insert(all.end(), {range, own, interrupted});
    return {all, exterminador_judge};
}

Plan pai_plan()
{
    Scenario normal;
    normal.until = 6.5;
    Scenario interrupted;
    interrupted.actions = {act(2.5, A::ctrl_c)};
    interrupted.until = 3.5;
    Scenario outside;
    outside.actions = {act(2.5, A::send, SIGALRM)};
    outside.until = 6.0;
    Scenario pipe = normal;
    pipe.terminal = false;
    return {{normal, interrupted, outside, pipe}, pai_judge};
}

Plan plan_for(Program p)
{
    switch (p) {
    case Program::resiste_interrupcao: return resiste_plan();
    case Program::alarme_simples: return simples_plan();
    case Program::alarme_rearmado: return rearmado_plan();
    case Program::alvo: return alvo_plan();
    case Program::exterminador: return exterminador_plan();
    case Program::pai_e_filho: return pai_plan();
    }
    return resiste_plan();
}

}  // namespace check
