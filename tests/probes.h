// Probes into a running program, from the outside: where it is blocked,
// what it holds pending, and signals sent as fast as it takes them.
#pragma once

#include "runner.h"

#include <functional>

namespace probes {

// A slow reader, on pipes: fills the program's stdout pipe to the brim
// (with '.' bytes, through a descriptor of the test's own, returned for the
// test to close) so that its next write blocks; stuck_writing waits until
// the program is blocked writing to a pipe.
int fill_output(const runner::Program &p);
bool stuck_writing(const runner::Program &p, double timeout);

// Whether `sig`, once sent, stays pending for `seconds`: the program holds
// it rather than taking it.
bool holds(const runner::Program &p, int sig, double seconds);

// Sends `sig` as fast as the program takes it for `seconds`, reading output
// meanwhile unless told not to; `midway` runs once half way. storm_until
// stops early, once `done` holds. Both return how many signals were sent.
int storm(runner::Program &p, int sig, double seconds, const std::function<void()> &midway = {}, bool reading = true);
int storm_until(runner::Program &p, int sig, double limit, const std::function<bool()> &done, bool reading = true);

}  // namespace probes
