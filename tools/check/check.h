// One submission, checked: built, its scenarios run side by side in the
// sandbox, its runs judged.
#pragma once

#include "report.h"
#include "request.h"

#include <string>

namespace check {

// Where the checker's own pieces are: next to it in a build (bin/), or in
// libexec/sinais/ once installed.
struct Pieces {
    std::string init;            // runner-init
    std::string handler_check;   // the library that sees a handler's calls
};
Pieces find_pieces();

// Throws std::runtime_error when the sandbox cannot be made: no
// submission ever runs outside it.
// `build_seconds`: the compile's wall-clock limit.
Submission check_submission(const Target &t, const Pieces &pieces, unsigned build_seconds);

}  // namespace check
