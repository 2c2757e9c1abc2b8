// The legend's rows and the picture's words, en and pt side by side.
#include "legend.h"

#include <stdexcept>

namespace timeline {

namespace {

// Holds two constant tables and answers lookups in them by scanning for a key, throwing when no
// row has it. The order here is the legend's own and differs from the enum's: handler_mask stands
// beside disp_handler although its enumerator comes much later, so a Mark must not be used as an
// index. Marks that share a colour are mostly told apart by pattern: wait_interrupted and
// wait_restarted are both #f5b041, one solid and one hatched. A new Mark needs its row here, or
// legend_row throws for it. Only the handler_mask row carries a %1, which meaning() fills in.
const std::vector<LegendRow> kRows = {
    {Mark::write, Shape::tick, "#2c3e50", Pattern::solid,
     "output: a write to the terminal; its number leads to the text, listed above",
     "saída: um write no terminal; o número remete ao texto, listado acima"},
    {Mark::wait_returned, Shape::box, "#aed6f1", Pattern::solid,
     "waits: a wait that returned (it slept its full time, or got what it waited for)",
     "esperas: uma espera que retornou (dormiu o tempo todo ou recebeu o que esperava)"},
    {Mark::wait_interrupted, Shape::box, "#f5b041", Pattern::solid,
     "waits: cut by a signal whose handler ran: the call returned -1 EINTR",
     "esperas: interrompida por um sinal cujo tratador rodou: a chamada retornou -1 EINTR"},
    {Mark::wait_restarted, Shape::box, "#f5b041", Pattern::hatch,
     "waits: cut by a signal, then restarted by the kernel (the program never saw it)",
     "esperas: interrompida por um sinal e reiniciada pelo kernel (o programa nem percebe)"},
    {Mark::wait_death, Shape::box, "#d5a6bd", Pattern::solid,
     "waits: ended by the process's death; what was not slept is not drawn",
     "esperas: encerrada pela morte do processo; o tempo que faltava dormir não é desenhado"},
    {Mark::wait_open, Shape::box, "#aed6f1", Pattern::dots,
     "waits: still waiting when the run ended",
     "esperas: ainda esperando quando a execução terminou"},
    {Mark::send, Shape::tick, "#c0392b", Pattern::solid,
     "sends: a call that sends a signal (kill, raise ...), with its target and result",
     "envios: uma chamada que envia um sinal (kill, raise ...), com o alvo e o resultado"},
    {Mark::arrow, Shape::arrow, "#c0392b", Pattern::solid,
     "a signal on its way, from whoever sent it to the process it is for",
     "um sinal a caminho, de quem o enviou ao processo a que se destina"},
    {Mark::keys, Shape::arrow, "#1e8449", Pattern::solid,
     "text typed on the process's terminal, then Enter",
     "texto digitado no terminal do processo, seguido de Enter"},
    {Mark::disp_default, Shape::box, "#e5e7e9", Pattern::solid,
     "signal row: SIG_DFL, the default action, is in force",
     "linha do sinal: SIG_DFL, a ação padrão, está em vigor"},
    {Mark::disp_ignored, Shape::box, "#7f8c8d", Pattern::outline,
     "signal row: the signal is ignored (SIG_IGN)",
     "linha do sinal: o sinal é ignorado (SIG_IGN)"},
    {Mark::disp_handler, Shape::box, "#abebc6", Pattern::solid,
     "signal row: a handler is installed; the label names the function and its flags",
     "linha do sinal: há um tratador instalado; o rótulo dá o nome da função e as flags"},
    {Mark::handler_mask, Shape::box, "#abebc6", Pattern::solid,
     "+[%1] after a handler's name: its sa_mask, the signals blocked as well while it runs",
     "+[%1] após o nome de um tratador: sua sa_mask, os sinais também bloqueados enquanto ele roda"},
    {Mark::inherited, Shape::box, "#7f8c8d", Pattern::hatch,
     "signal row, hatched: the disposition the process got at its start (across exec, or from its parent); also left of the axis",
     "linha do sinal, hachurada: a disposição que o processo recebeu ao nascer (pelo exec ou do pai); também à esquerda do eixo"},
    {Mark::handler_running, Shape::strip, "#1e8449", Pattern::solid,
     "signal row, green strip below: its handler running, from its entry to its return (sigreturn)",
     "linha do sinal, faixa verde embaixo: o tratador rodando, da entrada ao retorno (sigreturn)"},
    {Mark::pending, Shape::strip, "#e74c3c", Pattern::solid,
     "signal row, red strip on top: pending, sent and not yet delivered",
     "linha do sinal, faixa vermelha em cima: pendente, enviado e ainda não entregue"},
    {Mark::pending_blocked, Shape::strip, "#e74c3c", Pattern::cross,
     "signal row, crossed red strip on top: pending while blocked: the kernel holds it",
     "linha do sinal, faixa vermelha cruzada em cima: pendente e bloqueado; o kernel o guarda"},
    {Mark::blocked, Shape::strip, "#34495e", Pattern::hatch,
     "signal row, dark hatched strip: blocked (in the mask: sigprocmask, a handler's mask, sigsuspend's)",
     "linha do sinal, faixa escura hachurada: bloqueado (na máscara: sigprocmask, a de um tratador, a do sigsuspend)"},
    {Mark::deliver, Shape::triangle, "#c0392b", Pattern::solid,
     "delivered: the kernel acts on the disposition in force at that moment",
     "entregue: o kernel age conforme a disposição em vigor naquele momento"},
    {Mark::discard, Shape::triangle, "#95a5a6", Pattern::solid,
     "discarded: the signal is ignored (at its send, or once unblocked)",
     "descartado: o sinal é ignorado (no envio, ou ao ser desbloqueado)"},
    {Mark::merged, Shape::circle, "#7f8c8d", Pattern::outline,
     "merged: sent while the same signal was already pending; the kernel keeps one (a real-time signal queues each)",
     "fundido: enviado quando o mesmo sinal já estava pendente; o kernel guarda um só (um sinal de tempo real enfileira cada um)"},
    {Mark::kernel_send, Shape::tick, "#c0392b", Pattern::dots,
     "sent by the kernel for what the process did (a fault, a write to a broken pipe, a limit), at that moment",
     "enviado pelo kernel pelo que o processo fez (uma falha, um write num pipe quebrado, um limite), naquele momento"},
    {Mark::alarm, Shape::box, "#f9e79f", Pattern::solid,
     "alarm clock armed; the digits count the seconds left",
     "despertador armado; os dígitos contam os segundos que faltam"},
    {Mark::alarm_ring, Shape::circle, "#c0392b", Pattern::solid,
     "alarm clock: it runs out and the kernel sends SIGALRM",
     "despertador: o tempo acaba e o kernel envia SIGALRM"},
    {Mark::alarm_gone, Shape::cross, "#7f8c8d", Pattern::solid,
     "alarm clock: replaced or cancelled before it rang, or its process died",
     "despertador: substituído ou cancelado antes de tocar, ou o processo morreu"},
    {Mark::fork, Shape::tick, "#8e44ad", Pattern::solid,
     "fork: a child is born, a copy of the process (its own lane below)",
     "fork: nasce um filho, cópia do processo (com sua própria faixa abaixo)"},
    {Mark::exec, Shape::tick, "#2874a6", Pattern::solid,
     "exec: the process starts running another program; handlers go back to the default",
     "exec: o processo passa a rodar outro programa; os tratadores voltam à ação padrão"},
    {Mark::reap, Shape::tick, "#7d3c98", Pattern::solid,
     "reaped: the parent's wait collects the child's end",
     "recolhido: o wait do pai recolhe o status final do filho"},
    {Mark::zombie, Shape::box, "#95a5a6", Pattern::dots,
     "zombie: the process has ended, its parent has not yet reaped it",
     "zumbi: o processo terminou e o pai ainda não o recolheu"},
    {Mark::stopped, Shape::box, "#f1948a", Pattern::hatch,
     "stopped: from the stop (SIGSTOP, Ctrl-Z ...) to the SIGCONT's send, which continues it even blocked or ignored",
     "parado: da parada (SIGSTOP, Ctrl-Z ...) ao envio do SIGCONT, que o retoma mesmo bloqueado ou ignorado"},
    {Mark::report, Shape::tick, "#d68910", Pattern::solid,
     "a wait tells of a child's stop or continue (or looks at its end, WNOWAIT): it reaps nothing",
     "um wait informa uma parada ou retomada do filho (ou olha seu fim, WNOWAIT): não recolhe nada"},
    {Mark::end, Shape::tick, "#000000", Pattern::solid,
     "the end of a process: its exit status, or the signal that killed it",
     "o fim de um processo: seu status de saída, ou o sinal que o matou"},
    {Mark::running, Shape::triangle, "#000000", Pattern::solid,
     "the process was still running when the run ended",
     "o processo ainda rodava quando a execução terminou"},
    {Mark::inset, Shape::badge, "#1a5276", Pattern::outline,
     "A, B ...: events too close together (or to an arrow) to be labelled here, listed magnified below",
     "A, B ...: eventos próximos demais (entre si ou de uma seta) para levar rótulo aqui; ampliados abaixo"},
};

// One phrase of the picture, keyed by its Term. The row holds only pointers to string literals, so
// it owns nothing and the table needs no construction at run time; term() makes the std::string
// when a caller asks.
struct TermRow {
    Term term;
    // Neither text may be null: term() builds a std::string straight from the chosen pointer. A
    // row written with one text too few would still compile, leaving pt null.
    const char *en;
    const char *pt;
};

// Placeholders %1 to %4 stay in these texts, and term() hands them out unfilled. The number names
// the value, not its place in the sentence: cut_write has %2 (bytes the write took) before %1
// (bytes kept), so a filler must go by number, and a translation may reorder them but must keep
// the same set. Some entries are fragments whose leading punctuation or space is part of the text:
// merged begins with a colon, value with a space, every with a comma. Trimming them would run them
// into whatever they are appended to.
const TermRow kTerms[] = {
    {Term::output, "output", "saída"},
    {Term::waits, "waits", "esperas"},
    {Term::sends, "sends", "envios"},
    {Term::alarm_clock, "alarm clock", "despertador"},
    {Term::seconds, "seconds", "segundos"},
    {Term::terminal, "terminal", "terminal"},
    {Term::tool, "sinais-timeline", "sinais-timeline"},
    {Term::printed, "What the programs printed, by the numbers on the output rows:",
     "O que os programas imprimiram, pelos números das linhas de saída:"},
    {Term::legend, "How to read it:", "Como ler:"},
    {Term::inset, "%1, magnified: at %2, in the order the kernel saw them",
     "%1, ampliado: em %2, na ordem em que o kernel os viu"},
    {Term::empty_line, "(an empty line)", "(uma linha vazia)"},
    {Term::no_newline, "(no newline: the cursor stays here)", "(sem quebra de linha: o cursor fica aqui)"},
    {Term::to_stderr, "[stderr]", "[stderr]"},
    {Term::forked, "forked at %1", "criado por fork em %1"},
    {Term::started, "started at %1", "iniciado em %1"},
    {Term::still_running, "still running", "ainda em execução"},
    {Term::itself, "itself", "ele mesmo"},
    {Term::cut_at_end, "the run ended at %1: what still ran was killed then",
     "a execução terminou em %1: o que ainda rodava foi morto nesse momento"},
    {Term::timing, "Times rounded to 10 ms, from a run under strace (which slows each system call a little).",
     "Tempos arredondados a 10 ms, de uma execução sob strace (que deixa cada chamada de sistema um pouco mais lenta)."},
    {Term::delivered, "delivered: %1", "entregue: %1"},
    {Term::delivered_handler, "delivered: %1 runs", "entregue: chama %1"},
    {Term::discarded, "discarded: it is ignored", "descartado: é ignorado"},
    {Term::reaps, "reaps %1 (%2)", "recolhe %1 (%2)"},
    {Term::blocked_by, "blocked: %1", "bloqueado: %1"},
    {Term::unblocked_by, "unblocked: %1", "desbloqueado: %1"},
    {Term::blocked_handler, "blocked while %1 runs", "bloqueado enquanto %1 roda"},
    {Term::replaced, "replaced: %1 left", "substituído: faltavam %1"},
    {Term::zombie, "zombie", "zumbi"},
    {Term::mask, "mask: %1", "máscara: %1"},
    {Term::missed, "it had ended", "já tinha terminado"},
    {Term::cut_write, "(cut here: the write took %2 bytes, the trace keeps the first %1)",
     "(cortado aqui: a escrita levou %2 bytes, o trace guarda os primeiros %1)"},
    {Term::clocks, "clocks", "relógios"},
    {Term::stopped, "stopped (%1)", "parado (%1)"},
    {Term::merged, ": already pending: merged", ": já pendente: fundido"},
    {Term::value, " (value %1)", " (valor %1)"},
    {Term::handler_returns, "its handler returns (sigreturn)", "o tratador retorna (sigreturn)"},
    {Term::pending_blocked, "pending while blocked", "pendente enquanto bloqueado"},
    {Term::reported, "wait: %1 %2, nothing reaped", "wait: %1 %2, nada recolhido"},
    {Term::sent_kernel, "the kernel: %1", "o kernel: %1"},
    {Term::repeated, "%1 ×%2, %3–%4", "%1 ×%2, %3–%4"},
    {Term::every, ", every %1", ", a cada %1"},
};

}  // namespace

// Gives the table itself, not a copy, so walking it yields the rows in legend order. The vector is
// built during static initialisation; an initialiser of a global in another source file must not
// call this, since it could run before the rows exist.
const std::vector<LegendRow> &legend_rows() { return kRows; }

// Finds a mark's row by its key, so rows can be moved to reorder the legend without touching any
// caller. The reference points into the constant table, which never grows or changes, so it can be
// kept for as long as the program runs.
const LegendRow &legend_row(Mark m)
{
    // The first match wins: a second row for the same mark would never be found here, yet would
    // still appear to anyone walking legend_rows(). Keep one row a mark.
    for (const auto &r : kRows)
        if (r.mark == m)
            return r;
    // Reached only when an enumerator was added without its row, or a value outside the enum was
    // passed. That is a mistake in the program and not in the run being drawn, hence logic_error
    // and no fallback row.
    throw std::logic_error("a mark with no legend row");
}

// Works on a copy of the row's text, so the table keeps its %1 and the same row can be filled with
// a different example next time. A row with no %1 comes back unchanged, whatever the example.
std::string meaning(const LegendRow &row, Lang lang, const std::string &example)
{
    // Any language other than pt gets the English text; a third language would need a field in
    // LegendRow and a case here.
    std::string s = lang == Lang::pt ? row.pt : row.en;
    // The search resumes after the inserted text, so an example that itself contains %1 is not
    // expanded again and the loop ends. With "+[%1] after ..." and SIGUSR1, the match is at 2, two
    // characters give way to seven, and the next search starts at 9, on the closing bracket. An
    // empty example simply removes the placeholder.
    for (size_t at = s.find("%1"); at != std::string::npos; at = s.find("%1", at + example.size()))
        s.replace(at, 2, example);
    return s;
}

// Returns the phrase as it stands in the table: delivered in pt gives "entregue: %1", and putting
// a value in is left to the caller, unlike meaning(), which fills its own placeholder.
std::string term(Term t, Lang lang)
{
    // Matches on the key, so the table's order need not follow the enum's. As in meaning(),
    // whatever is not pt reads as English.
    for (const auto &r : kTerms)
        if (r.term == t)
            return lang == Lang::pt ? r.pt : r.en;
    // A Term added to the enum without a row compiles and fails only here, when that phrase is
    // first asked for, so add both together.
    throw std::logic_error("a term with no words");
}

}  // namespace timeline
