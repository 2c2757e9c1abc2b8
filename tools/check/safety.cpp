/*
 * Turns the handler checker's report lines into verdicts on watched runs. watched() picks out the
 * checker's lines and read_line() files each under its kind; whole_lines() then judges what one
 * run printed, while safety() pools several runs before judging the handlers. Both look first at
 * whether a run was watched, then at whether the checker lost its descriptor, because the reports
 * mean something only after those two tests.
 */
#include "safety.h"

#include "handler_check.h"
#include "judge.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace check {

namespace {

const char kSaid[] = "handler_check: ";

// Expects a line that starts with kSaid, as watched() makes sure. A line of another kind, or one
// with a field missing, leaves `w` as it was.
void read_line(const std::string &line, Watched &w)
{
    // sizeof counts the closing NUL, hence the - 1: 15 characters go, and "handler_check:
    // delivered 14" leaves "delivered 14".
    std::istringstream in(line.substr(sizeof kSaid - 1));
    std::string what;
    in >> what;
    if (what == "unsafe") {
        Watched::Unsafe u;
        std::string handler, base;
        // The program holds the report descriptor too: what it wrote there
        // is read as words, never trusted to parse.
        if (in >> u.signal >> u.function >> handler >> base) {
            // The addresses are in hexadecimal, which >> into a number would not read by default;
            // strtoul takes them with or without 0x and gives 0 where there are no digits.
            u.handler = std::strtoul(handler.c_str(), nullptr, 16);
            u.base = std::strtoul(base.c_str(), nullptr, 16);
            w.unsafe.push_back(u);
        }
    } else if (what == "interruptible") {
        int sig = 0;
        std::string function;
        // emplace leaves an entry already there alone, so the first function reported for a signal
        // stays.
        if (in >> sig >> function)
            w.interruptible.emplace(sig, function);
    } else if (what == "delivered") {
        int sig = 0;
        if (in >> sig)
            w.delivered.push_back(sig);
    }
}

// Only a function's exact start matches. With handler 0x555555555189 and base 0x555555554000, the
// second try looks up 0x1189. Where neither is found the name is empty.
std::string handler_name(const Watched::Unsafe &u, const std::map<unsigned long, std::string> &symbols)
{
    // A position-independent program's symbols are offsets from its base;
    // any other's are addresses.
    for (const unsigned long at : {u.handler, u.handler - u.base})
        if (const auto found = symbols.find(at); found != symbols.end())
            return found->second;
    return "";
}

// The handler checker found its descriptor closed or replaced, and ended
// the program: nothing it could not see passes.
bool unobserved(const Ran &r) { return r.watched && r.end && *r.end == runner::exited(handler_check::kLostStatus); }

}  // namespace

Watched watched(const std::string &reports)
{
    Watched w;
    std::istringstream in(reports);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kSaid, 0) == 0)
            read_line(line, w);
    return w;
}

Result whole_lines(Check c, const Ran &r, const std::vector<std::string> &delivered,
                   const std::vector<std::string> &plain, const std::optional<runner::End> &ends)
{
    const Watched w = watched(r.reports);
    Result res = passed(c);
    if (!r.watched) {
        res.note = Note::not_checked_sanitized;
        return res;
    }
    const std::vector<std::string> &want = w.delivered.empty() ? plain : delivered;
    if (unobserved(r))
        return failed(c, Lines{want}, Unobserved{}, Hint::report_closed);
    // Sorted copies are compared, so order doesn't matter but repeats do: a line printed twice and
    // expected once fails.
    std::vector<std::string> got = texts_of(r), sorted_want = want;
    std::sort(got.begin(), got.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    if (got != sorted_want) {
        const Hint hint = !w.unsafe.empty() ? Hint::unsafe_in_handler
                          : r.lines.size() < want.size() ? Hint::lost_with_exit : Hint::none;
        return failed(c, Lines{want}, Lines{texts_of(r)}, hint);
    }
    if (ends && !w.delivered.empty())
        return ends_as(c, r, *ends, -1, Hint::no_exit_status);
    return res;
}

Result safety(Check c, const std::vector<Ran> &runs, const std::map<unsigned long, std::string> &symbols)
{
    Watched all;
    for (const Ran &r : runs) {
        if (!r.watched)
            continue;
        if (unobserved(r))
            return failed(c, Never{}, Unobserved{}, Hint::report_closed);
        // Runs are pooled before any judging: an unsafe call seen in one run may belong to a
        // signal that only another run showed to be interruptible.
        const Watched w = watched(r.reports);
        all.loaded = true;
        all.unsafe.insert(all.unsafe.end(), w.unsafe.begin(), w.unsafe.end());
        all.interruptible.insert(w.interruptible.begin(), w.interruptible.end());
    }
    Result res = passed(c);
    if (!all.loaded) {
        res.note = Note::not_checked_sanitized;
        return res;
    }
    UnsafeCalls found;   // every handler's, each call once however many runs saw it
    for (const Watched::Unsafe &u : all.unsafe)
        if (const auto in = all.interruptible.find(u.signal); in != all.interruptible.end()) {
            const UnsafeCall call{u.function, handler_name(u, symbols), u.signal, in->second};
            // The interrupted function is left out of the comparison, since it follows from the
            // signal.
            if (std::none_of(found.calls.begin(), found.calls.end(), [&](const UnsafeCall &f) {
                    return f.function == call.function && f.handler == call.handler && f.signal == call.signal;
                }))
                found.calls.push_back(call);
        }
    if (!found.calls.empty())
        return failed(c, Never{}, found, Hint::unsafe_in_handler);
    // Unsafe calls remain here only for signals not seen to interrupt one, so they earn a note and
    // the check still passes.
    if (!all.unsafe.empty()) {
        const bool only_exit = std::all_of(all.unsafe.begin(), all.unsafe.end(),
                                           [](const Watched::Unsafe &u) { return u.function == "exit"; });
        res.note = only_exit ? Note::exit_with_signal_blocked : Note::unsafe_never_interrupted;
    }
    return res;
}

}  // namespace check
