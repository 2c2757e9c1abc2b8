// live: the user's own terminal while a program runs live on it. Takes the
// user's keys; gives the run's input as timed actions, the terminal put
// back as it was, and what was typed written as a scenario that replays it.
#pragma once

#include "request.h"
#include "run.h"

#include <termios.h>

#include <optional>
#include <string>
#include <vector>

namespace timeline {

// The user's terminal in raw mode (every key to the program at once, no
// signal from it to the tool) for as long as this lives; as it was after.
class RawTerminal {
public:
    explicit RawTerminal(int fd);
    ~RawTerminal() { restore(); }
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;
    void restore();

private:
    int fd_;
    std::optional<termios> saved_;
};

// The keys as the terminal's line discipline will read them: Ctrl-C,
// Ctrl-\ and Ctrl-Z as those keys, a line as typed text at its Enter, with
// its erasures applied.
class Keys {
public:
    std::optional<Timed> key(char c, double at);

private:
    std::string line_;
};

// A scenario that runs the same program and types the same, at the same
// times; `end`: the run's end where it was cut, in seconds.
std::string scenario_of(const Request &r, const std::vector<Done> &done, double origin, std::optional<double> end);

}  // namespace timeline
