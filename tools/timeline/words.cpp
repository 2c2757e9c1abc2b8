// The words, English and Portuguese side by side: one row per enum value,
// in the enum's order.
#include "words.h"

#include "trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace timeline {

namespace {

// One text in both languages. The pointers refer to string literals, so a Pair owns nothing.
struct Pair {
    const char *en, *pt;
};

// The enum's value is the index, and the table's length is deduced from the array. Nothing ties
// the two together at compile time: an enum value added in the middle without its row shifts the
// text of every later one.
template <typename E, size_t N>
std::string pick(const Pair (&rows)[N], E e, Lang lang)
{
    const auto i = static_cast<size_t>(e);
    // An index beyond the table, such as a new last value without a row, gives "?" instead of
    // reading outside the array.
    if (i >= N)
        return "?";
    return lang == Lang::pt ? rows[i].pt : rows[i].en;
}

const Pair kIntervals[] = {
    {"pending", "pendente"}, {"blocked", "bloqueado"}, {"handler", "tratador"},
    {"wait", "espera"},      {"alarm", "alarme"},      {"zombie", "zumbi"},
    {"stopped", "parado"},
};

const Pair kEvents[] = {
    {"send", "envio"},           {"delivery", "entrega"},          {"ignored", "ignorado"},
    {"handler entry", "entrada no tratador"}, {"handler return", "retorno do tratador"},
    {"disposition", "disposição"}, {"mask", "máscara"},            {"exec", "exec"},
    {"fork", "fork"},            {"end", "fim"},                   {"reaped", "recolhido"},
    {"reported by a wait", "informado por um wait"}, {"continued", "continua"},
};

const Pair kEffects[] = {
    {"its handler runs", "o tratador executa"}, {"ignored", "ignorado"},
    {"the process ends", "o processo termina"}, {"the process ends, dumping core where allowed", "o processo termina e gera um core dump, se permitido"},
    {"the process stops", "o processo para"},   {"the process continues", "o processo continua"},
    {"taken by the wait", "recebido pela espera"},
};

const Pair kWaitEnds[] = {
    {"returned", "retornou"},
    {"cut by a signal: -1 EINTR", "interrompida por um sinal: -1 EINTR"},
    {"cut by a signal, then restarted by the kernel", "interrompida por um sinal e reiniciada pelo kernel"},
    {"cut by the death of the process", "interrompida pela morte do processo"},
    {"still waiting at the end", "ainda esperando no fim"},
};

const Pair kAlarmEnds[] = {
    {"rang", "tocou"},
    {"replaced before it rang", "substituído antes de tocar"},
    {"cancelled before it rang", "cancelado antes de tocar"},
    {"never rang: the process ended first", "nunca tocou: o processo terminou antes"},
    {"still armed at the end", "ainda armado no fim"},
};

// Only the last row has a place for the timer's number; Words::clock passes it for every clock,
// and the other rows ignore it.
const Pair kClocks[] = {
    {"the alarm clock", "o despertador"},
    {"the virtual-time clock", "o relógio de tempo virtual"},
    {"the profiling clock", "o relógio de perfil"},
    {"timer %1", "o temporizador %1"},
};

// The rows open with a colon because they continue a sentence. An empty row is an outcome with
// nothing to add, and must stay so that the rows after it keep their index.
const Pair kOutcomes[] = {
    {"", ""},
    {"", ""},
    {": already pending, merged into it", ": já pendente, fundido com ele"},
    {"", ""},
    {": still pending when it ended", ": ainda pendente quando ele terminou"},
    {": still pending when the run ended", ": ainda pendente quando a execução terminou"},
    {"", ""},
    {": outside the run, not traced", ": fora da execução, não rastreado"},
};

const Pair kActions[] = {
    {"SIG_DFL (default action)", "SIG_DFL (ação padrão)"}, {"SIG_IGN (ignored)", "SIG_IGN (ignorado)"}, {"handler", "tratador"}};

const Pair kOrigins[] = {
    {"its own call", "chamada do próprio processo"}, {"inherited across exec", "herdada pelo exec"},
    {"inherited from the parent at fork", "herdada do pai no fork"}, {"set by the kernel entering the handler", "posta pelo kernel ao entrar no tratador"},
    {"inherited from the thread that made it", "herdada da thread que a criou"},
};

const Pair kInputs[] = {
    {"Ctrl-C", "Ctrl-C"}, {"Ctrl-\\", "Ctrl-\\"}, {"Ctrl-Z", "Ctrl-Z"}, {"typed", "digitado"}, {"kill", "kill"},
    {"Ctrl-D", "Ctrl-D"}};

// Sentences with places %1 to %9, filled in by say_in. The digit names the argument, not its
// position, so "%1 delivered (%4, pending %3): %2" takes its four out of order, and a translation
// may reorder them but must keep each digit's meaning. Rows that open with a blank or punctuation
// are pieces to follow other words.
const Pair kSay[] = {
    {"starts", "começa"},
    {"forked by %1: a copy with the same dispositions and mask, no alarm",
     "criado por fork de %1: uma cópia com as mesmas disposições e a mesma máscara, sem alarme"},
    {"execs %1", "executa %1 (exec)"},
    {"prints %1", "escreve %1"},
    {"prints on standard error %1", "escreve na saída de erro %1"},
    {"sends %1 to %2 (%3 = %4)", "envia %1 para %2 (%3 = %4)"},
    {"sends %1 to %2: %3 fails with %4", "tenta enviar %1 para %2: %3 falha com %4"},
    {"%1 sent by %2", "%1 enviado por %2"},
    {"%1 delivered (%4, pending %3): %2", "%1 entregue (%4, pendente %3): %2"},
    {"%1 (%2): ignored, the kernel discards it", "%1 (%2): ignorado, o kernel o descarta"},
    {"%1 taken by %2 (never delivered)", "%1 recebido por %2 (sem chegar a ser entregue)"},
    {"%1 runs for %2; blocked now: %3", "%1 é executado para %2; bloqueados agora: %3"},
    {"the handler of %1 returns (rt_sigreturn); blocked now: %2",
     "o tratador de %1 retorna (rt_sigreturn); bloqueados agora: %2"},
    {"%1: %2%3 (%4)", "%1: %2%3 (%4)"},
    {"blocked now: %1 (%2)", "bloqueados agora: %1 (%2)"},
    {"waits in %1%2", "espera em %1%2"},
    {"%1 ends: %2, after %3", "%1 termina: %2, depois de %3"},
    {"alarm(%1) arms the alarm clock%2", "alarm(%1) arma o despertador%2"},
    {"%3: %1, %2 after it was set", "%3: %1, %2 depois de armado"},
    {"ends: %1", "termina: %1"},
    {"a zombie until its parent reaps it", "zumbi até o pai recolhê-lo"},
    {"reaps %1 (%2)", "recolhe %1 (%2)"},
    {"%1 typed: the terminal sends %2 to %3", "%1 digitado: o terminal envia %2 para %3"},
    {"types %1 and Enter on the terminal of %2", "digita %1 e Enter no terminal de %2"},
    {"sends %1 to %2 (kill)", "envia %1 para %2 (kill)"},
    {"%1 not done: %2 had ended", "%1 não foi feito: %2 já tinha terminado"},
    {"still running at the end", "ainda em execução no fim"},
    {"the run ends at %1; what still ran was killed after it",
     "a execução termina em %1; o que ainda executava foi morto em seguida"},
    {"question: %1", "pergunta: %1"},
    {"seconds from the program's start, rounded to 10 ms; a traced run: each system call is a little "
     "slower than untraced",
     "segundos desde o início do programa, arredondados a 10 ms; uma execução rastreada: cada chamada "
     "de sistema fica um pouco mais lenta que sem rastreamento"},
    {"forks %1", "cria %1 (fork)"},
    {"from %1", "de %1"},
    {"; while it runs, blocked: %1", "; enquanto ele executa, bloqueados: %1"},
    {"after", "depois de"},
    {"%1 still waiting at the end, %2 so far", "%1 ainda esperando no fim, %2 até aqui"},
    {"; alarm() returns %1: the seconds that were left", "; alarm() retorna %1: os segundos que faltavam"},
    {": due at %1", ": previsto para %1"},
    {"child%1 of %2", "filho%1 de %2"},
    {"%1 tells that %2 %3: it reaps nothing (%4)", "%1 informa que %2 %3: não recolhe nada (%4)"},
    {"goes on: SIGCONT continues it at its send, whatever is done with the signal",
     "continua: o SIGCONT o retoma no envio, seja o que for feito do sinal"},
    {"%1 sent by the kernel: %2", "%1 enviado pelo kernel: %2"},
    {"stopped by %1, until a SIGCONT", "parado por %1, até um SIGCONT"},
    {"raise(%1) sends it to itself (%2 = %3)", "raise(%1) o envia a si mesmo (%2 = %3)"},
    {"%1 from %2", "%1 de %2"},
    {" with value %1", " com valor %1"},
    {"a thread of %1: the process's dispositions, a mask of its own", "uma thread de %1: as disposições do processo, uma máscara própria"},
    {"the thread ends: %1; its process goes on", "a thread termina: %1; o processo continua"},
    {"%1 arms %2 for %3%4%5", "%1 arma %2 para %3%4%5"},
    {", then every %1", ", depois a cada %1"},
    {"the kernel arms %1 again for %2%3", "o kernel arma %1 de novo para %2%3"},
    {" (%1)", " (%1)"},
    {"; %1 were left", "; faltavam %1"},
    {"thread %1 of %2", "thread %1 de %2"},
    {" (cut here: the write took %2 bytes, the trace keeps the first %1)",
     " (cortado aqui: a escrita levou %2 bytes, o trace guarda os primeiros %1)"},
    {" ×%1, %2–%3", " ×%1, %2–%3"},
    {"%1: %2%3, %4", "%1: %2%3, %4"},
    {"%1 typed: the end of input on the terminal of %2", "%1 digitado: o fim da entrada no terminal de %2"},
    {"tracing %1 until it ends, at most %2 s (--end S to change)",
     "rastreando %1 até que termine, no máximo %2 s (--end S para mudar)"},
    {"%1 s passed, the longest run: what still ran was killed",
     "passaram-se %1 s, a execução mais longa: o que ainda executava foi morto"},
    {"%1 s passed, the run's end (--end): what still ran was killed",
     "passaram-se %1 s, o fim da execução (--end): o que ainda executava foi morto"},
    {"wrote %1", "escreveu %1"},
};

// Indexed by the cause of a signal, with the arguments Words::why prepares: "%1 %2" takes the
// child and what became of it, the fault row takes the signal's code, and the last row takes the
// call and its error.
const Pair kWhy[] = {
    {"", ""},
    {"its clock ran out", "o relógio dele acabou"},
    {"%1 %2", "%1 %2"},
    {"a fault in the program (%1)", "uma falha do programa (%1)"},
    {"a limit was passed (setrlimit)", "um limite foi ultrapassado (setrlimit)"},
    {"%1() got -1 %2", "%1() recebeu -1 %2"},
};

// What a call's error says of why the kernel raised the signal.
const std::pair<const char *, Pair> kCallWhy[] = {
    {"EPIPE", {": nobody reads the pipe", ": ninguém lê o pipe"}},
    {"EFBIG", {": past the file size limit", ": além do limite de tamanho de arquivo"}},
    {"", {" from the background, on the terminal", " em segundo plano, no terminal"}},
};

// Words::why does not use the last row for a child that ended; it says a plain "ended" there,
// since this text speaks of a wait that reaps nothing.
const Pair kChildStates[] = {
    {"stopped", "parou"}, {"was continued", "foi retomado"}, {"ended (WNOWAIT: left to be reaped)", "terminou (WNOWAIT: fica para ser recolhido)"},
};

}  // namespace

