// Every example of the README, the teacher's notes and the manual pages,
// run against the built programs on a terminal as a reader would type it:
// the lines come back byte for byte, Ctrl-C where a line begins with ^C,
// typed text where a line goes on after a prompt, and the times that the
// pauses ("... (3 seconds later)") give. A process number in an example stands
// for the one the run gets. Every exterminador runs with kill_guard.
#include "docs.h"
#include "programs.h"
#include "runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <regex>
#include <sstream>
#include <stdexcept>

using docs::Block;
using docs::Kind;
using runner::Options;
using runner::Program;

namespace {

const std::string kSource = SOURCE_DIR;
const std::vector<std::string> kPrograms(std::begin(programs::kAll), std::end(programs::kAll));

std::vector<Block> all_blocks(std::vector<std::string> &errors)
{
    auto blocks = docs::markdown_blocks(kSource + "/README.md", errors);
    auto notes = docs::markdown_blocks(kSource + "/docs/professor.md", errors);
    blocks.insert(blocks.end(), notes.begin(), notes.end());
    for (const auto &p : kPrograms)
        for (const auto &page : {p + "/" + p + ".1", p + "/" + p + ".pt_BR.1"}) {
            try {
                auto more = docs::man_blocks(kSource + "/" + page, errors);
                blocks.insert(blocks.end(), more.begin(), more.end());
            } catch (const std::exception &e) {
                errors.push_back(e.what());
            }
        }
    for (const char *page : {"/tools/timeline/sinais-timeline.1", "/tools/timeline/sinais-timeline.pt_BR.1"}) {
        auto tool = docs::man_blocks(kSource + page, errors);
        blocks.insert(blocks.end(), tool.begin(), tool.end());
    }
    return blocks;
}

// Shell words: blanks apart, '...' and "..." quoted (no escapes needed here).
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    std::string cur;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'' || c == '"') {
            const size_t close = line.find(c, i + 1);
            cur += line.substr(i + 1, close - i - 1);
            i = close == std::string::npos ? line.size() : close;
            in_word = true;
        } else if (c == ' ') {
            if (in_word)
                w.push_back(cur);
            cur.clear();
            in_word = false;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word)
        w.push_back(cur);
    return w;
}

// "build/bin/NAME" in the README, "NAME" in a manual page.
std::string program_named(const std::string &word, bool readme)
{
    const std::string prefix = readme ? "build/bin/" : "";
    if (word.rfind(prefix, 0) != 0)
        return "";
    const std::string name = word.substr(prefix.size());
    return std::count(kPrograms.begin(), kPrograms.end(), name) ? name : "";
}

// How a session's first command starts its program.
struct Start {
    std::string program;
    std::vector<std::string> wrapper;   // a command that execs the program
    Options options;
    std::string error;
};

