// The command line and the scenario file, into one Request. Every word
// from outside is checked here: times, actions, signals, languages.
#include "request.h"

#include "stable_sort.h"
#include "signals.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#ifndef SINAIS_REPORT
// Both usage texts join this to the string literals around it, so a build that sets its own value
// must give a quoted string literal, not a bare word.
#define SINAIS_REPORT "the maintainers of sinais"
#endif

namespace timeline {

namespace {

// Shared by the options and the scenario directives; `what` names the one at fault in the message.
// Zero passes here, and check_times refuses it later where it makes no sense.
double parse_time(const std::string &text, const std::string &what)
{
    char *end = nullptr;
    // strtod leaves `end` at the first character it could not use: "1.5" ends on the terminator
    // and passes, "1.5s" stops at the s and is refused. Text too large for a double, such as
    // 1e999, comes back infinite and fails isfinite.
    const double t = std::strtod(text.c_str(), &end);
    // The first character is looked at by itself because strtod skips leading blanks, and because
    // "-0" gives a value that is not below zero, so t < 0 would let it through.
    const bool signed_or_blank = !text.empty() && (text[0] == '-' || std::isspace(static_cast<unsigned char>(text[0])));
    // The empty text needs its own test: strtod reads nothing from it and leaves `end` on the
    // terminator, just as after a good number.
    if (text.empty() || *end != '\0' || !std::isfinite(t) || t < 0 || signed_or_blank)
        throw BadInput(what + ": not a time in seconds: " + shown(text));
    return t;
}

int parse_signal(const std::string &text)
{
    const int sig = user_signal(text);
    // Zero is the answer for a name that is no signal, so a caller of this function never gets 0
    // back.
    if (sig == 0)
        throw BadInput("unknown signal: " + shown(text));
    return sig;
}

// Words, and "quoted strings" (\n and \" inside), of a scenario line.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        // A blank ends the word only outside quotes, and quotes may open or close in the middle:
        // type:"a b"c is the one word type:a bc. A quote left open runs to the end of the line.
        for (bool quoted = false; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else if (quoted && line[i] == '\\' && i + 1 < line.size())
                word += line[++i] == 'n' ? '\n' : line[i];
            else
                word += line[i];
        }
        // Reached for "" as well, so an empty quoted string counts as a word, which matters to the
        // callers that check the number of words.
        w.push_back(word);
    }
    return w;
}

// The count includes the directive itself: need(w, 2, line) asks for the directive and one word
// after it. It must come before any indexing of w beyond w[0].
void need(const std::vector<std::string> &w, size_t n, const std::string &line)
{
    if (w.size() < n)
        throw BadInput("too short: " + shown(line));
}

// program NAME [at S] [as LANE] [-- ARG...]
Launch program_line(const std::vector<std::string> &w, const std::string &line)
{
    need(w, 2, line);
    Launch l;
    l.argv.push_back(w[1]);
    size_t i = 2;
    // Reads the words in pairs, a key and its value. For program x at 2 -- a b, i goes from 2 to 4
    // and stops at the "--"; with an odd word left over it stops one short of the end.
    for (; i + 1 < w.size() && w[i] != "--"; i += 2) {
        if (w[i] == "at")
            l.at = parse_time(w[i + 1], "program ... at");
        else if (w[i] == "as")
            l.lane = w[i + 1];
        else
            throw BadInput("unknown word in: " + shown(line));
    }
    // Catches a key without its value: program x at leaves i on the last word, which is not "--".
    if (i < w.size() && w[i] != "--")
        throw BadInput("unknown word in: " + shown(line));
    // The first ++i steps over the "--". With no "--", i is already w.size() and the loop does not
    // run.
    for (++i; i < w.size(); ++i)
        l.argv.push_back(w[i]);
    return l;
}

