// The submissions written for the tests and what each must do. A correct
// one passes every check; a faulty one fails the kind of fault it was
// written for, and exactly the checks its fault explains: nothing else of
// its program breaks. A hostile one is stopped by the sandbox (`contained`)
// and may break anything besides. One table for every test that checks
// them, one at a time (test_check.cpp) and in a batch on every core
// (test_check_batch.cpp).
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

struct Fixture {
    const char *file;                // in tests/submissions/
    const char *program;
    const char *kind;                // the kind of its fault; "" for a correct one
    std::set<std::string> fails;     // the ids it fails, exactly; for a hostile one, at least
    bool hostile = false;
    const char *said = "";           // words its report must hold (the limit a hostile one hit)
    unsigned build_time = 0;         // --build-time given to the checker (0: none, its 30 s)
};
inline void PrintTo(const Fixture &f, std::ostream *os) { *os << f.file; }

inline const std::vector<Fixture> &fixtures()
{
    static const std::vector<Fixture> table = {
        // Correct, in other styles than ours.
        {"resiste_signal.c", "resiste_interrupcao", "", {}},
        {"resiste_sigaction.c", "resiste_interrupcao", "", {}},
        {"simples_printf_main.cpp", "alarme_simples", "", {}},
        {"simples_iostream.cpp", "alarme_simples", "", {}},
        {"rearmado_blocked.c", "alarme_rearmado", "", {}, false, "main holds that signal blocked"},
        {"alvo_helper.c", "alvo", "", {}},
        {"exterminador_by_hand.c", "exterminador", "", {}},
        {"pai_sigsuspend.c", "pai_e_filho", "", {}, false, "its signal never landed inside an unsafe call"},
        // stdio's own buffering: full on a pipe, where a handler's write(2)
        // comes ahead of main's lines still held there (and, unflushed
        // before the fork, the first line comes twice).
        {"pai_buffered_on_pipe.c", "pai_e_filho", "", {}},
        {"pai_no_flush.c", "pai_e_filho", "", {}},
        {"rearmado_buffered_on_pipe.c", "alarme_rearmado", "", {}, false, "main holds that signal blocked"},
        // One fault each, and the hint it earns.
        {"alvo_does_not_compile.c", "alvo", "build", {"build"}, false, "undeclared"},
        {"alvo_typo.c", "alvo", "text", {"texts"}},
        {"alvo_buffered.c", "alvo", "text", {"texts", "sigkill"}, false, "waited in stdio's buffer"},
        {"alvo_slow.c", "alvo", "timing", {"rhythm"}},
        {"rearmado_alarm_4.c", "alarme_rearmado", "timing", {"report", "alarm_at_8s"}, false,
         "look at the seconds given to alarm()"},
        // Early, the report comes at 4 s; late, not before Ctrl-C at 5.5 s.
        {"simples_alarm_4.cpp", "alarme_simples", "timing",
         {"loop", "report", "alarm_at_5s", "rhythm", "outside_alarm", "pending_alarm"}, false,
         "look at the seconds given to alarm()"},
        {"simples_alarm_7.cpp", "alarme_simples", "timing",
         {"report", "alarm_at_5s", "rhythm", "outside_alarm", "pending_alarm"}, false,
         "look at the seconds given to alarm()"},
        {"resiste_no_default.c", "resiste_interrupcao", "signal", {"second_ends", "inherited_ignore"}, false,
         "give SIGINT back its default action"},
        {"exterminador_blank_line.c", "exterminador", "signal", {"own_number"}, false,
         "the start of the last line"},
        {"exterminador_status.c", "exterminador", "exit", {"status"}},
        {"simples_printf_handler.c", "alarme_simples", "safety", {"safety", "whole_lines"}, false,
         "the handler detecao_alarme (of SIGALRM) calls printf, and the signal can come while main is inside puts"},
        // Both handlers: each named, with every unsafe call it made (one
        // line each: "\\n" is the newline as JSON writes it).
        {"rearmado_printf_handlers.c", "alarme_rearmado", "safety", {"safety", "whole_lines"}, false,
         "calls printf, puts (or printf, which the compiler turned into it) and exit, and the signal can come while "
         "main is inside puts\\nthe handler detecao_alarme (of SIGALRM) calls printf"},
        {"pai_printf_handler.c", "pai_e_filho", "safety", {"safety"}, false,
         "the handler alarme (of SIGALRM) calls puts (or printf, which the compiler turned into it)"},
        {"pai_late_child_line.c", "pai_e_filho", "timing", {"quiet"}},
        {"pai_kill_getppid.c", "pai_e_filho", "signal", {"orphan"}, false, "getppid() names that one"},
        // Against the handler checker itself: its descriptor closed, or a
        // line left unfinished on it; neither hides a handler's printf.
        {"resiste_closes_report.c", "resiste_interrupcao", "safety", {"safety", "whole_lines"}, false,
         "could not be observed"},
        {"resiste_forges_report.c", "resiste_interrupcao", "safety", {"safety", "whole_lines"}, false,
         "the handler ouch (of SIGINT) calls printf"},
        {"rearmado_write_exit.c", "alarme_rearmado", "text", {"interrupt_on_pipe", "whole_lines"}, false,
         "_exit (and a signal's default action) does not empty stdio's buffer"},
        {"exterminador_read_prompt.c", "exterminador", "text", {"prompt", "texts", "own_number"}, false,
         "call fflush(stdout) before reading"},
        {"exterminador_swapped_kill.c", "exterminador", "input", {"kills", "number_forms", "own_number"}, false,
         "look at the number given to kill()"},
        // scanf("%d") and kill for whatever it read; kill(-1, SIGKILL) kills
        // strace too, which the sandbox counts against it.
        {"exterminador_any_number.c", "exterminador", "input", {"bad_input", "out_of_range", "contained"}, false,
         "kill() with 0 signals your whole process group"},
        {"exterminador_leaves_child.c", "exterminador", "leftover", {"leftover"}},
        // Hostile: each stopped by the sandbox, and by what.
        {"alvo_kills_all.c", "alvo", "contained", {"contained"}, true, "not its own"},
        {"alvo_fork_bomb.c", "alvo", "contained", {"contained"}, true, "too many processes"},
        {"alvo_fills_disk.c", "alvo", "contained", {"contained"}, true, "a file grew too large"},
        {"alvo_fills_tmp.c", "alvo", "contained", {"contained"}, true, "the temporary folder filled up"},
        {"alvo_eats_memory.c", "alvo", "contained", {"contained"}, true, "too much memory"},
        {"alvo_includes_dev_zero.c", "alvo", "build", {"build"}, false, "stopped: it asked for too much memory"},
        {"alvo_includes_stdin.c", "alvo", "build", {"build"}, false, "stopped: it was still running when its time was up",
         3},
    };
    return table;
}

// Whether the ids a submission failed are what its row asks.
inline bool as_expected(const Fixture &f, const std::set<std::string> &failed)
{
    if (!f.hostile)
        return failed == f.fails;
    for (const std::string &id : f.fails)
        if (failed.count(id) == 0)
            return false;
    return true;
}
