// Signals by name and number, in the two notations a run meets: strace's
// (SIGRT_2, RTMIN for the kernel's first real-time signal, 32) and a C
// program's or kill(1)'s (SIGRTMIN+1, 2, USR1); and what each does by
// default. The request, the trace reader, the model and the words all
// name signals through here.
#pragma once

#include "model.h"

#include <string>
#include <string_view>
#include <vector>

namespace timeline {

// strace's notation: SIGINT, INT, 2, SIGRT_2, RTMIN (32); 0 when unknown.
int signal_number(std::string_view name);
// As a program or a user writes it: SIGINT, INT, 2, SIGRTMIN+1, RTMAX-2; 0 when unknown.
int user_signal(const std::string &text);
// As a C program names it: SIGINT, SIGRTMIN+3, SIGRTMAX; SIG33 for one it has no name for.
const std::string &signal_name(int sig);
// What the kernel does with it under SIG_DFL.
Effect default_effect(int sig);
// SIGKILL and SIGSTOP: no handler, no mask, no SIG_IGN holds them.
bool unstoppable(int sig);
// The two real-time signals below SIGRTMIN that the C library keeps for
// itself (threads, cancellation): not the program's own.
bool library_signal(int sig);
// Every standard signal, 1 to 31: what a set given as its complement holds.
const std::vector<int> &standard_signals();

}  // namespace timeline
