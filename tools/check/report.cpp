// The checks' table: each check's program, id and kind, in report order.
#include "report.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace check {

namespace {

// Ties a check to its program, id and kind in one constant table and answers lookups from it. The
// single-check lookups go through row, which scans the table, while checks_of groups the same rows
// by program once and hands out the lists. Program and kind names come from switches instead, and
// program_named searches those names to turn text back into a Program. Row order is data too: it
// becomes the order of the lists. The tables do not change once built, so callers may keep the
// pointers and references they get.
struct Row {
    Check check;
    Program program;
    const char *id;
    Kind kind;
};

using P = Program;
using K = Kind;

// One row a check; a program's rows in the order its report lists them.
const Row kRows[] = {
    {Check::resiste_build, P::resiste_interrupcao, "build", K::build},
    {Check::resiste_narration, P::resiste_interrupcao, "narration", K::text},
    {Check::resiste_rhythm, P::resiste_interrupcao, "rhythm", K::timing},
    {Check::resiste_report, P::resiste_interrupcao, "report", K::text},
    {Check::resiste_report_at_once, P::resiste_interrupcao, "report_at_once", K::timing},
    {Check::resiste_survives_first, P::resiste_interrupcao, "survives_first", K::signal},
    {Check::resiste_second_ends, P::resiste_interrupcao, "second_ends", K::signal},
    {Check::resiste_inherited_ignore, P::resiste_interrupcao, "inherited_ignore", K::signal},
    {Check::resiste_whole_lines, P::resiste_interrupcao, "whole_lines", K::text},
    {Check::resiste_safety, P::resiste_interrupcao, "safety", K::safety},
    {Check::resiste_contained, P::resiste_interrupcao, "contained", K::contained},
    {Check::resiste_leftover, P::resiste_interrupcao, "leftover", K::leftover},

    {Check::simples_build, P::alarme_simples, "build", K::build},
    {Check::simples_header, P::alarme_simples, "header", K::text},
    {Check::simples_loop, P::alarme_simples, "loop", K::text},
    {Check::simples_report, P::alarme_simples, "report", K::text},
    {Check::simples_alarm_at_5, P::alarme_simples, "alarm_at_5s", K::timing},
    {Check::simples_rhythm, P::alarme_simples, "rhythm", K::timing},
    {Check::simples_outside_alarm, P::alarme_simples, "outside_alarm", K::signal},
    {Check::simples_pending_alarm, P::alarme_simples, "pending_alarm", K::text},
    {Check::simples_ctrl_c, P::alarme_simples, "ctrl_c", K::signal},
    {Check::simples_whole_lines, P::alarme_simples, "whole_lines", K::text},
    {Check::simples_safety, P::alarme_simples, "safety", K::safety},
    {Check::simples_contained, P::alarme_simples, "contained", K::contained},
    {Check::simples_leftover, P::alarme_simples, "leftover", K::leftover},

    {Check::rearmado_build, P::alarme_rearmado, "build", K::build},
    {Check::rearmado_header, P::alarme_rearmado, "header", K::text},
    {Check::rearmado_rearm, P::alarme_rearmado, "rearm", K::text},
    {Check::rearmado_rearm_at_3, P::alarme_rearmado, "rearm_at_3s", K::timing},
    {Check::rearmado_report, P::alarme_rearmado, "report", K::text},
    {Check::rearmado_alarm_at_8, P::alarme_rearmado, "alarm_at_8s", K::timing},
    {Check::rearmado_interrupt, P::alarme_rearmado, "interrupt", K::text},
    {Check::rearmado_interrupt_status, P::alarme_rearmado, "interrupt_status", K::exit},
    {Check::rearmado_interrupt_in_wait, P::alarme_rearmado, "interrupt_in_wait", K::signal},
    {Check::rearmado_outside_alarm_in_wait, P::alarme_rearmado, "outside_alarm_in_wait", K::signal},
    {Check::rearmado_pending_alarm, P::alarme_rearmado, "pending_alarm", K::text},
    {Check::rearmado_interrupt_on_pipe, P::alarme_rearmado, "interrupt_on_pipe", K::text},
    {Check::rearmado_whole_lines, P::alarme_rearmado, "whole_lines", K::text},
    {Check::rearmado_safety, P::alarme_rearmado, "safety", K::safety},
    {Check::rearmado_contained, P::alarme_rearmado, "contained", K::contained},
    {Check::rearmado_leftover, P::alarme_rearmado, "leftover", K::leftover},

    {Check::alvo_build, P::alvo, "build", K::build},
    {Check::alvo_texts, P::alvo, "texts", K::text},
    {Check::alvo_rhythm, P::alvo, "rhythm", K::timing},
    {Check::alvo_sigkill, P::alvo, "sigkill", K::signal},
    {Check::alvo_ctrl_c, P::alvo, "ctrl_c", K::signal},
    {Check::alvo_contained, P::alvo, "contained", K::contained},
    {Check::alvo_leftover, P::alvo, "leftover", K::leftover},

    {Check::exterminador_build, P::exterminador, "build", K::build},
    {Check::exterminador_prompt, P::exterminador, "prompt", K::text},
    {Check::exterminador_kills, P::exterminador, "kills", K::input},
    {Check::exterminador_texts, P::exterminador, "texts", K::text},
    {Check::exterminador_status, P::exterminador, "status", K::exit},
    {Check::exterminador_number_forms, P::exterminador, "number_forms", K::input},
    {Check::exterminador_bad_input, P::exterminador, "bad_input", K::input},
    {Check::exterminador_out_of_range, P::exterminador, "out_of_range", K::input},
    {Check::exterminador_own_number, P::exterminador, "own_number", K::signal},
    {Check::exterminador_ctrl_c, P::exterminador, "ctrl_c", K::signal},
    {Check::exterminador_texts_on_pipe, P::exterminador, "texts_on_pipe", K::text},
    {Check::exterminador_contained, P::exterminador, "contained", K::contained},
    {Check::exterminador_leftover, P::exterminador, "leftover", K::leftover},

    {Check::pai_build, P::pai_e_filho, "build", K::build},
    {Check::pai_lines, P::pai_e_filho, "lines", K::text},
    {Check::pai_wakes_at_5, P::pai_e_filho, "wakes_at_5s", K::timing},
    {Check::pai_quiet, P::pai_e_filho, "quiet", K::timing},
    {Check::pai_exits, P::pai_e_filho, "exits", K::exit},
    {Check::pai_ctrl_c, P::pai_e_filho, "ctrl_c", K::signal},
    {Check::pai_outside_alarm, P::pai_e_filho, "outside_alarm", K::signal},
    {Check::pai_orphan, P::pai_e_filho, "orphan", K::signal},
    {Check::pai_lines_on_pipe, P::pai_e_filho, "lines_on_pipe", K::text},
    {Check::pai_safety, P::pai_e_filho, "safety", K::safety},
    {Check::pai_contained, P::pai_e_filho, "contained", K::contained},
    {Check::pai_leftover, P::pai_e_filho, "leftover", K::leftover},
};

// Finds a check by comparing values, not by using the enumerator as an index. The enum lists later
// additions at its end while the table keeps them beside their program, so the two orders differ:
// resiste_whole_lines is the ninth row but comes after pai_leftover in the enum.
const Row &row(Check c)
{
    for (const Row &r : kRows)
        if (r.check == c)
            return r;
    // An enumerator added to Check without a row still compiles and ends here at run time, through
    // id, kind or program_of. Add the row together with the enumerator.
    throw std::logic_error("a check with no row");
}

}  // namespace

