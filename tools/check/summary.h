// A batch's results, typed, and what is written of them: summary.csv,
// summary.html, and a page for each submission's report. A student's name
// is the name of their folder, untrusted like everything in it: it is data
// in every file written (CSV quoted and kept from spreadsheet formulas,
// HTML escaped, links percent-encoded).
#pragma once

#include "report.h"
#include "words.h"

#include <string>
#include <vector>

namespace check {

// One program of one student's.
struct Cell {
    enum class State { checked, missing, error } state = State::missing;
    Submission submission;   // checked: its checks and their verdicts
    std::string error;       // error: why it could not be checked
};

struct Student {
    std::string name;                 // the folder's name, byte for byte
    std::vector<Cell> cells;          // one a program, in the order of all_programs()
    std::vector<std::string> notes;   // what the folder holds in no program's place
};

// Where a submission's files are, relative to the batch's output folder:
// "submissions/NAME/alvo" + extension (".txt", ".html", ".json").
std::string submission_path(const std::string &student, Program p, const std::string &extension);

// student,program,result,passed,failed,failed_checks,reason,notes: one
// line a program of each student; result is passed, failed, missing or
// error, failed_checks the ids of the checks that failed, blank-separated,
// reason why an error could not be checked (its first line), and notes the
// student's, "; "-separated, on each of the student's lines. Columns are
// only ever added at the end.
std::string write_csv(const std::vector<Student> &students);

// One row a student, one column a program; each cell links to that
// submission's page, an error's with its reason; the students' notes
// under the table. Self-contained: no script, nothing loaded.
std::string write_summary_page(const std::vector<Student> &students, const Words &w);

// A submission's report (as the text report says it) on a page of its own.
std::string write_report_page(const std::string &student, Program p, const std::string &report, const Words &w);

}  // namespace check
