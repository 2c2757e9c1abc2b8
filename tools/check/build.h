// Building a student's source with the machine's compiler, inside the
// sandbox: a hostile source (an #include of /dev/zero, a compile without
// end) meets its limits there, and the build check says which stopped it.
#pragma once

#include "report.h"
#include "request.h"

#include <string>

namespace check {

// The compiler's command line for `files` (names in the build folder),
// writing `program`: c++ when any file is C++, else cc; -Wall -Wextra -g.
std::vector<std::string> compile_command(const std::vector<std::string> &files, const std::string &program);

// The command as a shell would take it, each word quoted where needed.
std::string shown(const std::vector<std::string> &argv);

// Copies `t`'s sources (and the headers beside them) into DIR/build and
// compiles them there in the sandbox whose init is `init`, stopped after
// `seconds`, or takes the executable `t` names; says which in `executable`. The build check's
// result: its actual fact holds the command and, on failure, the
// compiler's first lines and the limits that stopped it. Throws
// std::runtime_error where the sandbox cannot be made.
Result build(const Target &t, const std::string &dir, const std::string &init, unsigned seconds,
             std::string &executable);

}  // namespace check
