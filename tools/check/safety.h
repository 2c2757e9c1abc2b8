// The safety check: what the handler checker saw in the watched runs,
// judged by POSIX's own rule. A handler that calls a function that is not
// async-signal-safe fails only where its signal could land inside an
// unsafe call (of main's, or of another handler's): there the behaviour is
// undefined. Elsewhere it passes, with a note.
#pragma once

#include "report.h"
#include "scenario.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace check {

// What the handler checker reported, from its lines (see handler_check.cpp).
struct Watched {
    struct Unsafe {
        int signal = 0;
        std::string function;
        unsigned long handler = 0;   // the handler's address, and its file's base
        unsigned long base = 0;
    };
    bool loaded = false;                         // in some run
    std::vector<Unsafe> unsafe;                  // in the order they came
    std::map<int, std::string> interruptible;    // signal -> the first unsafe call it could land in
    std::vector<int> delivered;                  // signals raised in the middle of main's text
};
Watched watched(const std::string &reports);

// A watched run whose signal was delivered in the middle of main's text:
// its lines are `delivered` (the report whole, before or after main's line,
// and in `ends` where that is given) or, where none was delivered (main
// printed nothing through stdio), `plain`.
Result whole_lines(Check c, const Ran &r, const std::vector<std::string> &delivered,
                   const std::vector<std::string> &plain, const std::optional<runner::End> &ends = std::nullopt);

// `symbols`: the program's functions as linked (its ELF file), to name a handler.
Result safety(Check c, const std::vector<Ran> &runs, const std::map<unsigned long, std::string> &symbols);

}  // namespace check
