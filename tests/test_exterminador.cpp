// Every exterminador here runs with kill_guard preloaded: whatever it parses,
// it can signal only a process that this test started.
#include "checks.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

using runner::Options;
using runner::Program;

namespace {

using namespace texts::exterminador;

// An exterminador whose kill calls are reported and allowed only towards
// `allow` (and itself). The runner starts it only once the guard has said
// it is loaded: no input ever reaches an unguarded exterminador.
class Guarded {
public:
    explicit Guarded(const std::vector<pid_t> &allow, Options o = {},
                     const std::string &program = "exterminador", const std::string &guard = KILL_GUARD_PATH)
    {
        std::string list;
        for (pid_t p : allow)
            list += std::to_string(p) + ",";
        o.env.push_back("KILL_GUARD_ALLOW=" + list);
        o.preload.push_back({"kill_guard", guard});
        program_ = std::make_unique<Program>(program, o);
    }

    Program &operator*() { return *program_; }
    Program *operator->() { return program_.get(); }

    // The kill calls made so far.
    std::vector<std::string> kills() const
    {
        std::istringstream reports(program_->reports());
        std::vector<std::string> calls;
        for (std::string line; std::getline(reports, line);)
            if (line.rfind("kill ", 0) == 0)
                calls.push_back(line);
        return calls;
    }

private:
    std::unique_ptr<Program> program_;
};

std::string kill_of(long pid) { return "kill " + std::to_string(pid) + " 9"; }

class KillsAlvo : public testing::TestWithParam<bool> {};

TEST_P(KillsAlvo, WithTheNumberItPrints)
{
    const bool terminal = GetParam();
    Program alvo("alvo");
    ASSERT_TRUE(alvo.wait_lines(2, 2.0));
    const std::string before = alvo.output();
    Options o;
    o.terminal = terminal;
    o.echo = true;
    Guarded ext({alvo.pid()}, o);

    ASSERT_TRUE(ext->wait_for(kPrompt, 2.0)) << "the prompt shows before the wait";
    if (terminal) {
        ext->type("\n\n");   // empty lines are skipped: still waiting, no new prompt
        ext->collect(0.3);
        EXPECT_EQ(ext->output(), kBanner + kPrompt + "\n\n");
        EXPECT_FALSE(ext->ended());
    }
    const std::string typed = std::to_string(alvo.pid()) + "\n";
    ext->type(typed);
    auto end = ext->wait_end(3.0);
    ASSERT_TRUE(end) << ext->output();
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_EQ(ext->output(), kBanner + kPrompt + (terminal ? "\n\n" + typed : "") +
                                 announce(alvo.pid()) + kLast);
    EXPECT_EQ(ext->errors(), "");
    EXPECT_EQ(ext.kills(), std::vector<std::string>{kill_of(alvo.pid())});

    auto alvo_end = alvo.wait_end(2.0);
    ASSERT_TRUE(alvo_end);
    EXPECT_EQ(*alvo_end, runner::killed_by(SIGKILL));
    EXPECT_EQ(alvo.output(), before) << "alvo prints nothing more";
}

INSTANTIATE_TEST_SUITE_P(Output, KillsAlvo, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Terminal" : "Pipe"; });

TEST(Exterminador, ANumberNoProcessHasIsReportedAsAFailure)
{
    const pid_t none = 4194305;   // above the largest pid_max Linux allows
    Guarded ext({none});
    ext->type(std::to_string(none) + "\n");
    auto end = ext->wait_end(3.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_EQ(ext->output(), kBanner + kPrompt + announce(none) + kLast);
    EXPECT_EQ(ext->errors(), diagnostic(no_process(none)));
    EXPECT_EQ(ext.kills(), std::vector<std::string>{kill_of(none)});
}

// With no allow list at all, the guard lets nothing through: alvo, whose
// number it is given, lives on, and the kill is told as a failure.
TEST(Exterminador, TheGuardWithNoListAllowsNoOne)
{
    Program alvo("alvo");
    ASSERT_TRUE(alvo.wait_lines(2, 2.0));
    Options o;
    o.preload.push_back({"kill_guard", KILL_GUARD_PATH});   // and no KILL_GUARD_ALLOW
    Program ext("exterminador", o);
    ASSERT_TRUE(ext.wait_for(kPrompt, 2.0));
    ext.type(std::to_string(alvo.pid()) + "\n");
    auto end = ext.wait_end(3.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_NE(ext.reports().find(kill_of(alvo.pid())), std::string::npos) << ext.reports();
    EXPECT_FALSE(alvo.wait_end(0.3)) << "alvo was killed";
}

// A file copied into memory, at a path that any user's process may open:
// its own /proc/self/fd/N. No file is left behind, whatever ends the test.
struct InMemory {
    int fd = -1;
    std::string path;
    explicit InMemory(const std::string &from)
    {
        std::ifstream in(from, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int rw = memfd_create("copy", MFD_CLOEXEC);
        if (rw < 0 || write(rw, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("memfd copy of " + from);
        // Read-only from here on: a program open for writing cannot be run.
        fd = open(("/proc/self/fd/" + std::to_string(rw)).c_str(), O_RDONLY | O_CLOEXEC);
        close(rw);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~InMemory() { close(fd); }
    InMemory(const InMemory &) = delete;
    InMemory &operator=(const InMemory &) = delete;
};

TEST(Exterminador, AProcessItMayNotSignalIsReportedAsAFailure)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run exterminador as another user";
    Program alvo("alvo");
    ASSERT_TRUE(alvo.wait_lines(2, 2.0));
    Options o;
    o.uid = 65534;   // nobody: may not signal root's alvo, nor reach the build tree
    const InMemory program(runner::program_path("exterminador"));
    const InMemory guard(KILL_GUARD_PATH);
    Guarded ext({alvo.pid()}, o, program.path, guard.path);
    ext->type(std::to_string(alvo.pid()) + "\n");
    auto end = ext->wait_end(3.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_EQ(ext->output(), kBanner + kPrompt + announce(alvo.pid()) + kLast);
    EXPECT_EQ(ext->errors(), diagnostic(no_permission(alvo.pid())));
    EXPECT_FALSE(alvo.ended());
}

TEST(Exterminador, ItsOwnNumberKillsItBeforeTheLastLine)
{
    Guarded ext({});
    ASSERT_TRUE(ext->wait_for(kPrompt, 2.0));
    ext->type(std::to_string(ext->pid()) + "\n");
    auto end = ext->wait_end(3.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGKILL));
    EXPECT_EQ(ext->output(), kBanner + kPrompt + announce(ext->pid()));
    EXPECT_EQ(ext.kills(), std::vector<std::string>{kill_of(ext->pid())});
}

TEST(Exterminador, CtrlCAtThePromptEndsItAndSendsNothing)
{
    Options o;
    o.terminal = true;
    Guarded ext({}, o);
    ASSERT_TRUE(ext->wait_for(kPrompt, 2.0));
    ext->type("12");
    ext->interrupt();
    auto end = ext->wait_end(2.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGINT));
    EXPECT_EQ(ext->output(), kBanner + kPrompt);
    EXPECT_TRUE(ext.kills().empty());
}

// On a terminal, where standard error shares the screen: input ended by
// Ctrl-D leaves the cursor after the prompt or after what was typed, and the
// diagnostic then starts on a line of its own; after a typed newline it does
// not add an empty line.
struct EndOfInputCase {
    const char *name;
    const char *typed;    // \x04 is Ctrl-D
    std::string screen;   // after the banner and the prompt
};
void PrintTo(const EndOfInputCase &c, std::ostream *os) { *os << c.name; }

class EndOfInput : public testing::TestWithParam<EndOfInputCase> {};

TEST_P(EndOfInput, OnATerminalTheDiagnosticStartsOnALineOfItsOwn)
{
    Options o;
    o.terminal = true;
    o.echo = true;
    o.stderr_on_terminal = true;
    Guarded ext({}, o);
    ASSERT_TRUE(ext->wait_for(kPrompt, 2.0));
    ext->type(GetParam().typed);
    auto end = ext->wait_end(3.0);
    ASSERT_TRUE(end) << ext->output();
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_EQ(ext->output(), kBanner + kPrompt + GetParam().screen);
    EXPECT_TRUE(ext.kills().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndOfInput,
    testing::Values(
        EndOfInputCase{"CtrlDAtThePrompt", "\x04", "\n" + diagnostic(kNoNumber)},
        EndOfInputCase{"ZeroThenCtrlD", "0\x04\x04", "0\n" + diagnostic(kNotPositive)},
        EndOfInputCase{"TooLargeThenCtrlD", "99999999999\x04\x04", "99999999999\n" + diagnostic(kTooLarge)},
        EndOfInputCase{"LettersAndEnter", "abc\n", "abc\n" + diagnostic(kNoNumber)},
        EndOfInputCase{"EnterThenCtrlD", "\n\x04", "\n" + diagnostic(kNoNumber)}),
    [](const auto &info) { return std::string(info.param.name); });

// Input as typed, with {} standing for the number of a live alvo and {wrap}
// for that number plus 2^32.
struct InputCase {
    const char *name;
    const char *input;
    bool kills;            // announces and kills the alvo
    std::string error;     // else: the diagnostic on stderr, and status 1
};
void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class Input : public testing::TestWithParam<InputCase> {};

TEST_P(Input, IsReadAsADecimalNumberOrRefused)
{
    const InputCase &c = GetParam();
    Program alvo("alvo");
    ASSERT_TRUE(alvo.wait_lines(2, 2.0));
    std::string input = c.input;
    const std::string pid = std::to_string(alvo.pid());
    if (size_t at = input.find("{}"); at != std::string::npos)
        input.replace(at, 2, pid);
    if (size_t at = input.find("{wrap}"); at != std::string::npos)   // scanf would wrap it to the alvo
        input.replace(at, 6, std::to_string((1LL << 32) + alvo.pid()));

    Guarded ext({alvo.pid()});
    ext->type(input);
    ext->close_input();
    auto end = ext->wait_end(3.0);
    ASSERT_TRUE(end);
    if (c.kills) {
        EXPECT_EQ(*end, runner::exited(0));
        EXPECT_EQ(ext->output(), kBanner + kPrompt + announce(alvo.pid()) + kLast);
        EXPECT_EQ(ext->errors(), "");
        EXPECT_EQ(ext.kills(), std::vector<std::string>{kill_of(alvo.pid())});
        auto alvo_end = alvo.wait_end(2.0);
        ASSERT_TRUE(alvo_end);
        EXPECT_EQ(*alvo_end, runner::killed_by(SIGKILL));
    } else {
        EXPECT_EQ(*end, runner::exited(1));
        EXPECT_EQ(ext->output(), kBanner + kPrompt);
        EXPECT_EQ(ext->errors(), diagnostic(c.error));
        EXPECT_TRUE(ext.kills().empty()) << "no signal for bad input";
        EXPECT_FALSE(alvo.ended());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Input,
    testing::Values(InputCase{"Plain", "{}\n", true, ""},
                    InputCase{"PlusSign", "+{}\n", true, ""},
                    InputCase{"LeadingZeros", "00{}\n", true, ""},
                    InputCase{"BlankLinesAndTabsFirst", "\n \n\t  {}\n", true, ""},
                    InputCase{"JunkRightAfter", "{}abc\n", true, ""},
                    InputCase{"SecondNumber", "{} 1\n", true, ""},
                    InputCase{"NoNewlineAtEnd", "{}", true, ""},
                    InputCase{"Empty", "", false, kNoNumber},
                    InputCase{"OnlyWhiteSpace", " \n\n\t\n", false, kNoNumber},
                    InputCase{"Letters", "abc\n", false, kNoNumber},
                    InputCase{"LettersThenNumber", "x{}\n", false, kNoNumber},
                    InputCase{"LoneSign", "-\n", false, kNoNumber},
                    InputCase{"TwoSigns", "+-{}\n", false, kNoNumber},
                    InputCase{"SignThenBlank", "- {}\n", false, kNoNumber},
                    InputCase{"Zero", "0\n", false, kNotPositive},
                    InputCase{"MinusZero", "-0\n", false, kNotPositive},
                    InputCase{"Negative", "-{}\n", false, kNotPositive},
                    InputCase{"MinusOne", "-1\n", false, kNotPositive},
                    InputCase{"MostNegative", "-2147483648\n", false, kNotPositive},
                    InputCase{"JustPastTheRange", "2147483648\n", false, kTooLarge},
                    InputCase{"WrapsToOneInScanf", "4294967297\n", false, kTooLarge},
                    InputCase{"WrapsToTheTargetInScanf", "{wrap}\n", false, kTooLarge},
                    InputCase{"NegativeBeyondTheRange", "-2147483649\n", false, kTooLarge},
                    InputCase{"LongRunOfDigits", "99999999999999999999999999999999999999\n", false,
                              kTooLarge}),
    [](const auto &info) { return std::string(info.param.name); });

std::string escaped(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s)
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    return out;
}

// Generated inputs, with kill guarded and nothing allowed but the program
// itself: white space, a sign, digits (leading zeros, runs far too long) and
// junk after. The generator knows which number, if any, may be signalled.
TEST(Exterminador, GeneratedInputsSignalOnlyTheNumberTyped)
{
    std::mt19937 random(20261222);
    auto pick = [&](const std::string &from) { return from[random() % from.size()]; };
    for (int i = 0; i < 1500 && !HasFailure(); ++i) {
        std::string input;
        for (unsigned n = random() % 4; n > 0; --n)
            input += pick(" \t\n\v\f\r");
        const unsigned sign = random() % 3;
        input += sign == 0 ? "" : sign == 1 ? "+" : "-";
        std::string digits(random() % 4, '0');
        for (unsigned n = random() % 2 ? random() % 11 : random() % 25; n > 0; --n)
            digits += static_cast<char>('0' + random() % 10);
        input += digits;
        if (random() % 2) {
            input += pick("abcxyz;#.");
            for (unsigned n = random() % 6; n > 0; --n)
                input += pick("0123456789 +-\nabc");
        }

        const size_t first = digits.find_first_not_of('0');
        const std::string significant = first == std::string::npos ? "" : digits.substr(first);
        long long expected = 0;   // none
        if (sign != 2 && !significant.empty() && significant.size() <= 10 &&
            std::stoll(significant) <= 2147483647LL)
            expected = std::stoll(significant);

        Guarded ext({});
        ext->type(input);
        ext->close_input();
        auto end = ext->wait_end(3.0);
        ASSERT_TRUE(end) << escaped(input);
        const bool self = expected == ext->pid();
        EXPECT_EQ(*end, self ? runner::killed_by(SIGKILL) : runner::exited(1)) << escaped(input);
        EXPECT_EQ(ext.kills(), expected > 0 ? std::vector<std::string>{kill_of(expected)} : std::vector<std::string>{})
            << escaped(input);
    }
}

// Random bytes: whatever happens, at most one signal, and only to a number
// that stands in the input as typed.
TEST(Exterminador, RandomBytesNeverSignalANumberNotTyped)
{
    std::mt19937 random(1222);
    for (int i = 0; i < 800 && !HasFailure(); ++i) {
        std::string input;
        for (unsigned n = random() % 40; n > 0; --n)
            input += static_cast<char>(random() % 4 ? random() % 256 : '0' + random() % 10);
        Guarded ext({});
        ext->type(input);
        ext->close_input();
        auto end = ext->wait_end(3.0);
        ASSERT_TRUE(end) << escaped(input);
        const auto kills = ext.kills();
        ASSERT_LE(kills.size(), 1U) << escaped(input);
        if (kills.empty()) {
            EXPECT_EQ(*end, runner::exited(1)) << escaped(input);
            continue;
        }
        const std::string pid = kills[0].substr(5, kills[0].size() - 7);
        EXPECT_EQ(kills[0], "kill " + pid + " 9");
        EXPECT_GT(std::stoll(pid), 0) << escaped(input);
        EXPECT_NE(input.find(pid), std::string::npos) << escaped(input);
    }
}

}  // namespace
