// What graders read: Gradescope's results.json and JUnit XML (GitLab,
// Jenkins), from the model and the words only.
//
// Each check is one test named by its stable id, PROGRAM/ID in Gradescope
// ("alvo/texts") and ID in the testsuite PROGRAM in JUnit, so that a rubric
// and a course's statistics rest on it, whatever the report's language.
// Every check of every program asked about is listed, always in the order
// of checks_of(): a check that did not run (its program did not build) is
// failed in Gradescope and skipped in JUnit; in Gradescope a program asked
// about but not found (`all DIR` without it) has each of its checks failed
// too, so that every student's results list the same tests.
#pragma once

#include "report.h"
#include "words.h"

#include <string>
#include <vector>

namespace check {

// {"output": "...", "tests": [{"name": "alvo/texts", "score": 0,
//  "max_score": 1, "status": "failed", "output": "..."}, ...]}: one point a
// check; a test's output is the check's title, then, when it failed, what
// was expected, what came and the hint, as the text report words them.
std::string write_gradescope(const std::vector<Submission> &checked, const std::vector<Program> &asked,
                             const Words &w);

// <testsuites> with one <testsuite name="PROGRAM"> a program checked, one
// <testcase classname="sinais-check.PROGRAM" name="ID"> a check: a
// <failure type="KIND" message="TITLE"> with the same words, or <skipped>.
std::string write_junit(const std::vector<Submission> &checked, const Words &w);

}  // namespace check
