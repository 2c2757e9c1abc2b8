/*
 * Turns the command line into a Request, or throws BadUsage with a message for the user.
 * parse_command_line first has take_options pull out the options wherever they stand, then reads
 * what is left as one of three forms: a batch folder, `all` with a folder, or a program with its
 * files. Help and version requests return before any form is checked. The folder form finds its
 * sources by fixed names through targets_in, while the single-program form tests the files the
 * user named. The usage texts in both languages are kept here as well, beside the options they
 * describe.
 */
#include "request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#ifndef SINAIS_REPORT
// Must be a string literal, not a pointer or a std::string, because the usage texts join it to the
// literals around it at compile time. A build can define its own.
#define SINAIS_REPORT "the maintainers of sinais"
#endif

namespace check {

namespace {

// The size test has to come first. With "a.c" and ".cpp", 3 - 4 would wrap to a huge position and
// compare would throw std::out_of_range.
bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// stat follows symbolic links, so a link to a regular file counts as one. A path that cannot be
// examined counts as no file, whatever the cause.
bool is_file(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A program's files: readable sources, or one executable.
void require_files(const std::vector<std::string> &files)
{
    // The number of sources decides the form: all of the files, or none of them with a single file
    // that must be executable. {"a.c", "b.cpp"} counts 2 of 2 and passes; {"a.c", "prog"} counts 1
    // of 2 and is refused as a mix.
    size_t sources = 0;
    for (const std::string &f : files) {
        if (!is_file(f) || access(f.c_str(), R_OK) != 0)
            throw BadUsage(f + ": no such file, or not readable");
        sources += is_source(f) ? 1 : 0;
    }
    // This also catches an empty list, so files[0] exists when the executable test below reads it.
    if (sources == 0 && files.size() != 1)
        throw BadUsage("give one executable, or source files (.c, .cpp)");
    if (sources > 0 && sources != files.size())
        throw BadUsage("give source files (.c, .cpp) or one executable, not both");
    if (sources == 0 && access(files[0].c_str(), X_OK) != 0)
        throw BadUsage(files[0] + ": not a source (.c, .cpp) nor an executable");
}

Lang parse_lang(const std::string &text)
{
    if (text == "pt")
        return Lang::pt;
    if (text == "en")
        return Lang::en;
    throw BadUsage("--lang: pt or en, not " + text);
}

// A whole number from 1 to `most`, in decimal digits alone; 0 for anything else.
unsigned long whole_number(const std::string &text, unsigned long most)
{
    // end stays null when strtoul is not called, which is how empty text or a wrong first
    // character becomes 0 below. errno is cleared because strtoul sets it on overflow but does not
    // reset it on success.
    char *end = nullptr;
    errno = 0;
    // The first character is tested by hand because strtoul itself skips leading blanks and
    // accepts a sign, turning "-1" into a huge number.
    const unsigned long n = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : strtoul(text.c_str(), &end, 10);
    // Digits must reach the end of the text: "12x" leaves end on the x and gives 0. With a limit
    // of 256, "256" gives 256 and "257" gives 0.
    return errno != 0 || end == nullptr || *end != '\0' || n > most ? 0 : n;
}

// A whole number of submissions at once, 1 to kMaxJobs.
unsigned parse_jobs(const std::string &text)
{
    constexpr unsigned long kMaxJobs = 256;
    const unsigned long n = whole_number(text, kMaxJobs);
    // 0 stands for every refusal, and a typed "0" is refused with them. So a parsed count is never
    // 0, and parse_command_line can read a nonzero jobs as "-j was given".
    if (n == 0)
        throw BadUsage("-j: a number of submissions from 1 to " + std::to_string(kMaxJobs) + ", not " + text);
    return static_cast<unsigned>(n);
}

// A whole number of seconds, 1 to kMaxBuildSeconds.
unsigned parse_build_seconds(const std::string &text)
{
    const unsigned long n = whole_number(text, kMaxBuildSeconds);
    if (n == 0)
        throw BadUsage("--build-time: whole seconds from 1 to " + std::to_string(kMaxBuildSeconds) + ", not " + text);
    return static_cast<unsigned>(n);
}

// The options of the graders' formats and of a batch.
template <class Value>
bool take_grader_option(const std::string &a, const Value &value, Request &r)
{
    // value is called only inside the branch that matched, because calling it consumes the next
    // argument. The joined form comes after the exact "-j": "-j8" passes "8" to parse_jobs, while
    // "-jx" passes "x" and is refused. "--jobs" does not begin with "-j", so it cannot fall into
    // that branch.
    if (a == "--gradescope")
        r.gradescope = value();
    else if (a == "--junit")
        r.junit = value();
    else if (a == "--batch")
        r.batch = value();
    else if (a == "--out")
        r.out = value();
    else if (a == "-j" || a == "--jobs")
        r.jobs = parse_jobs(value());
    else if (a.rfind("-j", 0) == 0 && a.size() > 2)
        r.jobs = parse_jobs(a.substr(2));
    else
        return false;
    // True tells take_options that the argument, and its value if it took one, has been dealt
    // with.
    return true;
}

// --batch DIR stands alone: no program named, and each submission's
// formats written under --out, not as one file.
void check_batch(const std::vector<std::string> &rest, const Request &r)
{
    // Runs only once batch is set, which makes reading *r.batch below valid. The command line's
    // form is judged before the disk is touched, so a stray program name is reported ahead of a
    // missing folder.
    if (!rest.empty())
        throw BadUsage("--batch DIR checks every program of every student's folder: name no program (" + rest[0] +
                       ")");
    if (r.json || r.gradescope || r.junit)
        throw BadUsage("--batch writes each submission's report and JSON and the summaries under --out; "
                       "--json, --gradescope and --junit are for one student's programs");
    if (!is_dir(*r.batch))
        throw BadUsage(*r.batch + ": no such folder");
}

// The options, wherever they stand; the rest in order.
std::vector<std::string> take_options(const std::vector<std::string> &args, Request &r)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Takes the next argument as it stands, even one that begins with a dash. That lets
        // "--json -" mean standard output, and it also means "--json --lang" names a file
        // "--lang".
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw BadUsage(a + " needs a value");
            // Moves the loop's own index, so the value is not read again as an option or a file.
            return args[++i];
        };
        // Order matters in this chain: "--" must be tested before the unknown-option branch, which
        // would otherwise refuse it. It copies all that follows into rest and ends the loop, so
        // "alvo -- -x.c" leaves "alvo" and "-x.c". A lone "-" is too short to be an option and
        // goes to rest. An option given twice keeps its last value, and --help does not stop the
        // loop, so a bad option after it still throws.
        if (a == "--help" || a == "-h")
            r.help = true;
        else if (a == "--version")
            r.version = true;
        else if (a == "--lang")
            r.lang = parse_lang(value());
        else if (a == "--json")
            r.json = value();
        else if (a == "--build-time")
            r.build_seconds = parse_build_seconds(value());
        else if (take_grader_option(a, value, r))
            continue;
        else if (a == "--")
            rest.insert(rest.end(), args.begin() + static_cast<long>(i) + 1, args.end()), i = args.size();
        else if (a.size() > 1 && a[0] == '-')
            throw BadUsage("unknown option " + a + " (see --help)");
        else
            rest.push_back(a);
    }
    return rest;
}

}  // namespace

