// --batch DIR: a class at once. Each folder DIR/STUDENT is laid out as for
// `all`; each program found in it is a submission, checked by a sinais-check
// of its own (this same program, started through the runner: it dies with
// the batch, and a submission that brings its checker down takes nothing
// else with it), N at once. Under OUT the batch writes
//   summary.csv, summary.html
//   submissions/STUDENT/PROGRAM.txt   the report, as `sinais-check` prints it
//   submissions/STUDENT/PROGRAM.html  the same on a page summary.html links to
//   submissions/STUDENT/PROGRAM.json  the report as JSON (--json)
// and a mark, .sinais-check-batch, that says the folder is a batch's: OUT
// is made, or must be empty, or hold a batch's files and nothing else,
// which are then replaced whole. Anything else there is refused.
#pragma once

#include "request.h"

namespace check {

// Runs the batch; the exit status: 0 when every submission passed every
// check, 1 when one failed or could not be checked. Bad usage (OUT not
// ours, DIR inside it or it inside DIR) throws BadUsage.
int run_batch(const Request &r);

// Seconds a submission's checker may take before it is stopped (and the
// submission reported as not checked).
constexpr double kSubmissionTimeout = 300;

}  // namespace check
