/*
 * Turns a submission into an executable and a verdict on how that went. A source is copied with
 * its headers into a folder of its own, a command line is made from the copied names, and the
 * compiler runs there in a sandbox under strace. Its end, its text and its trace then become the
 * build check's result. The folder needs its owner and mode before the sandboxed compiler writes
 * into it. The executable's path is handed back even when the compile fails, so a caller must look
 * at the result first.
 */
#include "build.h"

#include "judge.h"
#include "runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace check {

namespace {

namespace fs = std::filesystem;

// A compile's own limits: far above what a student's program needs.
constexpr unsigned kCompileCpu = 30;
constexpr unsigned long kCompileFile = 64UL << 20;
constexpr size_t kFirstLines = 12;
const uid_t kNobody = 65534;   // who the sandbox runs as, when started as root

// What strace watches of a compile: what a limit makes fail.
const std::vector<std::string> kLimitTrace = {"-f", "-qq", "--seccomp-bpf", "-ttt", "-e",
                                              "trace=mmap,write,clone,clone3,fork,vfork"};

// An ending must be shorter than the whole string, so a file called just .cc does not match. Case
// counts: .C is C++ and .c is not.
bool ends_in(const std::string &file, std::initializer_list<const char *> endings)
{
    for (const char *end : endings)
        if (const std::string e = end; file.size() > e.size() && file.compare(file.size() - e.size(), e.size(), e) == 0)
            return true;
    return false;
}

bool is_cxx(const std::string &file) { return ends_in(file, {".cc", ".cpp", ".cxx", ".C"}); }

std::string first_lines(const std::string &text, size_t n)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; n > 0 && std::getline(in, line); --n)
        out += line + "\n";
    return out;
}

// Relies on the build check standing first in the program's list of checks.
Check build_check(Program p) { return checks_of(p).front(); }

bool on_path(const std::string &command)
{
    // An empty entry in PATH means the current folder, as in a shell; with PATH unset, two usual
    // folders are tried.
    const char *path = getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access(((dir.empty() ? "." : dir) + "/" + command).c_str(), X_OK) == 0)
            return true;
    return false;
}

void copy_into(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw std::runtime_error("copy " + from.string() + ": " + ec.message());
    // copy_file carries the source's mode over, so a 0600 file would stay closed to the sandbox's
    // user.
    chmod(to.c_str(), 0644);
}

// The sources under names of their own in `folder`, and the headers that
// stand beside them, for their #include "...": the compiler reads the
// copies, where the sandbox's user may read them.
std::vector<std::string> copy_sources(const Target &t, const fs::path &folder)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    // Two files may share a name: a/main.c and b/main.c become main.c and 2_main.c, the number
    // being the file's place in the list.
    for (const std::string &f : t.files) {
        std::string name = fs::path(f).filename().string();
        if (!taken.insert(name).second)
            taken.insert(name = std::to_string(names.size() + 1) + "_" + name);
        copy_into(f, folder / name);
        names.push_back(name[0] == '-' ? "./" + name : name);   // a name, never an option of the compiler's
    }
    // Headers come after the sources have claimed their names, so none overwrites a source; of two
    // headers with one name, the first found stays. A folder that cannot be opened adds none.
    for (const std::string &f : t.files) {
        std::error_code ec;
        for (const fs::directory_entry &e : fs::directory_iterator(fs::path(f).parent_path().empty() ? "." : fs::path(f).parent_path(), ec))
            if (e.is_regular_file(ec) && ends_in(e.path().string(), {".h", ".hpp", ".hh"}) &&
                taken.insert(e.path().filename().string()).second)
                copy_into(e.path(), folder / e.path().filename());
    }
    return names;
}

runner::Options compile_options(const std::string &init, const std::string &folder, unsigned seconds)
{
    runner::Options o;
    o.standard_preload = false;
    o.trace = kLimitTrace;
    o.sandbox = runner::Sandbox{};
    o.sandbox->init = init;
    o.sandbox->read_only = {init};
    o.sandbox->writable = {folder};
    o.sandbox->chdir = folder;
    o.sandbox->cpu_seconds = std::max(kCompileCpu, seconds);   // a longer wall limit is not cut short by CPU
    o.sandbox->file_bytes = kCompileFile;
    return o;
}

}  // namespace

std::vector<std::string> compile_command(const std::vector<std::string> &files, const std::string &program)
{
    // One C++ file makes the whole command c++, for the C files in it too.
    bool cxx = false;
    for (const std::string &f : files)
        cxx = cxx || is_cxx(f);
    std::vector<std::string> argv = {cxx ? "c++" : "cc", "-Wall", "-Wextra", "-g", "-o", program};
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

std::string shown(const std::vector<std::string> &argv)
{
    std::string out;
    for (const std::string &word : argv) {
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                   "0123456789-_./=+,:@%") == std::string::npos;
        // A quote inside a word closes the quoting, adds an escaped quote and opens it again: it's
        // becomes 'it'\''s'. An empty word is not plain, so it shows as ''.
        std::string quoted = "'";
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += (out.empty() ? "" : " ") + (plain ? word : quoted + "'");
    }
    return out;
}

Result build(const Target &t, const std::string &dir, const std::string &init, unsigned seconds,
             std::string &executable)
{
    Result r;
    r.check = build_check(t.program);
    // A file that is no source is taken as the executable where it stands, with nothing copied or
    // compiled.
    if (!is_source(t.files.front())) {
        executable = t.files.front();
        return r;
    }
    const fs::path folder = fs::path(dir) / "build";
    fs::create_directory(folder);
    chmod(folder.c_str(), 0755);
    // Started as root, the sandbox runs as kNobody, who could not create the output in a
    // root-owned 0755 folder.
    if (geteuid() == 0 && chown(folder.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("chown " + folder.string() + ": " + strerror(errno));
    executable = (folder / name(t.program)).string();
    const std::vector<std::string> argv = compile_command(copy_sources(t, folder), name(t.program));
    Build b{shown(argv), "", on_path(argv[0])};
    std::optional<runner::End> end;
    std::string said;
    if (b.found) {
        runner::Program compiler(argv, compile_options(init, folder.string(), seconds));
        end = compiler.wait_end(seconds);
        said = compiler.errors() + compiler.output();
        b.stopped = limits_in(timeline::parse_trace(compiler.trace()));
        if (!end)
            b.stopped.push_back(Limit::time);
    }
    // Warnings alone do not fail the build, nor does a limit seen in the trace if the compiler
    // still exited with 0 in time.
    r.passed = b.found && end && *end == runner::exited(0);
    if (!r.passed) {
        // For text that is empty or all newlines the search gives npos, which min turns into the
        // size, so substr yields nothing instead of throwing. For two newlines and then "error" it
        // starts at 2.
        b.output = first_lines(said.substr(std::min(said.size(), said.find_first_not_of('\n'))), kFirstLines);
        r.expected = Text{""};
        r.hint = !b.found ? Hint::no_compiler : !b.stopped.empty() ? Hint::compile_stopped : Hint::none;
    }
    r.actual = b;
    return r;
}

}  // namespace check
