#include "build.h"

#include "runner.h"

#include <sstream>

namespace check {

namespace {

constexpr double kCompileTimeout = 120;
constexpr size_t kFirstLines = 12;

bool is_cxx(const std::string &file)
{
    for (const char *end : {".cc", ".cpp", ".cxx", ".C"})
        if (const std::string e = end; file.size() > e.size() && file.compare(file.size() - e.size(), e.size(), e) == 0)
            return true;
    return false;
}

std::string first_lines(const std::string &text, size_t n)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; n > 0 && std::getline(in, line); --n)
        out += line + "\n";
    return out;
}

Check build_check(Program p) { return checks_of(p).front(); }

}  // namespace

std::vector<std::string> compile_command(const Target &t, const std::string &executable)
{
    bool cxx = false;
    for (const std::string &f : t.files)
        cxx = cxx || is_cxx(f);
    std::vector<std::string> argv = {cxx ? "c++" : "cc", "-Wall", "-Wextra", "-g", "-o", executable};
    argv.insert(argv.end(), t.files.begin(), t.files.end());
    return argv;
}

std::string shown(const std::vector<std::string> &argv)
{
    std::string out;
    for (const std::string &word : argv) {
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                   "0123456789-_./=+,:@%") == std::string::npos;
        std::string quoted = "'";
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += (out.empty() ? "" : " ") + (plain ? word : quoted + "'");
    }
    return out;
}

Result build(const Target &t, const std::string &dir, std::string &executable)
{
    Result r;
    r.check = build_check(t.program);
    if (!is_source(t.files.front())) {
        executable = t.files.front();
        return r;
    }
    executable = dir + "/" + name(t.program);
    const std::vector<std::string> argv = compile_command(t, executable);
    Build b{shown(argv), "", true};
    runner::Options o;
    o.standard_preload = false;
    std::optional<runner::End> end;
    std::string said;
    try {
        runner::Program compiler(argv, o);
        end = compiler.wait_end(kCompileTimeout);
        said = compiler.errors() + compiler.output();
    } catch (const std::runtime_error &e) {
        b.found = false;
        said = e.what();
    }
    r.passed = b.found && end && *end == runner::exited(0);
    if (!r.passed) {
        b.output = first_lines(said.empty() && !end ? "the compiler ran too long\n" : said, kFirstLines);
        r.expected = Text{""};
        r.hint = b.found ? Hint::none : Hint::no_compiler;
    }
    r.actual = b;
    return r;
}

}  // namespace check
