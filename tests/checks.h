// The checks that tests share, on top of the runner.
#pragma once

#include "runner.h"
#include "timelines.h"

#include <set>
#include <string>
#include <vector>

namespace checks {

// What a timeline should show: each line's text and when, in seconds after
// the start, it is due.
using Due = texts::Due;

// Expects exactly these lines, each within `tolerance` seconds of its time.
void expect_timeline(const std::vector<runner::Line> &got, const std::vector<Due> &want, double tolerance);

// Expects the lines, less the handlers' `reports`, to be `header` and then
// `cycle` over and over, cut anywhere: main's lines whole and in order.
void expect_in_order(const std::vector<runner::Line> &lines, const std::set<std::string> &reports,
                     std::vector<std::string> header, const std::vector<std::string> &cycle);

// The first child of `parent`, waited for up to 10 s; -1 when none came.
pid_t child_of(pid_t parent);

// Whether a process that is not a zombie holds `marker` in its command line.
bool running_with(const std::string &marker);

// `sleep`'s argument of `seconds` (a decimal such as "600.25") made this
// test process's own by its pid, so that running_with finds no other
// suite's sleep on a shared machine: "600.25" "4242" "s".
std::string own_sleep(const std::string &seconds);

}  // namespace checks
