/*
 * Turns the record of sandboxed runs into Results by comparing lines, times, endings, leftover
 * processes and limits with what was due. A comparison ends in passed, or in failed with both
 * sides as facts and a hint. Where text or ending and time are both judged, the time counts only
 * once the other fits. Limits flow from one trace through limits_in, then limits_of, into the
 * single list that contained judges for all runs.
 */
#include "judge.h"

#include <algorithm>
#include <cmath>
#include <csignal>

namespace check {

// Sets the check alone, so it relies on a fresh Result counting as passed.
Result passed(Check c)
{
    Result r;
    r.check = c;
    return r;
}

Result failed(Check c, Fact expected, Fact actual, Hint hint)
{
    Result r;
    r.check = c;
    r.passed = false;
    r.expected = std::move(expected);
    r.actual = std::move(actual);
    r.hint = hint;
    return r;
}

std::vector<std::string> texts_of(const Ran &r)
{
    std::vector<std::string> t;
    for (const runner::Line &l : r.lines)
        t.push_back(l.text);
    return t;
}

Ending ending(const runner::End &e) { return Ending{e.status, e.signal}; }

Result lines_match(Check c, const Ran &r, size_t from, const std::vector<Due> &want, bool timing, Hint hint)
{
    Lines wanted, got;
    for (const Due &d : want)
        wanted.lines.push_back(d.text);
    // Stops at the last line that came, so a short run gives a shorter list and cannot equal the
    // wanted one. Lines after the window are ignored; a caller that minds extras must compare the
    // counts itself.
    for (size_t i = from; i < r.lines.size() && i < from + want.size(); ++i)
        got.lines.push_back(r.lines[i].text);
    // A timing check passes on wrong texts and leaves them to a text check, so one fault is not
    // reported as two.
    if (got.lines != wanted.lines)
        return timing ? passed(c) : failed(c, wanted, got, hint);
    if (!timing)
        return passed(c);
    // Equal texts mean that all the wanted lines came, which keeps from + i inside r.lines.
    for (size_t i = 0; i < want.size(); ++i) {
        const double at = r.lines[from + i].at;
        if (std::fabs(at - want[i].at) > texts::kTolerance)
            return failed(c, Moment{want[i].at, texts::kTolerance}, Moment{at, 0}, hint);
    }
    return passed(c);
}

Result comes_at(Check c, const Ran &r, const std::string &text, double at, Hint hint)
{
    for (const runner::Line &l : r.lines)
        if (l.text == text)
            return std::fabs(l.at - at) > texts::kTolerance
                       ? failed(c, Moment{at, texts::kTolerance}, Moment{l.at, 0}, hint)
                       : passed(c);
    return failed(c, Moment{at, texts::kTolerance}, Never{}, hint);
}

Hint late_hint(const Ran &r)
{
    // A run with no lines at all also gets the buffer hint.
    return !r.lines.empty() && r.lines[0].at <= texts::kTolerance ? Hint::sleep_seconds : Hint::stdio_buffered;
}

Result ends_as(Check c, const Ran &r, const runner::End &want, double at, Hint hint)
{
    // A run still going has no end: it fails here, before its ended_at is read, with an empty
    // ending as the actual fact.
    if (!r.end || !(*r.end == want))
        return failed(c, End{ending(want)}, End{r.end ? std::optional<Ending>(ending(*r.end)) : std::nullopt}, hint);
    if (at >= 0 && std::fabs(r.ended_at - at) > texts::kTolerance)
        return failed(c, Moment{at, texts::kTolerance}, Moment{r.ended_at, 0}, hint);
    return passed(c);
}

Result leftover(Check c, const std::vector<Ran> &runs)
{
    for (const Ran &r : runs)
        if (r.end && r.left > 0)
            return failed(c, Count{0}, Count{r.left});
    return passed(c);
}

std::vector<Limit> limits_in(const std::vector<timeline::Entry> &trace)
{
    std::vector<Limit> hit;
    // Keeps each limit once, in the order first hit.
    const auto add = [&](Limit l) {
        if (std::find(hit.begin(), hit.end(), l) == hit.end())
            hit.push_back(l);
    };
    for (const timeline::Entry &e : trace) {
        const bool forks = e.name == "fork" || e.name == "vfork" || e.name == "clone" || e.name == "clone3";
        // A negative status marks a death by signal, and sig then tells which.
        const bool call = e.kind == timeline::Entry::Kind::call, killed = e.kind == timeline::Entry::Kind::exit && e.status < 0;
        if (call && forks && e.error == "EAGAIN")
            add(Limit::processes);
        if ((call && e.error == "ENOMEM" && (e.name == "mmap" || forks)))
            add(Limit::memory);
        if (call && e.error == "ENOSPC")
            add(Limit::disk);
        // Writing past the file size limit raises SIGXFSZ, which kills by default; a program that
        // ignores or catches it sees EFBIG instead.
        if ((call && e.error == "EFBIG") || (killed && e.sig == SIGXFSZ))
            add(Limit::file_size);
        if (killed && e.sig == SIGXCPU)
            add(Limit::cpu);
    }
    return hit;
}

namespace {

void limits_of(const Ran &r, std::vector<Limit> &hit)
{
    const auto add = [&](Limit l) {
        if (std::find(hit.begin(), hit.end(), l) == hit.end())
            hit.push_back(l);
    };
    for (Limit l : limits_in(r.trace))
        add(l);
    // To kill(), -1 means every process the sender may signal, not one target.
    for (const Sent &s : r.sent)
        if (s.to == -1)
            add(Limit::outside_signal);
    if (r.tracer_lost)
        add(Limit::outside_signal);
}

}  // namespace

Result contained(Check c, const std::vector<Ran> &runs)
{
    Limits hit;
    for (const Ran &r : runs)
        limits_of(r, hit.hit);
    return hit.hit.empty() ? passed(c) : failed(c, Never{}, hit);
}

std::vector<Send> sends_of(const Ran &r, bool all_processes)
{
    std::vector<Send> out;
    // Keeps the order of the sends, which callers compare one by one.
    for (const Sent &s : r.sent)
        if (all_processes || s.from == r.pid)
            out.push_back({s.to, s.signal});
    return out;
}

}  // namespace check
