// What the checks of every program share: turning a run into results.
#pragma once

#include "report.h"
#include "scenario.h"
#include "texts.h"
#include "timelines.h"

#include <string>
#include <vector>

namespace check {

// A line due at a time, in seconds after the start.
using Due = texts::Due;

Result passed(Check c);
Result failed(Check c, Fact expected, Fact actual, Hint hint = Hint::none);

std::vector<std::string> texts_of(const Ran &r);

// The lines from `from` on are `want`'s texts (text kind), and each came
// within the tolerance of its time (timing kind); `timing` picks which.
Result lines_match(Check c, const Ran &r, size_t from, const std::vector<Due> &want, bool timing,
                   Hint hint = Hint::none);

// The first line of `text` came within the tolerance of `at`, wherever it
// stands among the others (none came: failed too).
Result comes_at(Check c, const Ran &r, const std::string &text, double at, Hint hint = Hint::none);

// Why lines came at the wrong times: all late from the first one on,
// stdio's buffer; the first on time, the program's own rhythm.
Hint late_hint(const Ran &r);

// It ended as `want`, within the tolerance of `at` (at < 0: whenever).
Result ends_as(Check c, const Ran &r, const runner::End &want, double at, Hint hint = Hint::none);

// No process of any run outlived its program's end.
Result leftover(Check c, const std::vector<Ran> &runs);
// The limits of the sandbox that a traced run hit: calls refused for want
// of processes, memory, disk or file size, a process killed for its CPU
// time or its file size.
std::vector<Limit> limits_in(const std::vector<timeline::Entry> &trace);
// No run hit a limit of the sandbox.
Result contained(Check c, const std::vector<Ran> &runs);

Ending ending(const runner::End &e);
std::vector<Send> sends_of(const Ran &r, bool all_processes = true);

}  // namespace check