// Judges by the ending alone, without looking at the disk. Case counts: ".C" is listed, but
// "SINAL.CPP" is not a source.
bool is_source(const std::string &file)
{
    for (const char *end : {".c", ".cc", ".cpp", ".cxx", ".C"})
        if (ends_with(file, end))
            return true;
    return false;
}

// Looks for fixed names directly in the program's folder: for "hw" and alvo it tries
// hw/alvo/sinal.c, then sinal.cpp, then sinal.cc. It returns all that exist and leaves it to the
// caller to decide what several mean; none gives an empty list.
std::vector<std::string> sources_in(const std::string &dir, Program p)
{
    std::vector<std::string> sources;
    for (const char *file : {"sinal.c", "sinal.cpp", "sinal.cc"})
        if (const std::string path = dir + "/" + name(p) + "/" + file; is_file(path))
            sources.push_back(path);
    return sources;
}

std::vector<Target> targets_in(const std::string &dir)
{
    if (!is_dir(dir))
        throw BadUsage(dir + ": no such folder");
    // Filled in the order of all_programs, not in the order the folder lists its entries.
    std::vector<Target> found;
    for (Program p : all_programs()) {
        // A program without a source is skipped, so a partly finished folder still gives targets.
        // Two sources for one program are refused, since either could be the one meant; the
        // message names the first two found.
        const std::vector<std::string> sources = sources_in(dir, p);
        if (sources.size() > 1)
            throw BadUsage(dir + "/" + name(p) + ": holds " + sources[0].substr(sources[0].rfind('/') + 1) + " and " +
                           sources[1].substr(sources[1].rfind('/') + 1) + ", keep only the one to check");
        if (!sources.empty())
            found.push_back({p, sources});
    }
    if (found.empty())
        throw BadUsage(dir + ": holds none of the programs (as PROGRAM/sinal.c or PROGRAM/sinal.cpp)");
    return found;
}

