// Building a student's source with the machine's compiler.
#pragma once

#include "report.h"
#include "request.h"

#include <string>

namespace check {

// The compiler's command line for `t`'s sources, writing `executable`:
// c++ when any file is C++, else cc; -Wall -Wextra -g.
std::vector<std::string> compile_command(const Target &t, const std::string &executable);

// The command as a shell would take it, each word quoted where needed.
std::string shown(const std::vector<std::string> &argv);

// Compiles `t` into DIR/PROGRAM, or takes the executable it names, and
// says which in `executable`: the build check's result (its actual fact
// holds the command and, on failure, the compiler's first lines).
Result build(const Target &t, const std::string &dir, std::string &executable);

}  // namespace check
