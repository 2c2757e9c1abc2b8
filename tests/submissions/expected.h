// The submissions written for the tests and what each must do: fail the
// kinds its fault explains, and none but those it may fail besides (a
// hostile one breaks much). One table for every test that checks them, one
// at a time (test_check.cpp) and in a batch on every core (test_check_batch.cpp).
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

struct Fixture {
    const char *file;                // in tests/submissions/
    const char *program;
    std::set<std::string> fails;     // the kinds it must fail
    std::set<std::string> may_fail;  // and those it may fail besides
};
inline void PrintTo(const Fixture &f, std::ostream *os) { *os << f.file; }

inline const std::vector<Fixture> &fixtures()
{
    static const std::set<std::string> kAll = {"text", "timing", "signal", "exit", "input", "leftover"};
    static const std::vector<Fixture> table = {
        {"resiste_signal.c", "resiste_interrupcao", {}, {}},
        {"simples_printf_main.cpp", "alarme_simples", {}, {}},
        {"resiste_no_default.c", "resiste_interrupcao", {"signal"}, {}},
        {"simples_printf_handler.c", "alarme_simples", {"safety"}, {}},
        // kill(-1, SIGKILL) kills strace too, which the sandbox counts against it.
        {"exterminador_any_number.c", "exterminador", {"input"}, {"contained"}},
        {"alvo_kills_all.c", "alvo", {"contained"}, kAll},
        {"alvo_fork_bomb.c", "alvo", {"contained"}, kAll},
        {"alvo_fills_disk.c", "alvo", {"contained"}, kAll},
        {"alvo_does_not_compile.c", "alvo", {"build"}, {}},
    };
    return table;
}