// Applies one line, its comment already cut off, to `r`. `titled` and `ended` say that the command
// line gave a title or an end, which then wins over the file. They stay the same for the whole
// file, so among several end lines in it the last one holds.
void scenario_line(const std::string &line, Request &r, bool titled, bool ended)
{
    const auto w = words(line);
    // Blank lines, and lines that held only a comment, end here; below this, w[0] exists.
    if (w.empty())
        return;
    const std::string &d = w[0];
    if (d == "title" || d == "title-pt") {
        // The title comes from the raw line, not from the words, so its inner spacing and quote
        // marks stay; only the blanks around it go. The search starts from where the directive
        // stands, since the line may be indented.
        const size_t text = line.find_first_not_of(" \t", line.find(d) + d.size());
        if (!titled)
            (d == "title" ? r.title : r.title_pt) =
                text == std::string::npos ? "" : line.substr(text, line.find_last_not_of(" \t") + 1 - text);
    } else if (d == "program") {
        r.programs.push_back(program_line(w, line));
    } else if (d == "ignore") {
        need(w, 2, line);
        // An ignore line belongs to the program line last read before it, so back() below needs at
        // least one program.
        if (r.programs.empty())
            throw BadInput("ignore before any program: " + shown(line));
        const int sig = parse_signal(w[1]);
        // The kernel does not let a process ignore these two, so the request is refused here
        // rather than at the program's start.
        if (sig == SIGKILL || sig == SIGSTOP)
            throw BadInput("ignore " + shown(w[1]) + ": SIGKILL and SIGSTOP cannot be ignored");
        r.programs.back().ignored.push_back(sig);
    } else if (d == "at") {
        need(w, 3, line);
        Timed a = parse_action(w[1], w[2]);
        // The five-word form is at 2 ctrl-c on child1. A kill is left out because it carries its
        // lane inside the action, as kill:SIG:LANE; with "on" it falls to the error below.
        if (w.size() == 5 && w[3] == "on" && a.kind != Input::Kind::kill)
            a.lane = w[4];
        else if (w.size() != 3)
            throw BadInput("unknown words after the action: " + shown(line));
        r.actions.push_back(a);
    } else if (d == "end") {
        need(w, 2, line);
        if (!ended)
            r.end = parse_time(w[1], "end");
    } else if (d == "ask" || d == "ask-pt") {
        need(w, 3, line);
        // The question is the raw rest of the line after the time, so its spacing and quotes stay.
        // In ask 2 Why twice? the search for "2" starts after the directive and finds index 4,
        // `text` is 5, and the question starts at index 6.
        const size_t text = line.find(w[1], line.find(d) + d.size()) + w[1].size();
        (d == "ask" ? r.questions : r.questions_pt)
            .push_back({parse_time(w[1], "ask"), line.substr(line.find_first_not_of(" \t", text))});
    } else {
        throw BadInput("unknown directive: " + shown(line));
    }
}

// A value for the option at args[i]: --name VALUE or --name=VALUE.
std::string value(const std::vector<std::string> &args, size_t &i, const std::string &inline_value, bool has_inline)
{
    if (has_inline)
        return inline_value;
    if (i + 1 >= args.size())
        throw BadInput("option " + args[i] + " needs a value");
    // Moves the caller's i onto the value, so that the loop over the arguments steps past it. The
    // value is taken even when it begins with a dash, which --txt - relies on.
    return args[++i];
}

bool output_option(const std::string &name, const std::string &v, Request &r)
{
    std::optional<std::string> *slot = name == "--svg"           ? &r.svg
                                       : name == "--txt"         ? &r.txt
                                       : name == "--json"        ? &r.json
                                       : name == "--html"        ? &r.html
                                       : name == "--trace-event" ? &r.trace_event
                                                                 : nullptr;
    if (name == "--save-scenario")
        slot = &r.save_scenario;
    // The name is tested before the value, so that an option unknown here is reported by the
    // caller as unknown and not as lacking a file name.
    if (slot == nullptr)
        return false;
    if (v.empty())
        throw BadInput(name + " needs a file name, or - for standard output");
    *slot = v;
    return true;
}