Request parse_command_line(const std::vector<std::string> &args)
{
    Request r;
    // Set before the options are read so that --lang overrides the environment.
    r.lang = lang_from_environment();
    const std::vector<std::string> rest = take_options(args, r);
    // Returns before the checks on the rest, so "--help" works without a program. Such a request
    // has no targets.
    if (r.help || r.version)
        return r;
    if (r.batch) {
        check_batch(rest, r);
        return r;
    }
    // Past the batch branch, these two options would have no effect, so they are refused. When
    // both were given, the message names --out.
    if (r.out || r.jobs != 0)
        throw BadUsage(std::string(r.out ? "--out" : "-j") + " goes with --batch DIR");
    if (rest.empty())
        throw BadUsage("name a program and its files, or all and a folder (see --help)");
    // "all" is tested before program_named, which does not know it and would report an unknown
    // program.
    if (rest[0] == "all") {
        if (rest.size() != 2)
            throw BadUsage("all takes one folder");
        r.all = true;
        r.targets = targets_in(rest[1]);
        return r;
    }
    const std::optional<Program> p = program_named(rest[0]);
    if (!p)
        throw BadUsage("unknown program " + rest[0] +
                       " (one of resiste_interrupcao, alarme_simples, alarme_rearmado, alvo, exterminador, "
                       "pai_e_filho, or all)");
    if (rest.size() < 2)
        throw BadUsage(rest[0] + ": name its source or executable");
    // The first word was the program; the rest are its files in the order typed. The size test
    // above ensures there is at least one.
    const std::vector<std::string> files(rest.begin() + 1, rest.end());
    require_files(files);
    // A single program makes a list of one target, the same shape `all` produces, so both forms
    // can be handled alike.
    r.targets = {{*p, files}};
    return r;
}

