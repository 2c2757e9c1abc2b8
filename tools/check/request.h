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

// A compile's wall-clock limit by default, and at most (well within what a
// batch gives one submission).
constexpr unsigned kBuildSeconds = 30;
constexpr unsigned kMaxBuildSeconds = 240;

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
    std::optional<std::string> gradescope;   // Gradescope's results.json ("-": standard output)
    std::optional<std::string> junit;        // JUnit XML ("-": standard output)
    std::optional<std::string> batch;        // --batch DIR: one folder per student
    std::optional<std::string> out;          // where a batch writes (default: DIR.check beside DIR)
    unsigned jobs = 0;                       // -j N: submissions at once; 0: one per core
    unsigned build_seconds = kBuildSeconds;  // --build-time: the compile's wall-clock limit
    bool all = false;                  // `all DIR`: every program found in DIR
    std::vector<Target> targets;       // what to check, in the course's order
};

Request parse_command_line(const std::vector<std::string> &args);
// --help, in the words of `lang`.
std::string usage(Lang lang);

// The programs DIR holds, laid out as PROGRAM/sinal.c (or .cpp): in the
// course's order; BadUsage when it holds none.
std::vector<Target> targets_in(const std::string &dir);

// DIR/PROGRAM/sinal.c, sinal.cpp and sinal.cc, those that are there: one is
// a program to check, two or more a folder to mend.
std::vector<std::string> sources_in(const std::string &dir, Program p);

bool is_source(const std::string &file);

}  // namespace check
