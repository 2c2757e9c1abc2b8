// The test process is a child subreaper (see main.cpp): when the parent ends
// first, its child comes back to the test, which reaps it and checks that it
// never signals its new parent.
#include "checks.h"
#include "probes.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

using runner::End;
using runner::Options;
using runner::Program;

namespace {

using namespace texts::pai_e_filho;

const std::vector<std::string> kParentLines = {kParent1, kParent2, kHandler, kParentLast};

// The job's other process: the child that the program forked.
pid_t child_of(pid_t parent)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream f("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        pid_t child = 0;
        if (f >> child)
            return child;
        usleep(10000);
    }
    return -1;
}

// Reaps the forked child once it has come back to the test. By its own
// number: the parent, also of the group, stays unreaped until the end.
std::optional<End> reap_child(pid_t child, double timeout)
{
    for (double waited = 0; waited < timeout; waited += 0.01) {
        int w = 0;
        if (waitpid(child, &w, WNOHANG) == child)
            return WIFEXITED(w) ? runner::exited(WEXITSTATUS(w)) : runner::killed_by(WTERMSIG(w));
        usleep(10000);
    }
    return std::nullopt;
}

// How a zombie ended, from /proc: the child of a parent that never reaps it.
std::optional<End> zombie_end(pid_t pid, double timeout)
{
    for (double waited = 0; waited < timeout; waited += 0.01, usleep(10000)) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> field((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
        if (field.size() < 50 || field[0] != "Z")
            continue;
        const int w = std::stoi(field[49]);   // exit_code, as waitpid would give it
        return WIFEXITED(w) ? runner::exited(WEXITSTATUS(w)) : runner::killed_by(WTERMSIG(w));
    }
    return std::nullopt;
}

// Splits the lines into the parent's (its four texts are its own) and the
// rest, which must be the first line and then the child's lines in order.
void expect_two_processes(const Program &p, const std::vector<std::string> &parent,
                          const std::vector<std::string> &child)
{
    std::vector<std::string> from_parent, rest;
    for (const auto &l : p.lines())
        (std::count(kParentLines.begin(), kParentLines.end(), l.text) ? from_parent : rest).push_back(l.text);
    EXPECT_EQ(from_parent, parent) << p.output();
    std::vector<std::string> first_and_child = {kFirst};
    first_and_child.insert(first_and_child.end(), child.begin(), child.end());
    EXPECT_EQ(rest, first_and_child) << p.output();
}

const std::vector<std::string> kChildStart = {"", "", kChild1};
const std::vector<std::string> kChildAll = {"", "", kChild1, kChild2, ""};

TEST(PaiEFilho, TheChildWakesItsParentAfterFiveSeconds)
{
    Program p("pai_e_filho");
    ASSERT_TRUE(p.wait_lines(6, 2.0));
    const double quiet_until = p.elapsed();
    const pid_t forked = child_of(p.pid());
    ASSERT_GT(forked, 0);
    auto end = p.wait_end(8.0);
    ASSERT_TRUE(end) << p.output();
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_NEAR(p.elapsed(), 5.0, 0.5);
    auto child = reap_child(forked, 2.0);
    ASSERT_TRUE(child);
    EXPECT_EQ(*child, runner::exited(0));
    p.wait_for(kChild2 + "\n\n", 1.0);

    expect_two_processes(p, kParentLines, kChildAll);
    size_t at_start = 0;
    for (const auto &l : p.lines()) {
        if (l.at <= quiet_until)
            ++at_start;
        else
            EXPECT_NEAR(l.at, 5.0, 0.5) << "nothing during the 5 seconds: " << l.text;
    }
    EXPECT_EQ(at_start, 6U);
    EXPECT_EQ(p.lines().front().text, kFirst);
    EXPECT_EQ(p.output().find(kFirst, 1), std::string::npos) << "the first line exactly once";
    EXPECT_EQ(p.errors(), "");
}

struct EarlyEndCase {
    const char *name;
    int sig;   // sent to the parent 2 s after the start
    End parent_end;
    std::vector<std::string> parent_lines;
};
void PrintTo(const EarlyEndCase &c, std::ostream *os) { *os << c.name; }

class ParentEndsFirst : public testing::TestWithParam<EarlyEndCase> {};

// SIGALRM held in the test for as long as it lives, so that one sent to the
// test stays pending for it to see; then taken if it came, and the mask as
// it was, whichever way the test ends.
class HeldAlarm {
public:
    HeldAlarm()
    {
        sigemptyset(&alarm_);
        sigaddset(&alarm_, SIGALRM);
        sigprocmask(SIG_BLOCK, &alarm_, &before_);
    }
    ~HeldAlarm()
    {
        const timespec zero{};
        sigtimedwait(&alarm_, nullptr, &zero);
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    HeldAlarm(const HeldAlarm &) = delete;
    HeldAlarm &operator=(const HeldAlarm &) = delete;

private:
    sigset_t alarm_;
    sigset_t before_;
};

// Once its parent is gone the child belongs to the test; it still prints its
// last line at 5 s and ends with 0, and it signals no one.
TEST_P(ParentEndsFirst, TheOrphanSignalsNoOne)
{
    const EarlyEndCase &c = GetParam();
    const HeldAlarm held;

    Options o;
    o.preload = {{"kill_guard", KILL_GUARD_PATH}};   // allows no one
    Program p("pai_e_filho", o);
    ASSERT_TRUE(p.wait_lines(6, 2.0));
    const pid_t forked = child_of(p.pid());
    ASSERT_GT(forked, 0);
    p.collect(2.0 - p.elapsed());
    p.send(c.sig);
    auto end = p.wait_end(1.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, c.parent_end);
    auto child = reap_child(forked, 5.0);
    ASSERT_TRUE(child);
    EXPECT_EQ(*child, runner::exited(0));
    EXPECT_NEAR(p.elapsed(), 5.0, 0.5);
    p.wait_for(kChild2 + "\n\n", 1.0);
    expect_two_processes(p, c.parent_lines, kChildAll);

    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGALRM)) << "the orphan signalled its new parent";
    EXPECT_EQ(p.reports().find("kill "), std::string::npos) << "the orphan called kill: " << p.reports();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ParentEndsFirst,
    testing::Values(EarlyEndCase{"Killed", SIGKILL, runner::killed_by(SIGKILL), {kParent1, kParent2}},
                    EarlyEndCase{"WokenByAnOutsideAlarm", SIGALRM, runner::exited(0), kParentLines}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaiEFilho, CtrlCEndsBothProcesses)
{
    Options o;
    o.terminal = true;
    Program p("pai_e_filho", o);
    ASSERT_TRUE(p.wait_lines(6, 2.0));
    const pid_t forked = child_of(p.pid());
    ASSERT_GT(forked, 0);
    p.collect(1.0);
    p.interrupt();
    auto end = p.wait_end(1.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(SIGINT));
    auto child = reap_child(forked, 1.0);
    ASSERT_TRUE(child);
    EXPECT_EQ(*child, runner::killed_by(SIGINT));
    p.collect(4.5);
    expect_two_processes(p, {kParent1, kParent2}, kChildStart);
}

// A child ended early by a signal: SIGKILL, or SIGALRM, whose default action
// the child keeps (the handler is the parent's alone). It is the parent's
// own child, a zombie the parent never reaps; the parent waits on.
class ChildEndedEarly : public testing::TestWithParam<int> {};

TEST_P(ChildEndedEarly, LeavesTheParentWaiting)
{
    Program p("pai_e_filho");
    ASSERT_TRUE(p.wait_lines(6, 2.0));
    const pid_t child = child_of(p.pid());
    ASSERT_GT(child, 0);
    kill(child, GetParam());
    const auto child_end = zombie_end(child, 2.0);
    ASSERT_TRUE(child_end);
    EXPECT_EQ(*child_end, runner::killed_by(GetParam()));
    auto end = p.wait_end(6.5);
    EXPECT_FALSE(end) << *end;
    expect_two_processes(p, {kParent1, kParent2}, kChildStart);
}

INSTANTIATE_TEST_SUITE_P(Signals, ChildEndedEarly, testing::Values(SIGKILL, SIGALRM),
                         [](const auto &info) { return info.param == SIGKILL ? "Kill" : "Alarm"; });

// SIGALRM in the span between installing the handler and the wait: the
// parent is held writing " Apos a funcao signal()" on a full pipe. The
// signal stays pending for the wait, which then ends at once, not when the
// child's comes at 5 s.
TEST(PaiEFilho, AnAlarmBeforeTheWaitIsKeptForIt)
{
    Options o;
    o.preload = {{"write_gate", WRITE_GATE_PATH}};
    o.env = {"WRITE_GATE_TEXT=" + kParent2};
    Program p("pai_e_filho", o);
    ASSERT_TRUE(probes::stuck_writing(p, 10.0)) << p.reports();
    ASSERT_NE(p.reports().find("gate\n"), std::string::npos) << "stuck elsewhere";
    p.send(SIGALRM);
    EXPECT_TRUE(probes::holds(p, SIGALRM, 0.2)) << "the handler ran before the wait";
    const double sent = p.elapsed();
    const auto end = p.wait_end(8.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_LT(p.elapsed() - sent, 1.5) << "the wait should have ended at once";
    const auto t = p.texts();
    const auto handler = std::find(t.begin(), t.end(), kHandler);
    ASSERT_NE(handler, t.end()) << p.output();
    EXPECT_NE(std::find(handler, t.end(), kParentLast), t.end()) << p.output();
}

// Started with SIGALRM already blocked, as a shell or a parent may leave
// it: the wait must let it in all the same, or the child's alarm at 5 s
// stays pending and the parent waits for good.
TEST(PaiEFilho, RunsAlikeWithSIGALRMBlockedFromTheStart)
{
    Options o;
    o.blocked = {SIGALRM};
    Program p("pai_e_filho", o);
    const auto end = p.wait_end(8.0);
    ASSERT_TRUE(end) << "the alarm never reached the wait:\n" << p.output();
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_NEAR(p.elapsed(), 5.0, 0.5);
    p.wait_for(kChild2 + "\n\n", 1.0);
    expect_two_processes(p, kParentLines, kChildAll);
}

}  // namespace
