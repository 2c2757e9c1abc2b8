/*
 * Runs alvo and checks its rhythm, a pass of two lines every two seconds, and what signals do to
 * it. Each test starts a Program of its own and waits for full passes before it measures or sends
 * a signal. The output is then compared whole with passes built from the child's own pid, so a
 * stray line fails too.
 */
#include "checks.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <csignal>

using runner::Options;
using runner::Program;

namespace {

using namespace texts::alvo;

std::string pass(pid_t pid) { return pid_line(pid) + "\n" + kSleeping + "\n"; }

TEST(Alvo, PrintsItsOwnNumberAtOnceAndEveryTwoSeconds)
{
    Program p("alvo");
    ASSERT_TRUE(p.wait_lines(6, 7.0)) << p.output();
    // Odd indexes are the second lines of the passes, so l[3] - l[1] spans one sleep.
    auto l = p.lines();
    EXPECT_LT(l[1].at, 0.5);
    EXPECT_NEAR(l[3].at - l[1].at, 2.0, 0.4);
    EXPECT_NEAR(l[5].at - l[3].at, 2.0, 0.4);
    EXPECT_EQ(p.output(), pass(p.pid()) + pass(p.pid()) + pass(p.pid()));
    EXPECT_EQ(p.errors(), "");
}

struct DeathCase {
    const char *name;
    int sig;
    bool typed;   // Ctrl-C on a terminal, else kill(2)
};
void PrintTo(const DeathCase &c, std::ostream *os) { *os << c.name; }

class AlvoDies : public testing::TestWithParam<DeathCase> {};

TEST_P(AlvoDies, AtOnceMidSleepWithoutAWord)
{
    const DeathCase &c = GetParam();
    Options o;
    o.terminal = c.typed;
    Program p("alvo", o);
    ASSERT_TRUE(p.wait_lines(2, 2.0));
    // 0.7 s into a two-second sleep: the next pass is still about 1.3 s away, so death within 0.5
    // s cannot have waited for it.
    p.collect(0.7);
    const double sent = p.elapsed();
    if (c.typed)
        p.interrupt();
    else
        p.send(c.sig);
    auto end = p.wait_end(1.5);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(c.sig));
    EXPECT_LT(p.elapsed() - sent, 0.5);
    EXPECT_EQ(p.output(), pass(p.pid()));
}

INSTANTIATE_TEST_SUITE_P(Signals, AlvoDies,
                         testing::Values(DeathCase{"Kill", SIGKILL, false},
                                         DeathCase{"CtrlC", SIGINT, true},
                                         DeathCase{"Term", SIGTERM, false},
                                         DeathCase{"Hup", SIGHUP, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// SIGCHLD is ignored by default: it neither ends the program nor cuts its
// sleep short, so the rhythm stays at two seconds.
TEST(Alvo, ASignalIgnoredByDefaultChangesNothing)
{
    Program p("alvo");
    ASSERT_TRUE(p.wait_lines(2, 2.0));
    p.collect(0.5);
    p.send(SIGCHLD);
    ASSERT_TRUE(p.wait_lines(4, 3.0));
    auto l = p.lines();
    // A sleep cut short by the signal would bring the second pass after about 0.5 s.
    EXPECT_GT(l[3].at - l[1].at, 1.8);
    EXPECT_EQ(p.output(), pass(p.pid()) + pass(p.pid()));
    EXPECT_FALSE(p.ended());
}

}  // namespace