Start parse_start(const std::string &command, bool readme)
{
    Start s;
    auto w = words(command);
    const std::vector<std::string> kUnshare = {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
    if (w.size() == 4 && w[0] == "perl" && w[1] == "-e" && w[2].rfind("alarm ", 0) == 0 &&
        w[2].find("; exec @ARGV") != std::string::npos) {
        s.options.alarm = static_cast<unsigned>(std::stoul(w[2].substr(6)));
        w = {w[3]};
    } else if (w.size() == 3 && w[0] == "sh" && w[1] == "-c" && w[2].rfind("trap \"\" INT; exec ", 0) == 0) {
        s.options.ignored = {SIGINT};
        w = {w[2].substr(std::strlen("trap \"\" INT; exec "))};
    } else if (w.size() == kUnshare.size() + 1 && std::equal(kUnshare.begin(), kUnshare.end(), w.begin())) {
        s.wrapper = kUnshare;
        w = {w.back()};
    }
    if (w.size() == 1)
        s.program = program_named(w[0], readme);
    if (s.program.empty())
        s.error = "a command the examples' reader does not know: " + command;
    return s;
}

std::string status_of(const runner::End &e)
{
    return std::to_string(e.signal != 0 ? 128 + e.signal : e.status);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Process numbers as the example shows them, and as the run has them: each
// example number stands for one real process number, and no two for the same.
class Numbers {
public:
    void known(pid_t pid) { pids_.push_back(std::to_string(pid)); }
    void bind(const std::string &shown, const std::string &real) { bound_[shown] = real; }

    // Whether the line the example shows is the line the run printed.
    bool same(const std::string &shown, const std::string &got)
    {
        size_t i = 0, j = 0;
        while (i < shown.size() && j < got.size()) {
            if (!is_digit(shown[i]) || !is_digit(got[j])) {
                if (shown[i++] != got[j++])
                    return false;
                continue;
            }
            const size_t a = i, b = j;
            while (i < shown.size() && is_digit(shown[i]))
                ++i;
            while (j < got.size() && is_digit(got[j]))
                ++j;
            if (!same_number(shown.substr(a, i - a), got.substr(b, j - b)))
                return false;
        }
        return i == shown.size() && j == got.size();
    }

    // The example's text with its numbers as the run has them.
    std::string real(const std::string &shown) const
    {
        std::string out;
        for (size_t i = 0; i < shown.size();) {
            size_t j = i;
            while (j < shown.size() && is_digit(shown[j]))
                ++j;
            if (j == i) {
                out += shown[i++];
                continue;
            }
            const std::string n = shown.substr(i, j - i);
            auto it = bound_.find(n);
            out += it == bound_.end() ? n : it->second;
            i = j;
        }
        return out;
    }

    bool is_bound(const std::string &shown) const { return bound_.count(shown) != 0; }
    std::string pid_list() const
    {
        std::string list;
        for (const auto &p : pids_)
            list += p + ",";
        return list;
    }

private:
    bool same_number(const std::string &shown, const std::string &got)
    {
        auto it = bound_.find(shown);
        if (it != bound_.end())
            return it->second == got;
        if (shown == got)
            return true;
        if (!std::count(pids_.begin(), pids_.end(), got))
            return false;
        for (const auto &b : bound_)
            if (b.second == got)
                return false;
        bound_[shown] = got;
        return true;
    }

    std::vector<std::string> pids_;
    std::map<std::string, std::string> bound_;
};

const std::map<std::string, int> kNumberWords = {{"one", 1},   {"two", 2},     {"three", 3},  {"four", 4},
                                                  {"five", 5},  {"dois", 2},    {"três", 3},   {"quatro", 4},
                                                  {"cinco", 5}};

// A pause line: "... (N seconds later)", "... (N more pairs, one a second)",
// "... (TEXT in the second terminal)", or "..." alone at the end; in the
// Portuguese pages "(N segundos depois)", "(mais N pares, um por segundo)",
// "(TEXT no segundo terminal)".
struct Pause {
    enum class Kind { Later, Pairs, Elsewhere, Open, Unknown } kind = Kind::Unknown;
    double seconds = 0;
    int pairs = 0;
};

Pause parse_pause(const std::string &line)
{
    Pause p;
    if (line == "...") {
        p.kind = Pause::Kind::Open;
        return p;
    }
    std::istringstream in(line.substr(5, line.size() - 6));
    std::string first, second, third;
    in >> first >> second >> third;
    if (line.find("second terminal") != std::string::npos || line.find("segundo terminal") != std::string::npos) {
        p.kind = Pause::Kind::Elsewhere;
    } else if ((second == "seconds" || second == "second") && third == "later" && in.eof()) {
        p.kind = Pause::Kind::Later;
        p.seconds = std::stod(first);
    } else if ((second == "segundos" || second == "segundo") && third == "depois" && in.eof()) {
        p.kind = Pause::Kind::Later;
        p.seconds = std::stod(first);
    } else if (kNumberWords.count(first) && second == "more" && line.find("pairs, one a second)") != std::string::npos) {
        p.kind = Pause::Kind::Pairs;
        p.pairs = kNumberWords.at(first);
    } else if (first == "mais" && kNumberWords.count(second) && line.find("pares, um por segundo)") != std::string::npos) {
        p.kind = Pause::Kind::Pairs;
        p.pairs = kNumberWords.at(second);
    }
    return p;
}

// What bash prints for a job a signal ended, under LANG=C and under
// LANG=pt_BR.UTF-8 (Examples.ShellWordsAreWhatBashPrints holds them to it).
struct ShellWord {
    int signal;
    const char *english, *portuguese;
};
const ShellWord kShellWords[] = {{SIGKILL, "Killed", "Morto"}, {SIGTERM, "Terminated", "Terminado"}, {SIGQUIT, "Quit", "Sair"}};

std::string shell_word(int sig, bool portuguese)
{
    for (const auto &w : kShellWords)
        if (w.signal == sig)
            return portuguese ? w.portuguese : w.english;
    return strsignal(sig);
}

bool is_pause(const std::string &line)
{
    return line == "..." || (line.rfind("... (", 0) == 0 && line.back() == ')');
}

}  // namespace

namespace {

long pid_max()
{
    std::ifstream f("/proc/sys/kernel/pid_max");
    long n = 0;
    f >> n;
    return n;
}

bool setlocale_exists(const char *name)
{
    locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (l == nullptr)
        return false;
    freelocale(l);
    return true;
}

bool is_number(const std::string &w)
{
    return !w.empty() && w.size() < 10 && std::all_of(w.begin(), w.end(), is_digit);
}

// One terminal of an example, with the program its first command starts.
class Session {
public:
    Session(const Block &b, std::vector<const Block *> &waiting, Numbers &numbers, bool second)
        : b_(b), waiting_(waiting), numbers_(numbers), second_(second)
    {
    }
    void run();

private:
    void start(const std::string &command);
    void expect_line(const std::string &shown);
    void expect_lines_any_order(size_t &i);
    void expect_status(const std::string &shown);
    void pause(const Pause &p, const std::string &line);
    void check_pause(const std::string &shown, double at);
    bool next(std::string &text, double &at, double timeout);
    bool type_after_prompt(const std::string &shown);
    void take_echoes(std::string &got);
    void finish();

    const Block &b_;
    std::vector<const Block *> &waiting_;   // second terminals not yet run
    Numbers &numbers_;
    bool second_;
    std::unique_ptr<Program> target_;   // what a number typed into exterminador names
    std::unique_ptr<Program> p_;
    std::string program_;
    size_t seen_ = 0;          // lines of the run matched so far
    bool tail_taken_ = false;  // the unfinished last line, once the run ended
    std::vector<double> at_;   // when each matched line came
    std::vector<std::string> shown_;   // the example's lines matched so far
    Pause pending_;            // the pause before the next line
    bool open_ = false;        // the example ends with "...": the program runs on
    int echoes_owed_ = 0;      // Ctrl-Cs typed whose ^C has not been seen yet
};

void Session::run()
{
    ASSERT_FALSE(b_.lines.empty()) << b_.where;
    ASSERT_EQ(b_.lines[0].rfind("$ ", 0), 0U) << b_.where << ": a session begins with a command";
    start(b_.lines[0].substr(2));
    if (!p_)
        return;
    if (b_.lines[0].find("$ unshare ") == 0 && p_->wait_for("\n", 5.0) && p_->output().rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no namespace of its own here: " << p_->output();
    for (size_t i = 1; i < b_.lines.size() && !testing::Test::HasFatalFailure(); ++i) {
        SCOPED_TRACE(b_.where + " +" + std::to_string(i) + ": " + b_.lines[i]);
        const std::string &line = b_.lines[i];
        if (line == "$ echo $?") {
            ASSERT_LT(i + 1, b_.lines.size());
            expect_status(b_.lines[++i]);
        } else if (is_pause(line)) {
            pause(parse_pause(line), line);
        } else if (b_.any_order) {
            expect_lines_any_order(i);
        } else {
            expect_line(line);
        }
    }
    if (!testing::Test::HasFatalFailure() && !open_)
        finish();
}

void Session::start(const std::string &command)
{
    Start s = parse_start(command, b_.readme);
    ASSERT_TRUE(s.error.empty()) << b_.where << ": " << s.error;
    program_ = s.program;
    s.options.terminal = true;
    s.options.echo = true;
    s.options.stderr_on_terminal = true;
    if (program_ == "exterminador") {
        // A number the example types names a process of the test's own.
        if (s.wrapper.empty() && !second_) {
            target_ = std::make_unique<Program>("alvo");
            ASSERT_TRUE(target_->wait_lines(2, 5.0));
            numbers_.known(target_->pid());
        }
        std::string allow = numbers_.pid_list();
        for (const auto &l : b_.lines)
            for (const auto &w : words(l))
                if (is_number(w) && std::stol(w) > pid_max())
                    allow += w + ",";
        s.options.env.push_back("KILL_GUARD_ALLOW=" + allow);
        s.options.preload.push_back({"kill_guard", KILL_GUARD_PATH});
    }
    std::vector<std::string> argv = s.wrapper;
    argv.push_back(runner::program_path(program_));
    p_ = std::make_unique<Program>(argv, s.options);
    numbers_.known(p_->pid());
}

// The next line of the run: a whole one, or once the run has ended, the
// unfinished last one (the ^C that killed it).
bool Session::next(std::string &text, double &at, double timeout)
{
    for (const double until = p_->elapsed() + timeout;;) {
        if (p_->lines().size() > seen_) {
            text = p_->lines()[seen_].text;
            at = p_->lines()[seen_++].at;
            return true;
        }
        if (p_->ended()) {
            p_->collect(0.5);   // a child may still be writing its last line
            if (p_->lines().size() > seen_)
                continue;
            const std::string out = p_->output();
            const size_t nl = out.rfind('\n');
            text = nl == std::string::npos ? out : out.substr(nl + 1);
            at = p_->elapsed();
            const bool tail = !tail_taken_ && !text.empty();
            tail_taken_ = true;
            return tail;
        }
        if (p_->elapsed() >= until)
            return false;
        p_->collect(0.02);
    }
}

// A line that goes on after what the program printed without a newline
// (a prompt) goes on with what the reader types.
bool Session::type_after_prompt(const std::string &shown)
{
    const std::string out = p_->output();
    const size_t nl = out.rfind('\n');
    const std::string prompt = nl == std::string::npos ? out : out.substr(nl + 1);
    if (prompt.empty() || prompt.size() >= shown.size() || shown.compare(0, prompt.size(), prompt) != 0 ||
        p_->lines().size() > seen_)
        return false;
    const std::string typed = shown.substr(prompt.size());
    if (target_)
        for (const auto &w : words(typed))
            if (is_number(w) && !numbers_.is_bound(w) && std::stol(w) <= pid_max())
                numbers_.bind(w, std::to_string(target_->pid()));
    p_->type(numbers_.real(typed) + "\n");
    return true;
}

// Takes out of a line of the run the echoes of ^C still owed.
void Session::take_echoes(std::string &got)
{
    for (size_t at; echoes_owed_ > 0 && (at = got.find("^C")) != std::string::npos; --echoes_owed_)
        got.erase(at, 2);
}

void Session::expect_line(const std::string &shown)
{
    if (shown.rfind("^C", 0) == 0)
        p_->interrupt();
    else
        for (const double until = p_->elapsed() + 5 + pending_.seconds;
             p_->lines().size() <= seen_ && !p_->ended() && p_->elapsed() < until && !type_after_prompt(shown);)
            p_->collect(0.02);
    std::string got;
    double at = 0;
    if (!next(got, at, 6 + pending_.seconds)) {
        // What the shell prints of a job a signal ended, but for SIGINT and SIGPIPE.
        auto end = p_->wait_end(3.0);
        ASSERT_TRUE(end && end->signal != 0 && end->signal != SIGINT && end->signal != SIGPIPE &&
                    shown == shell_word(end->signal, b_.portuguese))
            << "no line came; the example shows\n  [" << shown << "]\nthe run printed:\n" << p_->output();
        return;
    }
    // The terminal sends SIGINT before it echoes ^C: on another core the
    // handler's text may beat the echo, which then comes on a later line,
    // or last of all. The echo is matched wherever it lands.
    const bool typed = shown.rfind("^C", 0) == 0;
    echoes_owed_ += typed ? 1 : 0;
    take_echoes(got);
    const std::string text = typed ? shown.substr(2) : shown;
    EXPECT_TRUE(numbers_.same(text, got)) << "the example shows\n  [" << shown << "]\nthe run printed\n  [" << got
                                          << "] (less the echo of ^C)";
    check_pause(shown, at);
    at_.push_back(at);
    shown_.push_back(shown);
}

// The times a pause gives: "N seconds later" from the line before.
void Session::check_pause(const std::string &shown, double at)
{
    if (pending_.kind == Pause::Kind::Later && !at_.empty()) {
        EXPECT_GT(at - at_.back(), pending_.seconds - 0.3) << shown;
        EXPECT_LT(at - at_.back(), pending_.seconds + 0.8) << shown;
    }
    pending_ = Pause{};
}

// Lines of two processes, between two pauses: the same lines, in any order.
void Session::expect_lines_any_order(size_t &i)
{
    std::vector<std::string> shown, got;
    for (; i < b_.lines.size() && !is_pause(b_.lines[i]) && b_.lines[i].rfind("$ ", 0) != 0; ++i)
        shown.push_back(b_.lines[i]);
    --i;
    double first = -1;
    for (size_t n = 0; n < shown.size(); ++n) {
        std::string text;
        double at = 0;
        ASSERT_TRUE(next(text, at, 6 + pending_.seconds)) << "the run printed:\n" << p_->output();
        if (first < 0)
            first = at;
        got.push_back(text);
    }
    check_pause(shown.front(), first);
    at_.push_back(first);
    std::sort(shown.begin(), shown.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(shown, got) << "the run printed:\n" << p_->output();
}

void Session::expect_status(const std::string &shown)
{
    auto end = p_->wait_end(5.0);
    ASSERT_TRUE(end) << "still running at `echo $?`";
    EXPECT_EQ(shown, status_of(*end)) << *end;
}

void Session::pause(const Pause &p, const std::string &line)
{
    if (p.kind == Pause::Kind::Unknown) {
        ADD_FAILURE() << "a pause the examples' reader does not know: " << line;
    } else if (p.kind == Pause::Kind::Open) {
        open_ = true;
    } else if (p.kind == Pause::Kind::Pairs) {
        ASSERT_GE(shown_.size(), 2U) << "no pair before " << line;
        const std::string a = shown_[shown_.size() - 2], b = shown_.back();
        for (int k = 0; k < p.pairs; ++k) {
            const double before = at_[at_.size() - 2];
            expect_line(a);
            EXPECT_GT(at_.back() - before, 0.8) << "one pair a second";
            EXPECT_LT(at_.back() - before, 1.8) << "one pair a second";
            expect_line(b);
        }
    } else if (p.kind == Pause::Kind::Elsewhere) {
        for (const auto &w : words(line.substr(5))) {
            if (is_number(w)) {
                EXPECT_TRUE(numbers_.is_bound(w)) << w << " is no number the run has printed";
            }
        }
        ASSERT_FALSE(waiting_.empty()) << "no second terminal follows";
        const Block *second = waiting_.front();
        waiting_.erase(waiting_.begin());
        Session(*second, waiting_, numbers_, true).run();
    } else {
        pending_ = p;
    }
}

void Session::finish()
{
    auto end = p_->wait_end(8.0);
    ASSERT_TRUE(end) << "the example shows no more, but the program runs on:\n" << p_->output();
    p_->collect(0.3);
    std::string extra;
    double at = 0;
    const bool more = next(extra, at, 0.1);
    take_echoes(extra);
    EXPECT_TRUE(!more || extra.empty()) << "the run printed more than the example shows: [" << extra << "]";
}

// Command lines, checked for what they name: programs that exist, targets
// and presets that the build has, pgrep patterns that can match (the
// kernel keeps 15 characters of a name), signals that exist, and only the
// reader's own processes.
class Commands {
public:
    explicit Commands(const Block &b) : b_(b) {}
    void check();

private:
    void check_line(const std::string &line);
    void check_pgrep(const std::vector<std::string> &w);
    void check_cmake(const std::vector<std::string> &w);
    void check_word(const std::string &w);
    const Block &b_;
};

const std::vector<std::string> kCommands = {"cmake", "pgrep", "kill", "ps", "perl", "sh", "tee", "sudo", "apt", "cc",
                                            "gcc", "sinais-timeline", "sinais-check", "man", "dpkg-deb", "rm", "cat", "ctest", "cd", "cpack", "jq"};

bool known_signal(const std::string &name)
{
    if (is_number(name))
        return std::stoi(name) > 0 && std::stoi(name) < NSIG;
    for (int s = 1; s < NSIG; ++s)
        if (const char *abbrev = sigabbrev_np(s))
            if (name == abbrev)
                return true;
    return false;
}

void Commands::check()
{
    for (const auto &l : b_.lines) {
        SCOPED_TRACE(b_.where + ": " + l);
        std::string line = l.rfind("$ ", 0) == 0 ? l.substr(2) : l;
        // "$(pgrep ...)" is a command of its own.
        for (size_t at; (at = line.find("\"$(")) != std::string::npos;) {
            const size_t close = line.find(")\"", at);
            ASSERT_NE(close, std::string::npos);
            check_line(line.substr(at + 3, close - at - 3));
            line.replace(at, close + 2 - at, "PID");
        }
        for (size_t from = 0, to; from < line.size(); from = to + 1) {
            to = std::min({line.find("&&", from), line.find('|', from), std::string::npos});
            if (to == std::string::npos)
                to = line.size();
            std::string part = line.substr(from, to - from);
            part.erase(std::remove(part.begin(), part.end(), '('), part.end());
            part.erase(std::remove(part.begin(), part.end(), ')'), part.end());
            check_line(part);
            if (to < line.size() && line[to] == '&')
                ++to;
        }
    }
}

void Commands::check_line(const std::string &line)
{
    const auto w = words(line);
    if (w.empty())
        return;
    if (!program_named(w[0], b_.readme).empty()) {
        for (size_t i = 1; i < w.size(); ++i)
            EXPECT_TRUE(w[i] == "2>&1") << "the programs take no arguments: " << w[i];
        return;
    }
    const std::string command = w[0].rfind("build/bin/", 0) == 0 && b_.readme ? w[0].substr(10) : w[0];
    EXPECT_TRUE(std::count(kCommands.begin(), kCommands.end(), command)) << "a command the reader does not know: " << w[0];
    for (const auto &word : w)
        check_word(word);
    if (w[0] == "pgrep")
        check_pgrep(w);
    if (w[0] == "cmake")
        check_cmake(w);
    if (w[0] == "kill") {
        ASSERT_GE(w.size(), 3U);
        EXPECT_TRUE(w[1].size() > 1 && w[1][0] == '-' && known_signal(w[1].substr(1))) << w[1];
        EXPECT_EQ(w[2], "PID") << "kill only the process pgrep finds";
    }
    if (w[0] == "tee") {
        EXPECT_EQ(w.back().rfind("~/", 0), 0U) << "a log in the reader's home, outside the working folder";
    }
    if (w[0] == "ps") {
        auto u = std::find(w.begin(), w.end(), "-u");
        EXPECT_TRUE(u != w.end() && u + 1 != w.end() && u[1] == "$USER") << "only the reader's own processes";
        for (const char *every : {"-C", "-e", "-A", "ax", "aux", "-ax"})
            EXPECT_EQ(std::find(w.begin(), w.end(), every), w.end()) << "every user's processes: " << every;
    }
}

// A word that names one of the programs names it rightly, and a file is
// never one in /tmp, which every user of the machine shares.
void Commands::check_word(const std::string &w)
{
    EXPECT_EQ(w.find("/tmp/"), std::string::npos) << "a file in the shared /tmp: " << w;
    const size_t at = w.find("build/bin/");
    if (b_.readme && at != std::string::npos) {
        EXPECT_TRUE(!program_named(w.substr(at), true).empty() || w.substr(at) == "build/bin/sinais-timeline" ||
                    w.substr(at) == "build/bin/sinais-check")
            << w;
    }
}

void Commands::check_pgrep(const std::vector<std::string> &w)
{
    const auto flag = [&](const std::string &f) { return std::find(w.begin(), w.end(), f); };
    EXPECT_TRUE(flag("-n") != w.end() || flag("-o") != w.end()) << "one process: the newest or the oldest";
    auto u = flag("-u");
    EXPECT_TRUE(u != w.end() && u + 1 != w.end() && u[1] == "$USER") << "only the reader's own processes";
    auto x = flag("-x");
    if (x != w.end()) {
        ASSERT_NE(x + 1, w.end());
        bool matches = false;
        for (const auto &p : kPrograms)
            matches = matches || p.substr(0, 15) == x[1];
        EXPECT_TRUE(matches) << "pgrep -x compares the first 15 characters of a name: " << x[1];
    }
    auto f = flag("-f");
    if (f != w.end()) {
        ASSERT_NE(f + 1, w.end());
        EXPECT_FALSE(program_named(f[1], b_.readme).empty()) << f[1];
    }
    EXPECT_TRUE(x != w.end() || f != w.end());
}

void Commands::check_cmake(const std::vector<std::string> &w)
{
    const std::string presets = docs::slurp(kSource + "/CMakePresets.json");
    std::string targets;
    for (const char *f : {"/CMakeLists.txt", "/bench/CMakeLists.txt", "/tools/CMakeLists.txt"})
        targets += docs::slurp(kSource + f);
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i] == "--preset") {
            EXPECT_NE(presets.find("\"name\": \"" + w[i + 1] + "\""), std::string::npos) << "no preset " << w[i + 1];
        }
        if (w[i] != "--target")
            continue;
        for (size_t j = i + 1; j < w.size() && w[j][0] != '-'; ++j)
            EXPECT_TRUE(std::count(kPrograms.begin(), kPrograms.end(), w[j]) ||
                        targets.find("add_custom_target(" + w[j]) != std::string::npos ||
                        targets.find("add_executable(" + w[j] + " ") != std::string::npos)
                << "no target " << w[j];
    }
}

TEST(Examples, CommandsNameWhatExists)
{
    std::vector<std::string> errors;
    size_t checked = 0;
    for (const auto &b : all_blocks(errors))
        if (b.kind == Kind::Commands) {
            Commands(b).check();
            ++checked;
        }
    EXPECT_GE(checked, 8U);
}

// What a reader looks for first: the contents, the two set-up commands
// within the first screens, the safety box; the benchmark's tables live in
// bench/results.md, the test internals in docs/testing.md.
TEST(Readme, PutsFirstWhatAReaderNeedsFirst)
{
    std::istringstream in(docs::slurp(kSource + "/README.md"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    auto first = [&](const std::string &text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return i + 1;
        return lines.size() + 1;
    };
    EXPECT_LE(first("Contents:"), 30U);
    EXPECT_LE(first("cmake -S . -B build && cmake --build build"), 90U);
    EXPECT_LE(first("cmake --workflow --preset test"), 90U);
    EXPECT_LE(first("## Safe to try"), 90U);
    EXPECT_GT(first("| median |"), lines.size()) << "the benchmark's tables are in bench/results.md";
    EXPECT_LE(first("(bench/results.md)"), lines.size());
    EXPECT_LE(first("(docs/testing.md)"), lines.size());
    EXPECT_LE(first("[LICENSE](LICENSE)"), lines.size());

    // Every file it links to is there.
    for (const auto &l : lines)
        for (size_t at = l.find("]("); at != std::string::npos; at = l.find("](", at + 1)) {
            const std::string target = l.substr(at + 2, l.find_first_of(") ", at) - at - 2);
            if (target[0] != '#' && target.find("://") == std::string::npos) {
                EXPECT_EQ(access((kSource + "/" + target).c_str(), R_OK), 0) << "no file " << target;
            }
        }

    // Every "(#anchor)" names a heading, as GitHub makes anchors of them.
    std::vector<std::string> anchors;
    for (const auto &l : lines) {
        if (l.rfind("## ", 0) != 0)
            continue;
        std::string a;
        for (char c : l.substr(3))
            if (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
                a += static_cast<char>(tolower(static_cast<unsigned char>(c)));
            else if (c == ' ')
                a += '-';
        anchors.push_back(a);
    }
    for (const auto &l : lines)
        for (size_t at = l.find("](#"); at != std::string::npos; at = l.find("](#", at + 1)) {
            const std::string a = l.substr(at + 3, l.find(')', at) - at - 3);
            EXPECT_TRUE(std::count(anchors.begin(), anchors.end(), a)) << "no heading for #" << a;
        }
}

// Where the README tells what a scenario does, the scenario does it:
// "(`NAME.scenario`: start `PROG`, send it `kill -SIG` at S s, type Ctrl-C
// at S s)".
TEST(Readme, TellsWhatItsScenariosDo)
{
    const std::string readme = docs::slurp(kSource + "/README.md");
    const std::regex told(R"(`([a-z_]+)\.scenario`: ([^)]*)\))");
    const std::regex step(R"((start `([a-z_]+)`|`kill -([A-Z]+)` at ([0-9.]+) s|Ctrl-C at ([0-9.]+) s))");
    size_t checked = 0;
    for (std::sregex_iterator m(readme.begin(), readme.end(), told), end; m != end; ++m) {
        std::istringstream in(docs::slurp(kSource + "/docs/timelines/" + (*m)[1].str() + ".scenario"));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        const auto has = [&](const std::string &first, double at, const std::string &rest) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
                std::istringstream w(l);
                std::string a, b, c;
                w >> a >> b >> c;
                return at < 0 ? a == first && b == rest : a == first && std::stod(b) == at && c == rest;
            });
        };
        const std::string said = (*m)[2];
        for (std::sregex_iterator s(said.begin(), said.end(), step), send; s != send; ++s, ++checked) {
            const auto &x = *s;
            if (x[2].matched) {
                EXPECT_TRUE(has("program", -1, x[2])) << x[0];
            } else if (x[3].matched) {
                EXPECT_TRUE(has("at", std::stod(x[4]), "kill:" + x[3].str())) << x[0];
            } else {
                EXPECT_TRUE(has("at", std::stod(x[5]), "ctrl-c")) << x[0];
            }
        }
    }
    EXPECT_GE(checked, 3U);
}

// A program's source in the README compiles, warnings as errors, with the
// system's C compiler (read from a pipe, written nowhere).
TEST(Examples, CProgramsCompile)
{
    std::vector<std::string> errors;
    for (const auto &b : all_blocks(errors)) {
        if (b.kind != Kind::Code)
            continue;
        if (access("/usr/bin/cc", X_OK) != 0)
            GTEST_SKIP() << "no C compiler (Debian: gcc)";
        Options o;
        o.standard_preload = false;
        Program cc({"/usr/bin/cc", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-x", "c", "-"}, o);
        std::string source;
        for (const auto &l : b.lines)
            source += l + "\n";
        cc.type(source);
        cc.close_input();
        auto end = cc.wait_end(60.0);
        ASSERT_TRUE(end) << b.where;
        EXPECT_EQ(*end, runner::exited(0)) << b.where << ":\n" << cc.errors();
    }
}

struct Named {
    const Block *block;
    std::vector<const Block *> second;
};
void PrintTo(const Named &n, std::ostream *os) { *os << n.block->where.substr(kSource.size() + 1); }

std::vector<std::string> load_errors;
std::vector<Block> loaded;

std::vector<Named> sessions()
{
    loaded = all_blocks(load_errors);
    std::vector<Named> s;
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].kind != Kind::Session)
            continue;
        Named n{&loaded[i], {}};
        for (size_t j = i + 1; j < loaded.size() && loaded[j].kind == Kind::SecondTerminal; ++j)
            n.second.push_back(&loaded[j]);
        s.push_back(n);
    }
    return s;
}

