// The words of the graders' formats and of a batch's pages, in English and
// Brazilian Portuguese side by side (labels.cpp), beside those of words.h.
#pragma once

#include "words.h"

#include <string>
#include <vector>

namespace check {

enum class Label {
    not_run,           // a check that did not run: its program did not build
    not_found,         // a program asked about that was not there
    checks_passed,     // "%1 of %2 checks passed"
    summary_title,     // the summary page's title
    student,           // its first column's heading
    summary_counts,    // "%1 students, %2 programs checked: %3 passed every check"
    missing_cell,      // a program a student's folder does not hold
    error_cell,        // a submission the checker could not check
    failed_ids,        // before the ids of the checks that failed
    report_title,      // a submission's page: "%1: %2" (student, program)
    back,              // its link back to the summary
    checker_failed,    // the checker's own words when it could not check
    timed_out,         // "the checker was still at it after %1 s, and was stopped"
    two_sources,       // "%1/ holds %2 and %3, keep only the one to check"
    misnamed,          // "%1/ holds %2, not sinal.c or sinal.cpp"
    misplaced,         // "%1 is not %2/sinal.c"
    any_program,       // the %2 of misplaced for a file of no program's
    and_more,          // "and %1 more", after the names listed
    unreadable,        // "%1: cannot be read (%2)"
    notes_title,       // the summary's list of what is in no program's place
};

std::string label(Lang lang, Label l);

// `pattern` with %1, %2 and %3 replaced by the words given.
std::string filled(const std::string &pattern, const std::vector<std::string> &words);

}  // namespace check
