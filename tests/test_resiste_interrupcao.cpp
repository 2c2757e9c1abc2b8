/*
 * Runs the resiste_interrupcao program under the runner and checks its text, timing and reaction
 * to signals. It should narrate once a second, answer the first SIGINT with a two-line report, and
 * die of the second. Each test starts a Program, waits for a known number of lines, sends signals
 * at chosen moments, then compares timestamps, raw output and the way the program ended. Two tests
 * fill the output pipe, so that a signal arrives while a write is blocked.
 */
#include "checks.h"
#include "probes.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

using runner::Options;
using runner::Program;

namespace {

using namespace texts::resiste;

const std::string kReport = kOuch1 + "\n" + kOuch2 + "\n";

void wait_until(Program &p, double at)
{
    if (p.elapsed() < at)
        p.collect(at - p.elapsed());
}

TEST(ResisteInterrupcao, PrintsAtOnceAndThenEverySecondOnAPipe)
{
    Program p("resiste_interrupcao");
    ASSERT_TRUE(p.wait_lines(4, 6.0)) << p.output();
    auto l = p.lines();
    EXPECT_LT(l[0].at, 0.5);
    for (size_t i = 1; i < 4; ++i) {
        // Each gap is checked on its own, so one late line can't be hidden by an early one
        // elsewhere.
        EXPECT_GT(l[i].at - l[i - 1].at, 0.9) << i;
        EXPECT_LT(l[i].at - l[i - 1].at, 1.5) << i;
    }
    p.collect(0.2);
    // The +1 counts each line's newline. Only the first four lines are compared, so a fifth does
    // no harm.
    EXPECT_EQ(p.output().substr(0, 4 * (kNarration.size() + 1)),
              kNarration + "\n" + kNarration + "\n" + kNarration + "\n" + kNarration + "\n");
    EXPECT_FALSE(p.ended());
    EXPECT_EQ(p.errors(), "");
}

struct InterruptCase {
    const char *name;
    bool terminal;      // on a pseudo-terminal, Ctrl-C typed; else kill -INT on pipes
    bool sent;          // kill -INT even on the terminal
    // The expectations don't change with this flag: an inherited SIG_IGN must make no difference
    // to the program.
    bool sigint_ignored;
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class FirstAndSecondInterrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(FirstAndSecondInterrupt, ReportsTheFirstAndDiesOfTheSecond)
{
    const InterruptCase &c = GetParam();
    Options o;
    o.terminal = c.terminal;
    if (c.sigint_ignored)
        o.ignored = {SIGINT};
    Program p("resiste_interrupcao", o);
    auto interrupt = [&] {
        if (c.terminal && !c.sent)
            p.interrupt();
        else
            p.send(SIGINT);
    };

    ASSERT_TRUE(p.wait_lines(2, 4.0)) << p.output();
    wait_until(p, p.lines()[1].at + 0.5);   // in the middle of a sleep
    // Taken just before sending, so the limits below include the signal's delivery.
    const double first = p.elapsed();
    interrupt();
    // Six lines: two narrations, the two of the report (l[2], l[3]), then two more narrations
    // (l[4], l[5]).
    ASSERT_TRUE(p.wait_lines(6, 4.0)) << p.output();
    auto l = p.lines();
    EXPECT_LT(l[3].at - first, 0.3) << "report at once";
    // The signal lands about 0.5 s into the sleep; a resumed sleep would bring l[4] some 0.5 s
    // later, over the 0.3 limit.
    EXPECT_LT(l[4].at - first, 0.3) << "the sleep it cut short is not resumed";
    EXPECT_GT(l[5].at - l[4].at, 0.85) << "then a full second";
    EXPECT_LT(l[5].at - l[4].at, 1.5);

    wait_until(p, l[5].at + 0.5);
    const double second = p.elapsed();
    interrupt();
    auto end = p.wait_end(3.0);
    ASSERT_TRUE(end) << p.output();
    EXPECT_EQ(*end, runner::killed_by(SIGINT));
    EXPECT_LT(p.elapsed() - second, 0.5) << "ends at once, mid-sleep";
    EXPECT_EQ(p.texts(), (std::vector<std::string>{kNarration, kNarration, kOuch1, kOuch2,
                                                  kNarration, kNarration}));
    // Unlike the list of lines above, this compares every byte, newlines included, and shows that
    // the second SIGINT printed nothing.
    EXPECT_EQ(p.output(), kNarration + "\n" + kNarration + "\n" + kReport + kNarration + "\n" +
                              kNarration + "\n");
    EXPECT_EQ(p.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirstAndSecondInterrupt,
    testing::Values(InterruptCase{"CtrlCOnATerminal", true, false, false},
                    InterruptCase{"KillOnATerminal", true, true, false},
                    InterruptCase{"KillOnPipes", false, true, false},
                    InterruptCase{"CtrlCWithSigintInheritedIgnored", true, false, true},
                    InterruptCase{"KillWithSigintInheritedIgnored", false, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The report blocks on a full pipe; a second SIGINT then arrives while it is
// being printed. It must wait: both lines come out whole, then the end.
TEST(ResisteInterrupcao, SecondInterruptDuringTheReportWaitsForIt)
{
    Program p("resiste_interrupcao");
    ASSERT_TRUE(p.wait_lines(1, 2.0));
    int w = probes::fill_output(p);
    p.send(SIGINT);
    // Must be confirmed before the second SIGINT: standard signals don't queue, so two sent before
    // the first is delivered would merge into one.
    ASSERT_TRUE(probes::stuck_writing(p, 1.0)) << "the handler should be stuck in its write";
    p.send(SIGINT);
    EXPECT_TRUE(probes::holds(p, SIGINT, 0.1)) << "the second SIGINT waits for the report";
    close(w);
    auto end = p.wait_end(3.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGINT));
    const std::string out = p.output();
    ASSERT_EQ(out.substr(0, kNarration.size() + 1), kNarration + "\n");
    const size_t filler_end = out.find_first_not_of('.', kNarration.size() + 1);
    // Checked first because substr throws when its start is npos.
    ASSERT_NE(filler_end, std::string::npos) << "no report";
    EXPECT_EQ(out.substr(filler_end), kReport);
}

// A narration line blocks on a full pipe and SIGINT comes meanwhile: line
// and report come out whole, and the sleep after the line is a full second.
TEST(ResisteInterrupcao, InterruptDuringANarrationLineNeverSplitsIt)
{
    Program p("resiste_interrupcao");
    ASSERT_TRUE(p.wait_lines(1, 2.0));
    int w = probes::fill_output(p);
    ASSERT_TRUE(probes::stuck_writing(p, 3.0)) << "main should be stuck writing its line";
    p.send(SIGINT);
    EXPECT_TRUE(probes::holds(p, SIGINT, 0.1)) << "SIGINT waits for the line";
    close(w);
    ASSERT_TRUE(p.wait_for(kReport, 2.0)) << p.output();
    const double report_at = p.elapsed();
    // The third narration: the first line, the one that was blocked, and the one after the full
    // sleep.
    ASSERT_TRUE(p.wait_for(kNarration, 3.0, 3)) << p.output();
    EXPECT_GT(p.elapsed() - report_at, 0.85) << "the sleep after the line lasts the full second";
    std::string out = p.output();
    const std::string tail = out.substr(out.find_first_not_of('.', kNarration.size() + 1));
    // Either order is accepted, as long as neither text is split; both put the full sleep before
    // the last narration.
    EXPECT_TRUE(tail == kNarration + "\n" + kReport + kNarration + "\n" ||
                tail == kReport + kNarration + "\n" + kNarration + "\n")
        << tail;
}

struct OtherSignalCase {
    const char *name;
    int sig;
    bool ignored;   // inherited as SIG_IGN, else default
    bool after_first_interrupt;
};

void PrintTo(const OtherSignalCase &c, std::ostream *os) { *os << c.name; }

class OtherSignals : public testing::TestWithParam<OtherSignalCase> {};

TEST_P(OtherSignals, KeepTheInheritedDisposition)
{
    const OtherSignalCase &c = GetParam();
    Options o;
    if (c.ignored)
        o.ignored = {c.sig};
    Program p("resiste_interrupcao", o);
    ASSERT_TRUE(p.wait_lines(1, 2.0));
    if (c.after_first_interrupt) {
        p.send(SIGINT);
        ASSERT_TRUE(p.wait_for(kReport, 2.0));
    }
    const size_t before = p.lines().size();
    p.send(c.sig);
    // Longer than the one-second sleep, so a program that ignores the signal has time to add a
    // line to `before`.
    auto end = p.wait_end(1.5);
    if (c.ignored) {
        // `*end` is read only when the expectation fails, which is when `end` holds a value.
        EXPECT_FALSE(end) << *end;
        EXPECT_GT(p.lines().size(), before) << "still narrating";
    } else {
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, runner::killed_by(c.sig));
    }
    // The report's text must appear exactly when a SIGINT was sent, whatever the other signal did.
    EXPECT_EQ(p.output().find("Ah,") != std::string::npos, c.after_first_interrupt)
        << "only SIGINT runs the handler";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OtherSignals,
    testing::Values(OtherSignalCase{"TermDefault", SIGTERM, false, false},
                    OtherSignalCase{"TermDefaultAfterReport", SIGTERM, false, true},
                    OtherSignalCase{"TermIgnored", SIGTERM, true, false},
                    OtherSignalCase{"TermIgnoredAfterReport", SIGTERM, true, true},
                    OtherSignalCase{"Usr1Default", SIGUSR1, false, false},
                    OtherSignalCase{"QuitIgnored", SIGQUIT, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
