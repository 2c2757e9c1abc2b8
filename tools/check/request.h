// The command line, into one Request; every word from outside is checked
// here. Bad usage or input throws BadUsage (exit status 2).
#pragma once

#include "report.h"
#include "words.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace check {

struct BadUsage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One program and its files: a source (.c, .cc, .cpp, .cxx; several allowed)
// or one executable.
struct Target {
    Program program;
    std::vector<std::string> files;
};

struct Request {
    bool help = false;
    bool version = false;
    Lang lang = Lang::en;
    std::optional<std::string> json;   // "-": standard output
    bool all = false;                  // `all DIR`: every program found in DIR
    std::vector<Target> targets;       // what to check, in the course's order
};

Request parse_command_line(const std::vector<std::string> &args);
std::string usage();

// The programs DIR holds, laid out as PROGRAM/sinal.c (or .cpp): in the
// course's order; BadUsage when it holds none.
std::vector<Target> targets_in(const std::string &dir);

bool is_source(const std::string &file);

}  // namespace check