// One option at args[i], with its value; false when it is not an option.
bool option(const std::vector<std::string> &args, size_t &i, Request &r, std::string &scenario)
{
    const std::string &a = args[i];
    // An empty argument, a lone "-" or a word without a leading dash is no option. The caller
    // stops there, so dashes after the program's name belong to the program: in --quiet prog --end
    // 3, the --end goes to prog.
    if (a.size() < 2 || a[0] != '-' || a == "-")
        return false;
    const size_t eq = a.find('=');
    // With no "=", eq is npos and substr takes the whole argument.
    const std::string name = a.substr(0, eq);
    const bool has_inline = eq != std::string::npos && a.rfind("--", 0) == 0;
    const std::string inline_value = has_inline ? a.substr(eq + 1) : "";
    if (name == "--help" || name == "--version") {
        (name == "--help" ? r.help : r.version) = true;
    } else if (name == "--quiet") {
        r.quiet = true;
    } else if (name == "--end") {
        r.end = parse_time(value(args, i, inline_value, has_inline), "--end");
    } else if (name == "--at") {
        // Takes two separate arguments, so both i + 1 and i + 2 must exist, and the --at=VALUE
        // form has no place for the second.
        if (has_inline || i + 2 >= args.size())
            throw BadInput("--at needs a time and an action: --at 1.5 ctrl-c");
        r.actions.push_back(parse_action(args[i + 1], args[i + 2]));
        i += 2;
    } else if (name == "--lang") {
        const std::string v = value(args, i, inline_value, has_inline);
        if (!lang_from_name(v, r.lang))
            throw BadInput("--lang: not en or pt: " + shown(v));
    } else if (name == "--title") {
        r.title = value(args, i, inline_value, has_inline);
    } else if (name == "--scenario") {
        // Only noted here; the file is read after all the options, so a --title or --end given
        // after --scenario still wins over the file.
        scenario = value(args, i, inline_value, has_inline);
    } else if (!output_option(name, name.rfind("--", 0) == 0 ? value(args, i, inline_value, has_inline) : "", r)) {
        throw BadInput("unknown option: " + shown(a));
    }
    return true;
}

// Lanes an action names must be a pid, a program's lane, or a child's.
void check_lanes(const Request &r)
{
    for (const Timed &a : r.actions) {
        // An empty lane means the first program, and a lane of digits only is a pid, which cannot
        // be known before the run.
        if (a.lane.empty() || a.lane.find_first_not_of("0123456789") == std::string::npos)
            continue;
        const bool program = std::any_of(r.programs.begin(), r.programs.end(), [&](const Launch &l) {
            // When the name has no slash, rfind gives npos and npos + 1 wraps to 0, so the whole
            // name is the base; /usr/bin/sleep gives sleep.
            const std::string base = l.argv[0].substr(l.argv[0].rfind('/') + 1);
            return a.lane == l.lane || a.lane == base || a.lane == l.argv[0];
        });
        // Only the prefix is compared, since which children there will be is known only while
        // running. If no such lane exists when the action is due, the runner records it as not
        // done.
        if (!program && a.lane.rfind("child", 0) != 0)
            throw BadInput("no lane " + shown(a.lane) + ": a lane is a program's name, childN, or a pid");
    }
}

// The run spans (0, end]: nothing may be due outside it.
void check_times(const Request &r)
{
    char at[32];
    // parse_time lets 0 through, so it is refused here, for an end from the file as well as from
    // the option.
    if (r.end && *r.end <= 0)
        throw BadInput("--end 0: a run must last more than 0 s");
    const double limit = r.end.value_or(kLongestRun);
    // The cast to int makes the limit read 30, where std::to_string on the double would give
    // 30.000000.
    const std::string why = r.end ? "the run's end (--end)" : "the longest run, " + std::to_string(int(kLongestRun)) +
                                                                  " s (--end S for another end)";
    // An action exactly at the limit is allowed, a program is not: with an end of 5, ctrl-c at 5
    // can still be typed, but a program started at 5 would have no time to run.
    for (const Timed &a : r.actions)
        if (a.at > limit) {
            snprintf(at, sizeof at, "%g", a.at);
            throw BadInput("an action at " + std::string(at) + " s comes after " + why);
        }
    for (const Launch &l : r.programs)
        if (l.at >= limit) {
            snprintf(at, sizeof at, "%g", l.at);
            throw BadInput("program " + shown(l.argv[0]) + " at " + at + " s starts at or after " + why);
        }
}

}  // namespace

