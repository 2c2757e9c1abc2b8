#include "checks.h"
#include "probes.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

using checks::Due;
using runner::Options;
using runner::Program;

namespace {

using namespace texts::alarme;
using namespace texts::rearmado;

using texts::kTolerance;

using texts::add;
using texts::rearmado::normal_run;

struct StartCase {
    const char *name;
    unsigned pending;
    int printed;
};
void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class Timeline : public testing::TestWithParam<StartCase> {};

// A pending 2-second alarm is replaced by the 10-second one: it never cuts
// the 3-second wait short.
TEST_P(Timeline, SevenLeftAndOneReportEightSecondsAfterTheStart)
{
    Options o;
    o.alarm = GetParam().pending;
    Program p("alarme_rearmado", o);
    p.collect(11.5);
    EXPECT_FALSE(p.ended());
    checks::expect_timeline(p.lines(), normal_run(11, GetParam().printed), kTolerance);
    EXPECT_EQ(p.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Starts, Timeline,
                         testing::Values(StartCase{"Ordinary", 0, 0},
                                         StartCase{"WithAnAlarmPending", 2, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

struct InterruptCase {
    const char *name;
    double at;
    bool typed;   // Ctrl-C on a terminal, else kill -INT on pipes
};
void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class Interrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, IsReportedAndEndsWithStatusOne)
{
    const InterruptCase &c = GetParam();
    Options o;
    o.terminal = c.typed;
    Program p("alarme_rearmado", o);
    p.collect(c.at);
    if (c.typed)
        p.interrupt();
    else
        p.send(SIGINT);
    auto end = p.wait_end(1.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    std::vector<Due> t = normal_run(c.at);
    add(t, {kInt1, kInt2}, c.at);
    checks::expect_timeline(p.lines(), t, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Interrupt,
    testing::Values(InterruptCase{"CtrlCInTheThreeSecondWait", 1.5, true},
                    InterruptCase{"CtrlCInTheLoopBeforeTheReport", 5.5, true},
                    InterruptCase{"CtrlCAfterTheReport", 9.5, true},
                    InterruptCase{"KillInTheThreeSecondWait", 1.5, false},
                    InterruptCase{"KillInTheLoop", 5.5, false}),
    [](const auto &info) { return std::string(info.param.name); });

// An outside SIGALRM in the 3-second wait brings the re-arming forward, so
// more of the 10 s is left; one in the loop leaves the alarm clock alone.
TEST(AlarmeRearmado, OutsideAlarmSignalsAreReportedAndLeaveTheAlarmClockAlone)
{
    Program p("alarme_rearmado");
    p.collect(1.0);
    p.send(SIGALRM);
    p.collect(3.5);
    p.send(SIGALRM);   // at 4.5 s, in a wait of the loop
    p.collect(2.0);

    std::vector<Due> t;
    add(t, {kFirst, returned(0), kSleep}, 0);
    add(t, {kReport, kBack}, 1);
    add(t, {kRearm, returned_again(9), kLoop}, 1);   // 9 s left: 7 or more
    add(t, {kPass1, kPass2}, 2);
    add(t, {kPass1, kPass2}, 3);
    add(t, {kPass1, kPass2}, 4);
    add(t, {kReport, kBack}, 4.5);
    add(t, {kPass1, kPass2}, 4.5);
    add(t, {kPass1, kPass2}, 5.5);
    add(t, {kReport, kBack}, 6);   // the alarm clock's own: 5 s after the re-arming
    add(t, {kPass1, kPass2}, 6);
    checks::expect_timeline(p.lines(), t, kTolerance);
}

// A storm of SIGALRM with Ctrl-C in the middle of it: every line is whole and
// one of the program's texts, every alarm report is whole (an interrupt waits
// for it), main's lines keep their order, and the end is the interrupt report
// with status 1.
TEST(AlarmeRearmado, AStormOfAlarmSignalsWithCtrlCInTheMiddle)
{
    Options o;
    o.terminal = true;
    Program p("alarme_rearmado", o);
    ASSERT_TRUE(p.wait_for(kLoop, 5.0));
    const int sent = probes::storm(p, SIGALRM, 1.0, [&] { p.interrupt(); });
    auto end = p.wait_end(2.0);
    ASSERT_TRUE(end) << "sent " << sent;
    EXPECT_EQ(*end, runner::exited(1));

    auto l = p.lines();
    ASSERT_GE(l.size(), 8U);
    EXPECT_EQ(l[l.size() - 2].text, kInt1);
    EXPECT_EQ(l.back().text, kInt2);
    EXPECT_EQ(p.output().back(), '\n');
    size_t reports = 0;
    for (size_t i = 0; i + 2 < l.size(); ++i)
        if (l[i].text == kReport) {
            ++reports;
            ASSERT_EQ(l[i + 1].text, kBack) << "report cut at line " << i;
        }
    EXPECT_GE(reports, 1U);
    l.resize(l.size() - 2);
    checks::expect_in_order(l, {kReport, kBack},
                             {kFirst, returned(0), kSleep, kRearm, returned_again(7), kLoop}, {kPass1, kPass2});
}

// What main wrote after the filler that fill_output put in the pipe.
std::string after_filler(const Program &p)
{
    const std::string out = p.output();
    const size_t first = out.find(kLoop + "\n");
    const size_t from = out.find_first_not_of('.', first == std::string::npos ? 0 : first + kLoop.size() + 1);
    return from == std::string::npos ? "" : out.substr(from);
}

// Fills the pipe once the loop is announced, before the alarm clock's own
// signal is due; returns the pipe's extra writer, for the test to close.
int fill_at_the_loop(Program &p)
{
    if (!p.wait_for(kLoop, 5.0))
        return -1;
    return probes::fill_output(p);
}

class StuckWriting : public testing::TestWithParam<int> {};

// Main blocks in a write of its own on a full pipe, and a caught signal comes
// meanwhile: the writer holds it until the line is out, so the line comes
// whole and the report after it, also where the report ends the program.
TEST_P(StuckWriting, MainsLineComesWholeBeforeTheReport)
{
    const int sig = GetParam();
    Program p("alarme_rearmado");
    const int w = fill_at_the_loop(p);
    ASSERT_GE(w, 0) << p.output();
    ASSERT_TRUE(probes::stuck_writing(p, 3.0)) << "main should be stuck writing its first pass";
    p.send(sig);
    EXPECT_TRUE(probes::holds(p, sig, 0.2)) << "the signal should wait for main's line";
    close(w);
    const std::string line = kPass1 + "\n";
    if (sig == SIGINT) {
        const auto end = p.wait_end(2.0);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, runner::exited(1));
        EXPECT_EQ(after_filler(p), line + kInt1 + "\n" + kInt2 + "\n");
    } else {
        ASSERT_TRUE(p.wait_for(kBack, 2.0)) << p.output();
        EXPECT_EQ(after_filler(p).substr(0, line.size() + kReport.size() + kBack.size() + 2),
                  line + kReport + "\n" + kBack + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StuckWriting, testing::Values(SIGINT, SIGALRM),
                         [](const auto &info) { return info.param == SIGINT ? "Interrupt" : "Alarm"; });

struct NestedCase {
    const char *name;
    int first;    // its report blocks on the full pipe
    int second;   // sent meanwhile
    std::string tail;
};
void PrintTo(const NestedCase &c, std::ostream *os) { *os << c.name; }

class DuringAReport : public testing::TestWithParam<NestedCase> {};

// One handler blocks in its report's first line, and the other signal comes
// meanwhile: each handler holds the other's signal, so the report comes whole
// before the other acts. An interrupt during the alarm report ends the
// program after it; an alarm during the interrupt report is never reported.
TEST_P(DuringAReport, TheOtherSignalWaitsForTheWholeReport)
{
    const NestedCase &c = GetParam();
    Program p("alarme_rearmado");
    const int w = fill_at_the_loop(p);
    ASSERT_GE(w, 0) << p.output();
    p.send(c.first);   // in the wait before the first pass
    ASSERT_TRUE(probes::stuck_writing(p, 1.0)) << "the handler should be stuck in its report";
    p.send(c.second);
    EXPECT_TRUE(probes::holds(p, c.second, 0.2)) << "the second signal should wait";
    close(w);
    const auto end = p.wait_end(2.0);
    ASSERT_TRUE(end) << p.output();
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_EQ(after_filler(p), c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DuringAReport,
    testing::Values(NestedCase{"InterruptDuringTheAlarmReport", SIGALRM, SIGINT,
                               kReport + "\n" + kBack + "\n" + kInt1 + "\n" + kInt2 + "\n"},
                    NestedCase{"AlarmDuringTheInterruptReport", SIGINT, SIGALRM, kInt1 + "\n" + kInt2 + "\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