// The variables are tried in the locale's usual order of precedence, and the first that is not
// empty decides alone: LC_ALL=C with LANG=pt_BR.UTF-8 gives English. Any value that begins with
// "pt" means Portuguese.
Lang lang_from_environment()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = getenv(name);
        if (v != nullptr && *v != '\0')
            return std::string(v).rfind("pt", 0) == 0 ? Lang::pt : Lang::en;
    }
    return Lang::en;
}

// Accepts exactly "en" or "pt". On false, lang is left alone, so the caller keeps the language it
// had.
bool lang_from_name(const std::string &name, Lang &lang)
{
    if (name != "en" && name != "pt")
        return false;
    lang = name == "pt" ? Lang::pt : Lang::en;
    return true;
}

// Each of these ties an enum to its table. pick accepts any enum with any table, so a wrong
// pairing would compile and show the wrong words.
std::string Words::interval(Interval::Kind k) const { return pick(kIntervals, k, lang_); }
std::string Words::event(Event::Kind k) const { return pick(kEvents, k, lang_); }
std::string Words::effect(Effect e) const { return pick(kEffects, e, lang_); }
std::string Words::wait_end(WaitEnd e) const { return pick(kWaitEnds, e, lang_); }
std::string Words::alarm_end(AlarmEnd e) const { return pick(kAlarmEnds, e, lang_); }
std::string Words::action(Action a) const { return pick(kActions, a, lang_); }
std::string Words::origin(Origin o) const { return pick(kOrigins, o, lang_); }
std::string Words::input(Input::Kind k) const { return pick(kInputs, k, lang_); }
std::string Words::child_state(ChildState c) const { return pick(kChildStates, c, lang_); }
std::string Words::outcome(Outcome o) const { return pick(kOutcomes, o, lang_); }

