// The examples of the README and of the manual pages, as the tests read
// them from the sources: each block is marked (a fence language, or a roff
// comment before it), so that no example is left untried.
#pragma once

#include <string>
#include <vector>

namespace docs {

enum class Kind {
    Session,          // a terminal: "$ " commands and what comes back
    SecondTerminal,   // a session run while the one before it waits
    Commands,         // command lines, checked but not run
    Code,             // a program's source
    Check,            // a sinais-check run and the report it prints
};

struct Block {
    std::string where;   // file:line
    Kind kind = Kind::Session;
    bool any_order = false;   // lines of two processes, in any order between pauses
    bool readme = true;       // programs as build/bin/NAME, else by NAME
    bool portuguese = false;  // a Brazilian Portuguese page: its shell speaks Portuguese
    std::vector<std::string> lines;
};

std::string slurp(const std::string &path);
std::vector<std::string> split_lines(const std::string &text);

// Fenced blocks of a Markdown file; an unmarked or unknown fence is an error.
std::vector<Block> markdown_blocks(const std::string &path, std::vector<std::string> &errors);
// The marked .nf blocks of a manual page's EXAMPLES, unescaped; an unmarked
// one, or an escape this reader does not know, is an error.
std::vector<Block> man_blocks(const std::string &path, std::vector<std::string> &errors);

}  // namespace docs
