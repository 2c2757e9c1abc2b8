#include "checks.h"
#include "probes.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using checks::Due;
using runner::Options;
using runner::Program;

namespace {

using namespace texts::alarme;
using texts::simples::kFirst;

using texts::kTolerance;

std::vector<Due> start(int value) { return {{kFirst, 0}, {returned(value), 0}, {kLoop, 0}}; }

void add_pass(std::vector<Due> &t, double at)
{
    t.push_back({kPass1, at});
    t.push_back({kPass2, at});
}

using texts::simples::normal_run;

struct StartCase {
    const char *name;
    unsigned pending;   // alarm left armed by whoever started the program
    int printed;
};
void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class Timeline : public testing::TestWithParam<StartCase> {};

// A pending alarm is replaced: its seconds are printed, and it never comes
// (the 7-second one would have come inside this run).
TEST_P(Timeline, OneReportFiveSecondsAfterTheStart)
{
    Options o;
    o.alarm = GetParam().pending;
    Program p("alarme_simples", o);
    p.collect(7.5);
    EXPECT_FALSE(p.ended());
    ASSERT_NO_FATAL_FAILURE(checks::expect_timeline(p.lines(), normal_run(GetParam().printed), kTolerance));
    auto l = p.lines();
    EXPECT_LT(l[12].at - l[11].at, 0.2) << "the wait the report cut short is not resumed";
    EXPECT_EQ(p.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Starts, Timeline,
                         testing::Values(StartCase{"Ordinary", 0, 0},
                                         StartCase{"WithAnAlarmPending", 7, 7}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AlarmeSimples, OutsideAlarmSignalsAreReportedAndLeaveTheAlarmClockAlone)
{
    Program p("alarme_simples");
    p.collect(2.5);
    p.send(SIGALRM);   // in a wait, before the alarm clock's own
    p.collect(4.0);
    p.send(SIGALRM);   // in the loop, after it
    p.collect(0.4);

    std::vector<Due> t = start(0);
    add_pass(t, 1);
    add_pass(t, 2);
    t.push_back({kReport, 2.5});
    add_pass(t, 2.5);   // at once: the wait is not resumed
    add_pass(t, 3.5);
    add_pass(t, 4.5);
    t.push_back({kReport, 5});   // the alarm clock's own, still on time
    add_pass(t, 5);
    add_pass(t, 6);
    t.push_back({kReport, 6.5});
    add_pass(t, 6.5);
    checks::expect_timeline(p.lines(), t, kTolerance);
}

TEST(AlarmeSimples, CtrlCBeforeTheAlarmEndsItAtOnce)
{
    Options o;
    o.terminal = true;
    Program p("alarme_simples", o);
    p.collect(2.5);
    p.interrupt();
    auto end = p.wait_end(1.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGINT));
    p.collect(3.5);   // past the alarm: nothing more can come
    std::vector<Due> t = start(0);
    add_pass(t, 1);
    add_pass(t, 2);
    checks::expect_timeline(p.lines(), t, kTolerance);
}

// Hundreds of outside SIGALRMs while the program prints: it survives, every
// line is one of its texts whole, and main's lines keep their order.
TEST(AlarmeSimples, SurvivesAStormOfAlarmSignals)
{
    Options o;
    o.terminal = true;
    Program p("alarme_simples", o);
    ASSERT_TRUE(p.wait_for(kLoop, 2.0));
    // At least a second and 300 signals, however slow the machine.
    int tries = 0;
    const double from = p.elapsed();
    const int sent = probes::storm_until(p, SIGALRM, 60.0, [&] { return ++tries > 300 && p.elapsed() - from >= 1.0; });
    p.collect(1.5);
    EXPECT_FALSE(p.ended());
    EXPECT_GT(sent, 300);

    const auto l = p.lines();
    const auto reports = std::count_if(l.begin(), l.end(), [](const runner::Line &x) { return x.text == kReport; });
    EXPECT_GE(reports, 2);
    EXPECT_LE(reports, sent + 1);
    ASSERT_GE(l.size(), 5U);
    checks::expect_in_order(l, {kReport}, {kFirst, returned(0), kLoop}, {kPass1, kPass2});
    EXPECT_EQ(p.output().back(), '\n');
}

}  // namespace