// What the program called, for the kernel's name of it: glibc's signal()
// is rt_sigaction with the signal itself in sa_mask and SA_RESTART alone.
std::string Words::called(const Event &e) const
{
    if (e.kind == Event::Kind::disposition) {
        // The mask must hold the signal and nothing else, and the flags must be SA_RESTART with no
        // other bit. For SIGINT that is a mask of [INT]; one more signal or flag makes it
        // sigaction().
        const bool signal = e.mask == SigSet{e.signal} && e.flags == restart;
        return signal ? "signal()" : "sigaction()";
    }
    // tgkill serves two library calls: aimed at the sender's own pid it is told as raise(),
    // otherwise as pthread_kill().
    const std::pair<const char *, const char *> calls[] = {
        {"kill", "kill()"},   {"tkill", "tkill()"}, {"rt_sigqueueinfo", "sigqueue()"}, {"rt_tgsigqueueinfo", "pthread_sigqueue()"},
        {"tgkill", e.target == e.sender.pid ? "raise()" : "pthread_kill()"}};
    for (const auto &[kernel, program] : calls)
        if (e.call == kernel)
            return program;
    // A call not in the table keeps the kernel's name, without parentheses.
    return e.call;
}

std::string Words::clock(Clock c, long timer) const
{
    return say_in(pick(kClocks, c, lang_), {std::to_string(timer)});
}