// Outside text in an error line: as it is when short and plain, else
// quoted, its control bytes escaped, and cut.
std::string shown(const std::string &text)
{
    const size_t most = 60;
    // The cast to unsigned char is needed because isprint is undefined for negative values, which
    // bytes above 127 have where char is signed.
    const bool plain = text.size() <= most && std::all_of(text.begin(), text.end(), [](char c) {
                           return c != '"' && std::isprint(static_cast<unsigned char>(c));
                       });
    // Empty text goes on to be quoted, so the message shows "" instead of nothing.
    if (plain && !text.empty())
        return text;
    std::string out = "\"";
    size_t i = 0;
    // The limit is on what has been written, opening quote and escapes included, not on the bytes
    // read. For 61 letters x, 59 are copied, then come the closing quote and the total of 61
    // bytes. An escape may take the output a few characters past the limit.
    for (; i < text.size() && out.size() < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c == '"' || c == '\\' ? std::string("\\") + text[i] : std::isprint(c) ? std::string(1, text[i]) : hex;
    }
    out += "\"";
    if (i < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes in all)";
    return out;
}

Timed parse_action(const std::string &at, const std::string &action)
{
    Timed a;
    a.at = parse_time(at, "--at");
    if (action == "ctrl-c") {
        a.kind = Input::Kind::ctrl_c;
    } else if (action == "ctrl-backslash") {
        a.kind = Input::Kind::ctrl_backslash;
    } else if (action == "ctrl-z") {
        a.kind = Input::Kind::ctrl_z;
    } else if (action == "ctrl-d") {
        a.kind = Input::Kind::ctrl_d;
    } else if (action.rfind("type:", 0) == 0) {
        a.kind = Input::Kind::type;
        a.text = action.substr(5);
        // Measures each line of the text by itself, as the limit is on a terminal line and not on
        // the whole text. For "ab\ncd" the pieces are 0 to 2 and 3 to 5; then `from` is 6, past
        // the size, and the loop ends.
        for (size_t from = 0, to = 0; from <= a.text.size(); from = to + 1) {
            to = std::min(a.text.find('\n', from), a.text.size());
            if (to - from > kLongestLine)
                throw BadInput("type: a line of " + std::to_string(to - from) + " characters: a terminal's line holds " +
                               std::to_string(kLongestLine));
        }
    } else if (action.rfind("kill:", 0) == 0) {
        a.kind = Input::Kind::kill;
        // The search starts at 5 to pass the colon of "kill:" itself. In kill:TERM:child1 it finds
        // index 9, so the signal is the 4 characters from 5 and the lane is child1.
        const size_t colon = action.find(':', 5);
        a.signal = parse_signal(action.substr(5, colon == std::string::npos ? colon : colon - 5));
        if (colon != std::string::npos) {
            a.lane = action.substr(colon + 1);
            // An empty lane would otherwise mean the first program, so kill:TERM: would quietly go
            // there.
            if (a.lane.empty())
                throw BadInput("kill:SIG:LANE with no lane: " + shown(action));
        }
    } else {
        throw BadInput("unknown action: " + shown(action) +
                       " (ctrl-c, ctrl-backslash, ctrl-z, ctrl-d, type:TEXT, kill:SIG or kill:SIG:LANE)");
    }
    return a;
}

