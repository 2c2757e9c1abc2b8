// The writers: a report as text for a student, and as JSON for a program.
// They read the model and the words only.
#pragma once

#include "report.h"
#include "words.h"

#include <string>
#include <vector>

namespace check {

// The JSON shape, stable (see sinais-check(1), JSON OUTPUT):
//   {"program": "alvo", "files": ["alvo/sinal.c"], "language": "pt",
//    "build_command": "cc -Wall -Wextra -g -o ... alvo/sinal.c" or null,
//    "passed": false, "passed_count": 5, "failed_count": 1,
//    "checks": [{"id": "texts", "kind": "text", "passed": false,
//                "title": "...", "expected": "..." or null,
//                "actual": "..." or null, "hint": "..." or null,
//                "note": "..." or null}, ...]}
// expected, actual, hint and note are the report's own words, in its
// language, texts with blanks as "·" and newlines as "↵". For `all`, a
// list of those objects, one a program found.
std::string write_json(const Submission &s, const Words &w);
std::string write_json(const std::vector<Submission> &all, const Words &w);

// The report a student reads: each check with ok or FAILED, and for a
// failure what was expected, what came and the hint.
std::string write_text(const Submission &s, const Words &w);

// The command that built it, when it was built: from the build check.
std::string build_command(const Submission &s);

}  // namespace check
