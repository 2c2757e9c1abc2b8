/*
 * Keeps the fixed wording in two languages and fills in its numbered places. A text from label
 * still holds its %1, %2 and %3; filled then puts the words in, picking them by number and not by
 * position, so a translation may order them differently.
 */
#include "labels.h"

#include <stdexcept>

namespace check {

namespace {

struct Row {
    Label label;
    const char *en;
    const char *pt;
};

// Both texts of a row should use the same numbers, since one list of words serves either language.
// A new Label needs a row here: the compiler does not notice a lack, and label throws when asked
// for it.
const Row kRows[] = {
    {Label::not_run, "not run: the program did not build", "não executada: o programa não compilou"},
    {Label::not_found, "not found: no such program in the submission", "não encontrado: a entrega não tem este programa"},
    {Label::checks_passed, "%1 of %2 checks passed", "%1 de %2 verificações passaram"},
    {Label::summary_title, "sinais-check: summary", "sinais-check: resumo"},
    {Label::student, "student", "aluno"},
    {Label::summary_counts, "%1 students, %2 programs checked: %3 passed every check",
     "%1 alunos, %2 programas verificados: %3 passaram em todas as verificações"},
    {Label::missing_cell, "not submitted", "não entregue"},
    {Label::error_cell, "not checked", "não verificado"},
    {Label::failed_ids, "failed:", "falhou:"},
    {Label::report_title, "%1: %2", "%1: %2"},
    {Label::back, "back to the summary", "voltar ao resumo"},
    {Label::checker_failed, "The checker could not check this submission:", "O verificador não conseguiu verificar esta entrega:"},
    {Label::timed_out, "the checker was still at it after %1 s, and was stopped",
     "o verificador ainda trabalhava depois de %1 s, e foi parado"},
    {Label::two_sources, "%1/ holds %2 and %3, keep only the one to check",
     "%1/ tem %2 e %3: deixe só o que deve ser verificado"},
    {Label::misnamed, "%1/ holds %2, not sinal.c or sinal.cpp", "%1/ tem %2, não sinal.c nem sinal.cpp"},
    {Label::misplaced, "%1 is not %2/sinal.c", "%1 não é %2/sinal.c"},
    {Label::any_program, "PROGRAM", "PROGRAMA"},
    {Label::and_more, "and %1 more", "e mais %1"},
    {Label::unreadable, "%1: cannot be read (%2)", "%1: não pôde ser lido (%2)"},
    {Label::notes_title, "In no program's place (a program is STUDENT/PROGRAM/sinal.c or .cpp)",
     "Fora do lugar de um programa (um programa fica em ALUNO/PROGRAMA/sinal.c ou .cpp)"},
};

}  // namespace

std::string label(Lang lang, Label l)
{
    // Rows are found by label, so their order is free; of two rows with one label, the first wins.
    for (const Row &r : kRows)
        if (r.label == l)
            return lang == Lang::pt ? r.pt : r.en;
    throw std::logic_error("a label with no words");
}

// One pass over the pattern: a word given may hold "%2" itself.
std::string filled(const std::string &pattern, const std::vector<std::string> &words)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // For "%2", '2' - '1' gives 1, the second word. "%0" gives -1, which wraps to a huge
        // size_t, and a '%' at the very end gets words.size(); both fail the test below and stay
        // as written, as does "%3" when only two words are given. One digit is read: "%12" is the
        // first word and then a "2".
        const size_t n = i + 1 < pattern.size() ? static_cast<size_t>(pattern[i + 1] - '1') : words.size();
        if (pattern[i] == '%' && n < words.size()) {
            out += words[n];
            // Steps over the digit; the loop's own step takes the '%'.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace check