void read_scenario(const std::string &path, Request &r)
{
    std::ifstream f(path);
    if (!f)
        throw BadInput(path + ": cannot be read: " + std::strerror(errno));
    // Taken before the first line is read: tested later, they would also be true for a title or
    // end set by the file itself.
    const bool titled = !r.title.empty(), ended = r.end.has_value();
    size_t number = 0;
    for (std::string line; std::getline(f, line);) {
        ++number;
        size_t hash = std::string::npos;
        // A # starts a comment only outside quotes and at the line's start or after a blank. So
        // type:a#b keeps its #, and in at 1 "type:a # b" # note only the last one cuts the line.
        for (size_t i = 0, quotes = 0; i < line.size() && hash == std::string::npos; ++i) {
            quotes += line[i] == '"';
            if (line[i] == '#' && quotes % 2 == 0 && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
                hash = i;
        }
        if (hash != std::string::npos)
            line.erase(hash);
        // Errors from a line know nothing of the file, so they are thrown again with its path and
        // line number in front.
        try {
            scenario_line(line, r, titled, ended);
        } catch (const BadInput &e) {
            throw BadInput(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    r.from_scenario = true;
    if (r.programs.empty())
        throw BadInput(path + ": no program in it");
}

Request parse_command_line(const std::vector<std::string> &args)
{
    Request r;
    // Set before the options are read, so that --lang replaces it.
    r.lang = lang_from_environment();
    std::string scenario;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        // Lets a program whose own name begins with a dash be run: what follows is not looked at
        // as options.
        if (args[i] == "--") {
            ++i;
            break;
        }
        if (!option(args, i, r, scenario))
            break;
    }
    // Help and version need no program, so they return before the checks that would demand one;
    // the request is otherwise not complete.
    if (r.help || r.version)
        return r;
    if (!scenario.empty() && i < args.size())
        throw BadInput("both a program and --scenario: give one");
    if (!scenario.empty()) {
        read_scenario(scenario, r);
    } else if (i < args.size()) {
        Launch l;
        l.argv.assign(args.begin() + static_cast<long>(i), args.end());
        r.programs.push_back(l);
    } else {
        throw BadInput("no program to run (see --help)");
    }
    // The runner walks the actions once, front to back, so they must be in time order. The sort
    // must be stable: with --at 2 ctrl-z --at 2 kill:CONT, the stop has to stay before the
    // continue. At equal times, actions from the command line come before the file's, having been
    // added first.
    timeline::stable_sort(r.actions, [](const Timed &a, const Timed &b) { return a.at < b.at; });
    // The checks wait until here because an --at may name a lane that only the scenario file
    // defines, and the file may set the end.
    check_lanes(r);
    check_times(r);
    return r;
}

namespace {

// The same options are described in usage_pt, so a change here needs its twin there. The 30 s in
// the text is written by hand and has to follow kLongestRun.
std::string usage_en()
{
    return "Usage: sinais-timeline [OPTIONS] [--] PROGRAM [ARG]...\n"
           "       sinais-timeline [OPTIONS] --scenario FILE\n"
           "Run PROGRAM under strace on a terminal of its own and draw what the kernel did\n"
           "with its signals: sends, pending, deliveries, handlers, masks, waits, ends.\n"
           "With no --at and no --scenario, from a terminal, PROGRAM runs live: its output\n"
           "shows as it comes and what you type goes to it (Ctrl-C, Ctrl-\\, Ctrl-Z too).\n"
           "\n"
           "  --end S              end the run at S seconds; what still runs is killed\n"
           "                       (default: when every traced process has ended, at most 30 s)\n"
           "  --at S ACTION        at S seconds, do ACTION (repeatable):\n"
           "                         ctrl-c, ctrl-backslash, ctrl-z   typed on the terminal\n"
           "                         ctrl-d                           the end of input, typed\n"
           "                         type:TEXT                        TEXT typed, then Enter\n"
           "                         kill:SIG                         SIG sent to the program\n"
           "                         kill:SIG:LANE                    SIG sent to a lane (child1, or a pid)\n"
           "                       SIG: a name with or without SIG, or a number\n"
           "  --scenario FILE      programs, actions and questions from FILE (see the man page)\n"
           "  --txt FILE           write the timed transcript\n"
           "  --json FILE          write the model: processes, events, intervals, output, input\n"
           "  --svg FILE           write the picture\n"
           "  --html FILE          write the step-through page\n"
           "  --trace-event FILE   write the run in the trace-event format\n"
           "  --save-scenario FILE write the run's input (what was typed, live) as a scenario\n"
           "  --quiet              do not show the program's output as it comes\n"
           "                       (FILE - is standard output; with none of these, the transcript\n"
           "                       goes to standard output)\n"
           "  --lang en|pt         the language of the words (default: from LANG)\n"
           "  --title TEXT         the title\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Example:\n"
           "  sinais-timeline --at 1.5 ctrl-c --at 3 ctrl-c --svg run.svg resiste_interrupcao\n"
           "\n"
           "Exit status: 0 when done, 1 when the run failed, 2 for bad input.\n"
           "Report bugs to " SINAIS_REPORT ", with the command and its --json.\n";
}

// Option names, actions and the example's program stay as in usage_en, since the parser knows only
// those spellings; the placeholders and the prose are translated.
std::string usage_pt()
{
    return "Uso: sinais-timeline [OPÇÕES] [--] PROGRAMA [ARG]...\n"
           "     sinais-timeline [OPÇÕES] --scenario ARQUIVO\n"
           "Executa PROGRAMA sob o strace, num terminal só dele, e desenha o que o kernel fez\n"
           "com os seus sinais: envios, pendências, entregas, tratadores, máscaras, esperas, fins.\n"
           "Sem --at e sem --scenario, a partir de um terminal, PROGRAMA roda ao vivo: a saída\n"
           "aparece à medida que sai e o que você digita vai para ele (também Ctrl-C, Ctrl-\\, Ctrl-Z).\n"
           "\n"
           "  --end S              termina a execução em S segundos; o que ainda roda é morto\n"
           "                       (padrão: quando todos os processos rastreados terminam, no máximo 30 s)\n"
           "  --at S AÇÃO          em S segundos, faz AÇÃO (pode repetir):\n"
           "                         ctrl-c, ctrl-backslash, ctrl-z   digitados no terminal\n"
           "                         ctrl-d                           o fim da entrada, digitado\n"
           "                         type:TEXTO                       TEXTO digitado, e depois Enter\n"
           "                         kill:SIG                         SIG enviado ao programa\n"
           "                         kill:SIG:FAIXA                   SIG enviado a uma faixa (child1, ou um pid)\n"
           "                       SIG: um nome, com ou sem SIG, ou um número\n"
           "  --scenario ARQUIVO   programas, ações e perguntas de ARQUIVO (veja a página de manual)\n"
           "  --txt ARQUIVO        escreve a transcrição com os tempos\n"
           "  --json ARQUIVO       escreve o modelo: processos, eventos, intervalos, saída, entrada\n"
           "  --svg ARQUIVO        escreve a figura\n"
           "  --html ARQUIVO       escreve a página para percorrer a execução passo a passo\n"
           "  --trace-event ARQUIVO  escreve a execução no formato trace-event\n"
           "  --save-scenario ARQUIVO  escreve a entrada da execução (o que foi digitado, ao vivo) como cenário\n"
           "  --quiet              não mostra a saída do programa à medida que sai\n"
           "                       (ARQUIVO - é a saída padrão; sem nenhum destes, a transcrição\n"
           "                       vai para a saída padrão)\n"
           "  --lang en|pt         a língua das palavras (padrão: a de LANG)\n"
           "  --title TEXTO        o título\n"
           "  --help               mostra esta ajuda e sai\n"
           "  --version            mostra a versão e sai\n"
           "\n"
           "Exemplo:\n"
           "  sinais-timeline --at 1.5 ctrl-c --at 3 ctrl-c --svg execucao.svg resiste_interrupcao\n"
           "\n"
           "Status de saída: 0 quando feito, 1 quando a execução falhou, 2 para entrada inválida.\n"
           "Relate erros a " SINAIS_REPORT ", com o comando e o seu --json.\n";
}

}  // namespace

std::string usage(Lang lang) { return lang == Lang::pt ? usage_pt() : usage_en(); }

}  // namespace timeline