std::string Words::flag(Flag f) const
{
    // There is no default case, so a compiler that warns about switches can point out a flag added
    // to the enum but not here. The "?" after it covers a value that is not a single flag, such as
    // several combined.
    switch (f) {
    case restart: return "SA_RESTART";
    case resethand: return "SA_RESETHAND";
    case nodefer: return "SA_NODEFER";
    case siginfo: return "SA_SIGINFO";
    case nocldstop: return "SA_NOCLDSTOP";
    case nocldwait: return "SA_NOCLDWAIT";
    }
    return "?";
}

std::string Words::sender(const Sender &s) const
{
    const bool pt = lang_ == Lang::pt;
    switch (s.kind) {
    // With pid 0 there is no number worth showing, so the sender is just "a process".
    case Sender::Kind::process: return s.pid == 0 ? (pt ? "um processo" : "a process") : "pid " + std::to_string(s.pid);
    case Sender::Kind::terminal: return pt ? "o terminal" : "the terminal";
    case Sender::Kind::kernel: return pt ? "o kernel" : "the kernel";
    case Sender::Kind::tool: return "sinais-timeline";
    }
    return "?";
}

// Prepares up to two arguments for the row of the cause. Causes not named here leave both empty,
// and their rows have no place for them. A child gives, for example, "child1 of main ended".
std::string Words::why(const Event &send, const std::string &child) const
{
    const bool pt = lang_ == Lang::pt;
    std::string args[2];
    if (send.cause == Cause::child) {
        args[0] = child;
        args[1] = send.state == ChildState::ended ? (pt ? "terminou" : "ended") : child_state(send.state);
    } else if (send.cause == Cause::fault) {
        args[0] = send.code;
    } else if (send.cause == Cause::call) {
        args[0] = send.call;
        args[1] = send.error.empty() ? "" : send.error;
    }
    std::string out = say_in(pick(kWhy, send.cause, lang_), {args[0], args[1]});
    // A call's error adds its meaning to the sentence: "write() got -1 EPIPE" goes on with ":
    // nobody reads the pipe". The row with an empty error matches everything, so it must stay last
    // in the table, and the break keeps it from being added to an earlier match.
    if (send.cause == Cause::call)
        for (const auto &[error, words] : kCallWhy)
            if (send.error == error || *error == '\0') {
                // Here the error says nothing useful to the reader, so the sentence is begun again
                // from the call's name alone: "read() from the background, on the terminal".
                if (*error == '\0')   // the call the terminal stopped it in, made again once continued
                    out = send.call.str() + "()";
                out += pt ? words.pt : words.en;
                break;
            }
    return out;
}

// subject matters only in Portuguese, where a handler that is the subject of its sentence takes
// the article "o"; the English is the same either way.
std::string Words::handler(const std::string &name, bool subject) const
{
    const bool pt = lang_ == Lang::pt;
    if (name.rfind("0x", 0) == 0)   // no symbol for it: the address the program gave
        return (pt ? "um tratador em " : "a handler at ") + name;
    return (pt ? (subject ? "o tratador " : "tratador ") : "handler ") + name;
}