// These strings are also input: program_named matches the command line against them, and
// sources_in uses them as folder names. Changing one changes what users must type and how their
// folders must be called.
const char *name(Program p)
{
    switch (p) {
    case Program::resiste_interrupcao: return "resiste_interrupcao";
    case Program::alarme_simples: return "alarme_simples";
    case Program::alarme_rearmado: return "alarme_rearmado";
    case Program::alvo: return "alvo";
    case Program::exterminador: return "exterminador";
    case Program::pai_e_filho: return "pai_e_filho";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // that warns about unhandled enumerators can point out a missing case.
    return "?";
}

// Accepts an exact, case-sensitive match with one of the names: "alvo" gives Program::alvo, while
// "Alvo" and the empty string give nullopt. Because it walks all_programs, a program left out of
// that list cannot be named by a user, even if name knows it.
std::optional<Program> program_named(const std::string &text)
{
    for (Program p : all_programs())
        if (text == name(p))
            return p;
    return std::nullopt;
}

const std::vector<Program> &all_programs()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid. targets_in walks this list, so its order is also the order of the targets found in a
    // folder.
    static const std::vector<Program> all = {Program::resiste_interrupcao, Program::alarme_simples,
                                             Program::alarme_rearmado, Program::alvo, Program::exterminador,
                                             Program::pai_e_filho};
    return all;
}

const char *name(Kind k)
{
    switch (k) {
    case Kind::build: return "build";
    case Kind::text: return "text";
    case Kind::timing: return "timing";
    case Kind::signal: return "signal";
    case Kind::exit: return "exit";
    case Kind::safety: return "safety";
    case Kind::input: return "input";
    case Kind::leftover: return "leftover";
    case Kind::contained: return "contained";
    }
    return "?";
}

// The pointer is to a string literal in the table, so it needs no freeing. The id is the table's
// text, not the enumerator's name: simples_alarm_at_5 gives "alarm_at_5s". It needs the program
// beside it to be unambiguous, as "build" occurs under each program.
const char *id(Check c) { return row(c).id; }
Kind kind(Check c) { return row(c).kind; }
Program program_of(Check c) { return row(c).program; }

const std::vector<Check> &checks_of(Program p)
{
    // The lambda runs once, on the first call, and later calls reuse the map. push_back keeps the
    // table's order inside each program, so alvo's list runs build, texts, rhythm, sigkill,
    // ctrl_c, contained, leftover. Rows of one program need not be adjacent for this to work.
    static const std::map<Program, std::vector<Check>> by_program = [] {
        std::map<Program, std::vector<Check>> m;
        for (const Row &r : kRows)
            m[r.program].push_back(r.check);
        return m;
    }();
    // at throws std::out_of_range for a program with no rows. The map is const, so operator[],
    // which would insert an empty list, is not available.
    return by_program.at(p);
}

// Only the passed flags count; a note on a passed result does not change the answer. With no
// results at all, all_of gives true, so a caller that needs proof that checks ran must look at
// results itself.
bool Submission::passed() const
{
    return std::all_of(results.begin(), results.end(), [](const Result &r) { return r.passed; });
}

}  // namespace check