class Example : public testing::TestWithParam<Named> {};

TEST_P(Example, RunsAsShown)
{
    Named n = GetParam();
    Numbers numbers;
    Session(*n.block, n.second, numbers, false).run();
    EXPECT_TRUE(n.second.empty()) << "a second terminal that no pause of " << n.block->where << " runs";
}

INSTANTIATE_TEST_SUITE_P(Docs, Example, testing::ValuesIn(sessions()), [](const auto &info) {
    std::string name = info.param.block->where.substr(kSource.size() + 1);
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// The words the pages give for the shell's line are what bash prints, in
// English and in Portuguese; a Portuguese page that gives the English one
// gives its reader's too.
TEST(Examples, ShellWordsAreWhatBashPrints)
{
    for (const char *lang : {"C", "pt_BR.UTF-8"}) {
        if (std::string(lang) != "C" && !setlocale_exists(lang)) {
            if (const char *ci = getenv("CI"); ci != nullptr && std::string(ci) == "true")
                ADD_FAILURE() << "no locale " << lang << ", which CI generates";
            continue;
        }
        for (const auto &w : kShellWords) {
            // A job that the signal ends, as bash reports it; the script is
            // fixed, the locale and the signal come in as its arguments.
            Options o;
            o.standard_preload = false;
            Program bash({"/bin/bash", "-c", "LC_ALL=$0; /bin/sh -c \"kill -$1 \\$\\$\"; :", lang, sigabbrev_np(w.signal)},
                         o);
            ASSERT_TRUE(bash.wait_end(10.0));
            bash.collect(0.3);
            const std::string want = lang[0] == 'C' ? w.english : w.portuguese;
            std::string errors = bash.errors();
            std::replace(errors.begin(), errors.end(), '\n', ' ');
            const auto said = words(errors);
            EXPECT_TRUE(std::count(said.begin(), said.end(), want)) << lang << ": " << bash.errors();
        }
    }
    for (const auto &p : kPrograms) {
        const std::string page = docs::slurp(kSource + "/" + p + "/" + p + ".pt_BR.1");
        for (const auto &w : kShellWords)
            if (page.find(std::string("\"") + w.english + "\"") != std::string::npos) {
                EXPECT_NE(page.find(std::string("\"") + w.portuguese + "\""), std::string::npos)
                    << p << ".pt_BR.1 gives \"" << w.english << "\" alone";
            }
    }
}

// A report of sinais-check's as the README and the worksheet show it
// (```console check): the command run in the checkout, every line of the
// report as shown, the name of the checker's temporary folder standing for
// any, and the status that `echo $?` shows.
std::vector<Block> check_blocks()
{
    std::vector<std::string> ignored;   // the other blocks are the other tests'
    std::vector<Block> found;
    for (const char *doc : {"/README.md", "/docs/roteiro.md"})
        for (const Block &b : docs::markdown_blocks(kSource + doc, ignored))
            if (b.kind == Kind::Check)
                found.push_back(b);
    return found;
}

// "/tmp/sinais-check.Ab12Cd/" (wherever $TMPDIR is) as "TEMP/".
std::string any_temporary_folder(const std::string &line)
{
    static const std::regex folder("[^ ']*/sinais-check\\.[A-Za-z0-9]{6}/");
    return std::regex_replace(line, folder, "TEMP/");
}

class CheckExample : public testing::TestWithParam<Block> {};

}  // namespace

namespace docs {
void PrintTo(const Block &b, std::ostream *os) { *os << b.where.substr(kSource.size() + 1); }
}  // namespace docs

namespace {

TEST_P(CheckExample, ReportsAsShown)
{
    const Block &b = GetParam();
    ASSERT_GE(b.lines.size(), 2U) << b.where;
    const std::string prefix = "$ build/bin/sinais-check ";
    ASSERT_EQ(b.lines[0].rfind(prefix, 0), 0U) << b.where << ": a report begins with its command";
    std::vector<std::string> argv = {"/usr/bin/env", "-C", kSource, CHECK_PATH};
    for (const std::string &w : words(b.lines[0].substr(prefix.size())))
        argv.push_back(w);
    Options o;
    o.standard_preload = false;
    Program check(argv, o);
    const auto end = check.wait_end(120);
    ASSERT_TRUE(end) << "sinais-check still ran after 120 s";
    std::istringstream got(check.output());
    size_t i = 1;
    for (std::string line; i < b.lines.size() && b.lines[i] != "$ echo $?"; ++i) {
        std::getline(got, line);
        EXPECT_EQ(any_temporary_folder(b.lines[i]), any_temporary_folder(line)) << b.where << " +" << i;
    }
    std::string more;
    EXPECT_FALSE(std::getline(got, more)) << b.where << ": the report goes on: " << more;
    if (i + 1 < b.lines.size()) {
        EXPECT_EQ(b.lines[i + 1], status_of(*end)) << b.where;
    }
    EXPECT_EQ(check.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Docs, CheckExample, testing::ValuesIn(check_blocks()), [](const auto &info) {
    std::string name = info.param.where.substr(kSource.size() + 1);
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(Examples, EveryBlockIsMarked)
{
    for (const auto &e : load_errors)
        ADD_FAILURE() << e;
    EXPECT_GE(loaded.size(), 12U);
}

}  // namespace