std::string Words::end(const End &e) const
{
    const bool pt = lang_ == Lang::pt;
    // No signal and a negative status: the end is known to be a kill, but not by which signal.
    // This must come before the next test, which would otherwise print "exit -1".
    if (e.signal == 0 && e.status < 0)
        return pt ? "morto por um sinal" : "killed by a signal";
    if (e.signal == 0)
        return (pt ? "exit " : "exit ") + std::to_string(e.status);
    return (pt ? "morto por " : "killed by ") + signal_name(e.signal) +
           (e.core ? (pt ? " (com core dump)" : " (core dumped)") : "");
}

std::string Words::signals(SigSet set) const
{
    // Counts the members of the set that a mask can hold, leaving out the unstoppable signals.
    size_t standard = 0;   // a set of them all, as ~[] gives it, said so
    for (int s : standard_signals())
        standard += !unstoppable(s) && set.count(s) != 0;
    // The 2 stands for SIGKILL and SIGSTOP, which no mask can hold: with 31 standard signals the
    // set must have the other 29. The size test asks that nothing else be in it, so a set that
    // also holds a real-time signal is listed by name.
    if (standard + 2 == standard_signals().size() && set.size() == standard)
        return lang_ == Lang::pt ? "todos os sinais" : "every signal";
    std::string out;
    for (int s : set)
        out += (out.empty() ? "" : " ") + signal_name(s);
    // An empty set gets words of its own, so that a sentence such as "blocked now: %1" does not
    // end in a blank.
    return out.empty() ? (lang_ == Lang::pt ? "nenhum sinal" : "nothing") : out;
}

// Rounded to 10 ms, so that a rerun leaves what did not change byte-identical.
std::string Words::seconds(double t) const
{
    char buf[32];
    // Adding 0.0 turns a negative zero into a plain one. A small negative such as -0.001 still
    // rounds to "-0.00", which the test below mends.
    snprintf(buf, sizeof buf, "%.2f", t + 0.0);
    std::string s = buf;
    if (s == "-0.00")
        s = "0.00";
    // Portuguese writes the decimal mark as a comma: 1.5 becomes "1,50".
    if (lang_ == Lang::pt)
        for (char &c : s)
            if (c == '.')
                c = ',';
    return s;
}

std::string Words::seconds_unit(double t) const { return seconds(t) + " s"; }

std::string Words::say(Say s, const std::vector<std::string> &args) const { return say_in(pick(kSay, s, lang_), args); }

// Fills the places in a single pass over the format. An argument is copied as it is, so a "%1"
// inside a typed text is not filled in turn.
std::string Words::say_in(const std::string &format, const std::vector<std::string> &args) const
{
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // The digit less '1' is the argument's index: '1' gives 0 and '9' gives 8. A character
        // below '1' goes negative and wraps to a huge size_t, so the one test n < 9 rejects it as
        // well. The 99 stands for "no character follows", and a '%' that opens no place is printed
        // as it is.
        const size_t n = i + 1 < format.size() ? static_cast<size_t>(format[i + 1] - '1') : 99;
        if (format[i] == '%' && n < 9) {
            // A place without an argument becomes empty, so a caller may leave out trailing ones.
            out += n < args.size() ? args[n] : "";
            ++i;
        } else {
            out += format[i];
        }
    }
    // Done after the filling, because the article usually arrives with an argument: "enviado por
    // %2" with "o terminal" becomes "enviado pelo terminal". The words must start the text or
    // follow a blank or a '(', which is what leaves "desde o" alone.
    if (lang_ == Lang::pt)   // de o terminal: do terminal; "desde o" stays
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"de o ", "do "}, {"por o ", "pelo "}})
            for (size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += to.size())
                if (at == 0 || out[at - 1] == ' ' || out[at - 1] == '(')
                    out.replace(at, from.size(), to);
    return out;
}

// Names a process by climbing to its parent, or a thread by climbing to its group, so names nest:
// "thread 1 of child2 of main". A pid the model does not hold is named by its number.
std::string Words::lane(const Model &m, pid_t pid) const
{
    for (const Process &p : m.processes)
        if (p.pid == pid) {
            // A thread whose group is its own pid is not sent round again; without that test the
            // recursion would not end. The parent test below does the same for a child.
            if (p.thread > 0 && p.group != pid)
                return say(Say::thread_of, {std::to_string(p.thread), lane(m, p.group)});
            return p.nth > 0 && p.parent != pid ? say(Say::child_of, {std::to_string(p.nth), lane(m, p.parent)}) : p.name;
        }
    return "pid " + std::to_string(pid);
}

}  // namespace timeline