namespace {

// The limits and defaults are typed into the text. Changing kMaxBuildSeconds does not change them
// here, so edit both languages by hand.
std::string usage_en()
{
    return "Usage: sinais-check [OPTIONS] PROGRAM FILE...\n"
           "       sinais-check [OPTIONS] all DIR\n"
           "       sinais-check [OPTIONS] --batch DIR [--out OUT] [-j N]\n"
           "Check a version of one of the six programs of sinais: build it, run it in a\n"
           "sandbox on a terminal and on pipes, and say which behaviours differ and why.\n"
           "PROGRAM is resiste_interrupcao, alarme_simples, alarme_rearmado, alvo,\n"
           "exterminador or pai_e_filho; FILE is its C or C++ source (.c, .cpp; several\n"
           "allowed), or an executable. `all DIR` checks every DIR/PROGRAM/sinal.c (or\n"
           ".cpp) found. `--batch DIR` checks each student's folder DIR/STUDENT as `all`\n"
           "does, N submissions at once, and writes OUT/summary.csv, OUT/summary.html and\n"
           "each submission's report and JSON under OUT/submissions/.\n"
           "\n"
           "  --lang en|pt    the language of the report (default: pt where LANG says pt)\n"
           "  --json FILE     also write the report as JSON (FILE - is standard output)\n"
           "  --gradescope FILE  also write Gradescope's results.json\n"
           "  --junit FILE    also write the checks as JUnit XML (GitLab, Jenkins)\n"
           "  --build-time SECONDS  stop a compile still running after SECONDS, 1 to 240\n"
           "                  (default: 30)\n"
           "  --batch DIR     check every student's folder in DIR (see above)\n"
           "  --out OUT       where a batch writes (default: DIR.check, beside DIR)\n"
           "  -j N            a batch checks N submissions at once (default: one per core)\n"
           "  --help          show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Example:\n"
           "  sinais-check --lang pt alvo alvo/sinal.c\n"
           "\n"
           "Exit status: 0 when every check passed, 1 when one failed (a build failure\n"
           "included), 2 for bad usage or input.\n"
           "Report bugs to " SINAIS_REPORT ".\n";
}

// Mirrors usage_en option by option, with the option names, program names and `all` left
// untranslated because the parser matches them literally.
std::string usage_pt()
{
    return "Uso: sinais-check [OPÇÕES] PROGRAMA ARQUIVO...\n"
           "     sinais-check [OPÇÕES] all PASTA\n"
           "     sinais-check [OPÇÕES] --batch PASTA [--out SAÍDA] [-j N]\n"
           "Confere uma versão de um dos seis programas do sinais: compila, executa numa\n"
           "caixa de areia, num terminal e em pipes, e diz que comportamentos diferem e por\n"
           "quê. PROGRAMA é resiste_interrupcao, alarme_simples, alarme_rearmado, alvo,\n"
           "exterminador ou pai_e_filho; ARQUIVO é o seu fonte em C ou C++ (.c, .cpp; pode\n"
           "ser mais de um), ou um executável. `all PASTA` confere cada\n"
           "PASTA/PROGRAMA/sinal.c (ou .cpp) que houver. `--batch PASTA` confere a pasta\n"
           "de cada aluno, PASTA/ALUNO, como `all` faz, N entregas de cada vez, e escreve\n"
           "SAÍDA/summary.csv, SAÍDA/summary.html e o relatório e o JSON de cada entrega\n"
           "em SAÍDA/submissions/.\n"
           "\n"
           "  --lang en|pt    a língua do relatório (padrão: pt quando LANG diz pt)\n"
           "  --json ARQUIVO  escreve também o relatório em JSON (- é a saída padrão)\n"
           "  --gradescope ARQUIVO  escreve também o results.json do Gradescope\n"
           "  --junit ARQUIVO  escreve também as verificações em JUnit XML\n"
           "                  (GitLab, Jenkins)\n"
           "  --build-time SEGUNDOS  para uma compilação que ainda roda depois de SEGUNDOS,\n"
           "                  de 1 a 240 (padrão: 30)\n"
           "  --batch PASTA   confere a pasta de cada aluno em PASTA (veja acima)\n"
           "  --out SAÍDA     onde o modo de turma escreve (padrão: PASTA.check, ao lado)\n"
           "  -j N            o modo de turma confere N entregas de cada vez (padrão: uma\n"
           "                  por núcleo)\n"
           "  --help          mostra esta ajuda e sai\n"
           "  --version       mostra a versão e sai\n"
           "\n"
           "Exemplo:\n"
           "  sinais-check --lang pt alvo alvo/sinal.c\n"
           "\n"
           "Status de saída: 0 quando todas as verificações passaram, 1 quando alguma\n"
           "falhou (uma falha de compilação inclusive), 2 para uso ou entrada errados.\n"
           "Relate problemas a " SINAIS_REPORT ".\n";
}

}  // namespace

// A value other than pt gets the English text, so a language added to Lang would show English
// until it has a branch here.
std::string usage(Lang lang) { return lang == Lang::pt ? usage_pt() : usage_en(); }

}  // namespace check
