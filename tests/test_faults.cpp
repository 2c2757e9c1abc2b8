// Storms of signals, a reader that stalls or goes away, and no standard
// output at all: each program ends as its signals end it anywhere else, or
// as a well-behaved Unix program does (SIGPIPE), with nothing it printed
// lost or spliced.
#include "checks.h"
#include "probes.h"
#include "programs.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

using runner::End;
using runner::Options;
using runner::Program;

namespace {

using namespace texts::alarme;
using namespace texts::resiste;
using texts::pai_e_filho::kHandler;
using texts::pai_e_filho::kParentLast;
using texts::rearmado::kBack;
using texts::rearmado::kInt1;
using texts::rearmado::kInt2;

TEST(Storm, OfInterruptsLetsResisteReportOnceWholeThenDie)
{
    Program p("resiste_interrupcao");
    ASSERT_TRUE(p.wait_lines(1, 2.0));
    probes::storm(p, SIGINT, 1.0);
    auto end = p.wait_end(2.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGINT));
    // The report once, whole; then at most the one line that main may have
    // been writing when the next SIGINT came (it waits for the line).
    auto t = p.texts();
    const auto report = std::find(t.begin(), t.end(), kOuch1);
    ASSERT_NE(report, t.end()) << p.output();
    ASSERT_LT(report + 1, t.end());
    EXPECT_EQ(report[1], kOuch2);
    EXPECT_LE(t.end() - (report + 2), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), kOuch1), 1);
    checks::expect_in_order(p.lines(), {kOuch1, kOuch2}, {}, {kNarration});
    EXPECT_EQ(p.output().back(), '\n');
}

// The storm fills the pipe while nobody reads it; the program blocks in its
// write, the signals pile up into one pending, and all comes out once the
// test drains the pipe. Ctrl-C (SIGINT) then ends alarme_rearmado with 1.
struct StalledCase {
    const char *name;
    std::set<std::string> reports;
    std::vector<std::string> header;
    bool rearmado;
};
void PrintTo(const StalledCase &c, std::ostream *os) { *os << c.name; }

class StalledReader : public testing::TestWithParam<StalledCase> {};

TEST_P(StalledReader, LosesAndSplicesNothing)
{
    const StalledCase &c = GetParam();
    Program p(c.name);
    ASSERT_TRUE(p.wait_for(kLoop, 5.0));
    // However slow the machine: on until the pipe is full and the program
    // blocks in its write.
    probes::storm_until(p, SIGALRM, 60.0, [&] { return probes::stuck_writing(p, 0); }, false);
    ASSERT_TRUE(probes::stuck_writing(p, 0)) << "the pipe never filled";
    p.collect(1.0);
    EXPECT_FALSE(p.ended());
    if (c.rearmado) {
        p.send(SIGINT);
        auto end = p.wait_end(2.0);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, runner::exited(1));
    }
    auto l = p.lines();
    ASSERT_GT(l.size(), 500U) << "the storm should have filled the pipe";
    if (c.rearmado) {
        EXPECT_EQ(l[l.size() - 2].text, kInt1);
        EXPECT_EQ(l.back().text, kInt2);
        l.resize(l.size() - 2);
    }
    for (size_t i = 0; c.rearmado && i + 1 < l.size(); ++i)
        if (l[i].text == kReport) {
            ASSERT_EQ(l[i + 1].text, kBack) << "line " << i;
        }
    checks::expect_in_order(l, c.reports, c.header, {kPass1, kPass2});
    EXPECT_EQ(p.output().back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StalledReader,
    testing::Values(StalledCase{"alarme_simples",
                                {kReport},
                                {texts::simples::kFirst, returned(0), kLoop},
                                false},
                    StalledCase{"alarme_rearmado",
                                {kReport, kBack},
                                {texts::rearmado::kFirst, returned(0), texts::rearmado::kSleep,
                                 texts::rearmado::kRearm, texts::rearmado::returned_again(7), kLoop},
                                true}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the first SIGALRM ends the parent's wait; the rest stay pending, held
// until it ends. The child goes on as if nothing had happened.
TEST(Storm, OfAlarmsWakesTheParentOnce)
{
    Program p("pai_e_filho");
    ASSERT_TRUE(p.wait_lines(6, 2.0));
    probes::storm(p, SIGALRM, 0.5);
    auto end = p.wait_end(1.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0));
    auto t = p.texts();
    EXPECT_EQ(std::count(t.begin(), t.end(), kHandler), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), kParentLast), 1);
    EXPECT_EQ(t.size(), 8U);
}

// Standard output closed from the start: writes fail, and the programs go on
// reacting to their signals exactly as before.
struct ClosedCase {
    const char *name;
    const char *program;
    std::function<void(Program &)> act;
    End end;
};
void PrintTo(const ClosedCase &c, std::ostream *os) { *os << c.name; }

class ClosedOutput : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedOutput, ChangesNothingButTheOutput)
{
    Options o;
    o.stdout_closed = true;
    if (std::string(GetParam().program) == "exterminador")
        o.preload = {{"kill_guard", KILL_GUARD_PATH}};   // it may signal no one
    Program p(GetParam().program, o);
    p.collect(0.3);
    GetParam().act(p);
    auto end = p.wait_end(3.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, GetParam().end);
}

void interrupt_twice(Program &p)
{
    p.send(SIGINT);
    p.collect(1.5);
    ASSERT_FALSE(p.ended()) << "the first interrupt is survived";
    p.send(SIGINT);
}

void storm_then_interrupt(Program &p)
{
    probes::storm(p, SIGALRM, 0.5);
    ASSERT_FALSE(p.ended());
    p.send(SIGINT);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ClosedOutput,
    testing::Values(ClosedCase{"Resiste", "resiste_interrupcao", interrupt_twice, runner::killed_by(SIGINT)},
                    ClosedCase{"AlarmeSimples", "alarme_simples", storm_then_interrupt, runner::killed_by(SIGINT)},
                    ClosedCase{"AlarmeRearmado", "alarme_rearmado", storm_then_interrupt, runner::exited(1)},
                    ClosedCase{"PaiEFilho", "pai_e_filho", [](Program &p) { p.send(SIGALRM); },
                               runner::exited(0)},
                    ClosedCase{"Exterminador", "exterminador", [](Program &p) { p.close_input(); },
                               runner::exited(1)}),
    [](const auto &info) { return std::string(info.param.name); });

class GoneReader : public testing::TestWithParam<const char *> {};

// The pipe is full and its reader goes away: the blocked write fails with
// EPIPE and the program ends by SIGPIPE, as `prog | head` expects.
TEST_P(GoneReader, EndsItBySigpipe)
{
    Program p(GetParam());
    p.collect(0.2);
    const int w = probes::fill_output(p);
    ASSERT_TRUE(probes::stuck_writing(p, 6.0)) << "never wrote again";
    close(w);
    p.close_output();
    auto end = p.wait_end(2.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGPIPE));
}

// All but exterminador, which waits for its input before it writes again.
std::vector<const char *> writers()
{
    std::vector<const char *> all;
    for (const char *name : programs::kAll)
        if (std::string(name) != "exterminador")
            all.push_back(name);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Programs, GoneReader, testing::ValuesIn(writers()),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
