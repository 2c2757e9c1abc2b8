// What the handler checker (handler_check.cpp) and sinais-check agree on,
// beyond its report lines.
#pragma once

namespace handler_check {

// With HANDLER_CHECK_STRICT in the environment, the checker ends the program
// with this status once it finds the descriptor it reports on closed or
// replaced by the program: its handlers' calls can no longer be seen, and a
// silence must not pass for a clean report.
constexpr int kLostStatus = 120;

}  // namespace handler_check
