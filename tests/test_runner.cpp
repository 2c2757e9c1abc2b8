// The runner's own promises: it never hangs on a program's standard error,
// hands over only what it means to, says why a start failed, ties what it
// starts to its starter, stops a program's whole group; and the kill guard
// the exterminador tests stand on refuses what it was not told of.
#include "checks.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

using runner::Options;
using runner::Program;

namespace {

const char *mode(bool terminal) { return terminal ? "Terminal" : "Pipes"; }

// Descriptors the test process itself leaves open across exec: any program
// inherits those from it, through the runner or not.
std::set<int> inheritable_here()
{
    std::set<int> fds;
    DIR *d = opendir("/proc/self/fd");
    while (const dirent *e = d != nullptr ? readdir(d) : nullptr) {
        const int fd = atoi(e->d_name);
        if (fd > STDERR_FILENO && fd != dirfd(d) && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            fds.insert(fd);
    }
    if (d != nullptr)
        closedir(d);
    return fds;
}

// What tests/inherited.cpp printed: its descriptors and what they name, and
// its blocked and ignored signals as masks.
struct Inherited {
    std::map<int, std::string> fds;
    unsigned long long blocked = 0, ignored = 0;
};

Inherited inherited(const Program &p)
{
    Inherited got;
    for (const std::string &line : p.texts()) {
        std::istringstream words(line);
        std::string what, target;
        words >> what;
        if (int fd = -1; what == "fd" && words >> fd && std::getline(words >> std::ws, target))
            got.fds[fd] = target;   // the rest of the line: a path may hold blanks
        else if (what == "blocked" || what == "ignored")
            (what == "blocked" ? got.blocked : got.ignored) = std::stoull(line.substr(8), nullptr, 16);
    }
    return got;
}

unsigned long long bit(int sig) { return 1ULL << (sig - 1); }

// Reaps `pid` once it is the test's own child, a subreaper's (see main.cpp)
// once its parent is gone: only ever a child of ours, whose number is its own.
std::optional<runner::End> reap(pid_t pid, double timeout)
{
    for (const double until = runner::now() + timeout; runner::now() < until; usleep(10000)) {
        int w = 0;
        if (waitpid(pid, &w, WNOHANG) == pid)
            return WIFEXITED(w) ? runner::exited(WEXITSTATUS(w)) : runner::killed_by(WTERMSIG(w));
    }
    return std::nullopt;
}

// The number a tests/starter.cpp printed for the program it started.
pid_t started(Program &starter)
{
    if (!starter.wait_for("\n", 10.0) || starter.output().rfind("started ", 0) != 0)
        return -1;
    return static_cast<pid_t>(std::stol(starter.output().substr(8)));
}

class StandardError : public testing::TestWithParam<bool> {};

// 1 MiB on standard error, far more than a pipe holds, then a line on
// standard output: the line comes, and the run ends.
TEST_P(StandardError, AFloodNeverBlocksTheProgram)
{
    Options o;
    o.terminal = GetParam();
    Program p(FLOOD_STDERR_PATH, o);
    ASSERT_TRUE(p.wait_for("after the flood\n", 20.0)) << "stuck writing its standard error";
    const auto end = p.wait_end(10.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_EQ(p.errors(), std::string(1 << 20, 'e'));
}

INSTANTIATE_TEST_SUITE_P(On, StandardError, testing::Values(false, true),
                         [](const auto &info) { return mode(info.param); });

struct Handed {
    const char *name;
    bool terminal;
    bool preload;
};
void PrintTo(const Handed &h, std::ostream *os) { *os << h.name; }

class Descriptors : public testing::TestWithParam<Handed> {};

// Standard input, output and error, and with a library to preload, the
// library and its report pipe: nothing else of the runner's, the terminal's
// master above all, which would keep the terminal open after the runner let
// it go.
TEST_P(Descriptors, TheProgramGetsOnlyWhatItIsHanded)
{
    const Handed &h = GetParam();
    const std::set<int> inheritable = inheritable_here();
    Options o;
    o.terminal = h.terminal;
    o.standard_preload = false;
    if (h.preload)
        o.preload = {{"kill_guard", KILL_GUARD_PATH}};
    Program p(INHERITED_PATH, o);
    const auto end = p.wait_end(10.0);
    ASSERT_TRUE(end);
    ASSERT_EQ(*end, runner::exited(0)) << p.errors();
    const Inherited got = inherited(p);
    std::multiset<std::string> extra;
    for (const auto &[fd, target] : got.fds) {
        EXPECT_EQ(target.find("ptmx"), std::string::npos) << "the terminal's master, as " << fd;
        if (fd > STDERR_FILENO && !inheritable.count(fd))
            extra.insert(target.substr(0, 5) == "pipe:" ? "pipe" : target);
    }
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        EXPECT_TRUE(got.fds.count(fd)) << fd << " missing:\n" << p.output();
    const std::multiset<std::string> want =
        h.preload ? std::multiset<std::string>{"pipe", KILL_GUARD_PATH} : std::multiset<std::string>{};
    EXPECT_EQ(extra, want) << p.output();
}

INSTANTIATE_TEST_SUITE_P(Handing, Descriptors,
                         testing::Values(Handed{"Pipes", false, false}, Handed{"Terminal", true, false},
                                         Handed{"PipesWithAPreload", false, true},
                                         Handed{"TerminalWithAPreload", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A caller with standard input, output and error closed: the pipes it then
// gets may be numbered 0, 1 and 2, and must not land on the program's own.
TEST(Descriptors, ACallerWithoutStandardDescriptors)
{
    const std::set<int> inheritable = inheritable_here();
    Options o;
    o.preload = {{"kill_guard", KILL_GUARD_PATH}};
    o.standard_preload = false;
    int saved[3];
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        close(fd);
    std::string said = "started";
    std::optional<Inherited> got;
    try {
        Program p(INHERITED_PATH, o);
        if (const auto end = p.wait_end(10.0); end && *end == runner::exited(0))
            got = inherited(p);
        else
            said = "ended badly: " + p.errors();
    } catch (const std::runtime_error &e) {
        said = e.what();
    }
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(saved[fd], fd);
    ASSERT_EQ(said, "started");
    ASSERT_TRUE(got);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ASSERT_TRUE(got->fds.count(fd)) << fd;
        EXPECT_EQ(got->fds.at(fd).substr(0, 5), "pipe:") << fd;
    }
    size_t others = 0;
    for (const auto &held : got->fds)
        others += held.first > STDERR_FILENO && !inheritable.count(held.first);
    EXPECT_EQ(others, o.preload.size() + 1) << "the libraries and their report pipe alone";
}

// A terminal's shell never execs, so close-on-exec does not clear it: it
// must drop the descriptors it was forked with itself, or it would hold
// another program's input open, and that program would never see its end.
TEST(Descriptors, ATerminalsShellHoldsNoOtherProgramsPipes)
{
    Options o;
    o.standard_preload = false;
    Program cat(std::vector<std::string>{"cat"}, o);
    Options on_terminal = o;
    on_terminal.terminal = true;
    Program alvo("alvo", on_terminal);
    ASSERT_TRUE(alvo.wait_lines(1, 5.0));
    cat.close_input();
    const auto end = cat.wait_end(10.0);
    ASSERT_TRUE(end) << "cat never saw the end of its input";
    EXPECT_EQ(*end, runner::exited(0));
}

int lowest_free()
{
    int fd = 0;
    while (fcntl(fd, F_GETFD) >= 0)
        ++fd;
    return fd;
}

// With no descriptor left under the limit (it stops at the lowest free
// number), the start says which limit.
TEST(Descriptors, NoneFreeFailsNamingTheLimit)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string said;
    try {
        Options o;
        o.standard_preload = false;
        Program p("alvo", o);
        setrlimit(RLIMIT_NOFILE, &old);
    } catch (const std::runtime_error &e) {
        setrlimit(RLIMIT_NOFILE, &old);   // first: a sanitizer checking `e` needs a descriptor
        said = e.what();
    }
    EXPECT_NE(said.find("Too many open files"), std::string::npos) << said;
    EXPECT_NE(said.find("RLIMIT_NOFILE"), std::string::npos) << said;
}

class LowLimit : public testing::TestWithParam<bool> {};

// A few descriptors free under the limit are all a start needs: nothing is
// put at a fixed number that a low limit would refuse.
TEST_P(LowLimit, AStartFitsInTheDescriptorsFree)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free()) + 24;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string said = "started";
    try {
        Options o;
        o.terminal = GetParam();
        o.preload = {{"kill_guard", KILL_GUARD_PATH}};
        Program p(INHERITED_PATH, o);
        const auto end = p.wait_end(10.0);
        if (!end || !(*end == runner::exited(0)))
            said = "ended badly: " + p.errors();
    } catch (const std::runtime_error &e) {
        said = e.what();
    }
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(said, "started");
}

INSTANTIATE_TEST_SUITE_P(On, LowLimit, testing::Values(false, true),
                         [](const auto &info) { return mode(info.param); });

class Signals : public testing::TestWithParam<bool> {};

// Blocked and ignored as asked, and nothing else: not what the starter
// itself happens to hold.
TEST_P(Signals, TheProgramInheritsWhatItIsAskedTo)
{
    sigset_t usr2, old;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    sigprocmask(SIG_BLOCK, &usr2, &old);
    Options o;
    o.terminal = GetParam();
    o.blocked = {SIGALRM, SIGUSR1};
    o.ignored = {SIGQUIT};
    Program p(INHERITED_PATH, o);
    const auto end = p.wait_end(10.0);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(end);
    ASSERT_EQ(*end, runner::exited(0)) << p.errors();
    const Inherited got = inherited(p);
    EXPECT_EQ(got.blocked, bit(SIGALRM) | bit(SIGUSR1)) << p.output();
    EXPECT_EQ(got.ignored, bit(SIGQUIT)) << p.output();
}

INSTANTIATE_TEST_SUITE_P(On, Signals, testing::Values(false, true),
                         [](const auto &info) { return mode(info.param); });

struct FailedStart {
    const char *name;
    std::string program;
    bool terminal;
    std::vector<int> ignored;
    std::string said;
};
void PrintTo(const FailedStart &f, std::ostream *os) { *os << f.name; }

class StartFailure : public testing::TestWithParam<FailedStart> {};

// A call that fails in the child before its exec comes back as what it
// was and why, at once, and leaves no process behind.
TEST_P(StartFailure, SaysWhichCallFailedAndWhy)
{
    const FailedStart &f = GetParam();
    Options o;
    o.terminal = f.terminal;
    o.ignored = f.ignored;
    std::string said = "no failure";
    try {
        Program p(f.program, o);
    } catch (const std::runtime_error &e) {
        said = e.what();
    }
    EXPECT_EQ(said, f.said);
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::string left;
    children >> left;
    EXPECT_EQ(left, "") << "a process was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StartFailure,
    testing::Values(
        FailedStart{"ExecOfAMissingFile", "/nonexistent/program", false, {},
                    "exec /nonexistent/program: No such file or directory"},
        FailedStart{"ExecOfAMissingFileOnATerminal", "/nonexistent/program", true, {},
                    "exec /nonexistent/program: No such file or directory"},
        FailedStart{"ExecOfADirectory", "/", false, {}, "exec /: Permission denied"},
        FailedStart{"IgnoringSIGKILL", "alvo", false, {SIGKILL}, "ignore signal 9: Invalid argument"},
        FailedStart{"IgnoringSIGKILLOnATerminal", "alvo", true, {SIGKILL}, "ignore signal 9: Invalid argument"}),
    [](const auto &info) { return std::string(info.param.name); });

class Starter : public testing::TestWithParam<bool> {};

// The starter dies at once, by SIGKILL, with no chance to clean up: what it
// started is killed with it (on a terminal the hangup of the shell's end
// may come first). A sleep that writes nothing, which no SIGPIPE could end.
TEST_P(Starter, WhatItStartedDiesWithIt)
{
    Options o;
    o.standard_preload = false;
    Program starter({STARTER_PATH, GetParam() ? "terminal" : "pipes", "sleep", "600"}, o);
    const pid_t pid = started(starter);
    ASSERT_GT(pid, 0) << starter.output() << starter.errors();
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    starter.send(SIGKILL);
    ASSERT_TRUE(starter.wait_end(5.0));
    pollfd ended{pidfd, POLLIN, 0};
    const bool gone = poll(&ended, 1, 10000) == 1;
    if (!gone)
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);   // by its pidfd: it alone
    close(pidfd);
    EXPECT_TRUE(gone) << "it outlived the starter that was killed";
    const auto end = reap(pid, 5.0);   // orphaned, it came back to this test
    ASSERT_TRUE(end);
    EXPECT_TRUE(*end == runner::killed_by(SIGKILL) || *end == runner::killed_by(SIGHUP)) << *end;
}

// The starter stops pai_e_filho while its child sleeps: the child, in the
// same group, is killed with it. Orphaned, it comes back to this test, a
// subreaper, which sees how it ended.
TEST_P(Starter, StoppingAProgramKillsItsWholeGroup)
{
    Options o;
    o.standard_preload = false;
    Program starter({STARTER_PATH, GetParam() ? "terminal" : "pipes", "pai_e_filho"}, o);
    const pid_t pid = started(starter);
    ASSERT_GT(pid, 0) << starter.output() << starter.errors();
    const pid_t child = checks::child_of(pid);
    ASSERT_GT(child, 0);
    starter.close_input();
    ASSERT_TRUE(starter.wait_for("stopped\n", 10.0)) << starter.errors();
    const auto end = reap(child, 10.0);
    ASSERT_TRUE(end) << "the child was not reaped";
    EXPECT_EQ(*end, runner::killed_by(SIGKILL)) << "the child outlived the stop";
}

INSTANTIATE_TEST_SUITE_P(On, Starter, testing::Values(false, true),
                         [](const auto &info) { return mode(info.param); });

// A process of the test's own, not on the guard's list (which holds numbers
// that merely contain its digits): exterminador's kill of it is seen and
// refused, and it lives on.
TEST(KillGuard, RefusesAProcessItWasNotToldOf)
{
    Program bystander("alvo");
    ASSERT_TRUE(bystander.wait_lines(1, 5.0));
    const std::string pid = std::to_string(bystander.pid());
    Options o;
    o.preload = {{"kill_guard", KILL_GUARD_PATH}};
    o.env = {"KILL_GUARD_ALLOW=1" + pid + "," + pid + "1"};
    Program ext("exterminador", o);
    ext.type(pid + "\n");
    const auto end = ext.wait_end(5.0);
    ASSERT_TRUE(end) << ext.output();
    EXPECT_NE(ext.reports().find("kill " + pid + " 9\n"), std::string::npos) << "unseen: " << ext.reports();
    EXPECT_EQ(*end, runner::exited(1)) << "the kill went through";
    const auto bystander_end = bystander.wait_end(1.0);
    EXPECT_FALSE(bystander_end) << "the guard let a kill through: alvo ended, " << *bystander_end;
}

}  // namespace

namespace {

runner::Sandbox sandbox()
{
    runner::Sandbox b;
    b.init = RUNNER_INIT_PATH;
    b.read_only = {RUNNER_INIT_PATH, runner::program_path("alvo")};
#ifdef SANITIZED
    b.memory_bytes = RLIM_INFINITY;   // the sanitizer reserves terabytes of address space
#endif
    return b;
}

class InASandbox : public testing::TestWithParam<bool> {};

// alvo inside: it sees a number of its own there, not 1 (the init's), and
// ends as at a shell: by Ctrl-C typed, or a signal sent from outside to
// the number it has out here.
TEST_P(InASandbox, TheProgramRunsAsAShellsJob)
{
    Options o;
    o.terminal = GetParam();
    o.standard_preload = false;
    o.sandbox = sandbox();
    Program p("alvo", o);
    ASSERT_TRUE(p.wait_lines(2, 5.0)) << p.output() << p.errors();
    EXPECT_EQ(p.texts()[0], "Meu pid e: " + std::to_string(p.inner_pid()) + " ");
    EXPECT_GT(p.inner_pid(), 1);
    EXPECT_NE(p.inner_pid(), p.pid());
    EXPECT_EQ(p.sandbox_processes(), std::vector<pid_t>{p.pid()});
    if (GetParam())
        p.interrupt();
    else
        p.send(SIGTERM);
    const auto end = p.wait_end(5.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::killed_by(GetParam() ? SIGINT : SIGTERM));
}

// Processes that left the job's group and session, or ignore SIGTERM, go
// with the Program all the same; and they saw nothing of this machine's
// files but the system, read-only, and their own /tmp.
TEST_P(InASandbox, NothingOutlivesItAndItSeesOnlyTheSystem)
{
    Options o;
    o.terminal = GetParam();
    o.standard_preload = false;
    o.sandbox = sandbox();
    const std::string script = "setsid sleep 600 & (trap '' TERM; sleep 600) & "
                               "test -e " RUNNER_INIT_PATH " && ! test -e " SOURCE_DIR "/README.md && ! touch /usr/x && "
                               "touch /tmp/x && echo confined; exec sleep 600";
    std::vector<pid_t> inside;
    {
        Program p(std::vector<std::string>{"/bin/sh", "-c", script}, o);
        ASSERT_TRUE(p.wait_for("confined", 10.0)) << p.output() << p.errors();
        for (const double until = runner::now() + 10; inside.size() < 3 && runner::now() < until; usleep(10000))
            inside = p.sandbox_processes();
        ASSERT_GE(inside.size(), 3U);
    }
    for (pid_t pid : inside)
        EXPECT_NE(kill(pid, 0), 0) << pid << " outlived the sandbox";
}

INSTANTIATE_TEST_SUITE_P(On, InASandbox, testing::Values(false, true),
                         [](const auto &info) { return mode(info.param); });
// The job kills the terminal's shell, its parent: the job dies with it, and
// its end is seen at once, not after some timeout.
TEST(Terminal, AJobThatKillsItsShellIsSeenToEnd)
{
    Options o;
    o.terminal = true;
    o.standard_preload = false;
    Program p({"sh", "-c", "kill -KILL $PPID; sleep 600"}, o);
    const auto end = p.wait_end(10.0);
    ASSERT_TRUE(end) << "its end was never seen";
    // The hangup of the session leader's death, or the tie to it, whichever the kernel acts on first.
    EXPECT_TRUE(*end == runner::killed_by(SIGHUP) || *end == runner::killed_by(SIGKILL)) << *end;
}

// Far more than a terminal's input queue holds, typed while the program
// reads nothing yet: all of it reaches the program, in order.
TEST(Terminal, TypingMoreThanItsQueueHoldsWaitsForTheProgram)
{
    Options o;
    o.terminal = true;
    o.standard_preload = false;
    Program p({"sh", "-c", "sleep 0.3; exec head -n 200"}, o);
    std::string typed;
    for (int i = 0; i < 200; ++i)
        typed += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
    p.type(typed);
    const auto end = p.wait_end(20.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_EQ(p.output(), typed);
}

// A process that leaves its group and session, and ignores the hangup,
// started by the work and left running: gone once the work is, in its
// namespace; outside one, once kill_below has been called.
TEST(Isolated, NothingTheWorkStartedOutlivesIt)
{
    static const std::string sleep = checks::own_sleep("600.25");
    const runner::End end = runner::isolated(
        [](bool own) {
            Options o;
            o.standard_preload = false;
            Program p({"setsid", "-f", "sh", "-c", "trap '' HUP; exec sleep " + sleep}, o);
            p.wait_end(10.0);
            for (const double until = runner::now() + 10; !checks::running_with(sleep) && runner::now() < until;)
                usleep(1000);
            if (!own)
                return runner::kill_below(10).empty() ? 3 : 4;
            return 5;
        },
        {});
    EXPECT_TRUE(end == runner::exited(3) || end == runner::exited(5)) << end;
    for (const double until = runner::now() + 10; checks::running_with(sleep) && runner::now() < until;)
        usleep(1000);
    EXPECT_FALSE(checks::running_with(sleep)) << "the escaped sleep outlived the work";
}

volatile sig_atomic_t terminated = 0;

// SIGTERM to the caller reaches the work, which ends as killed by it.
TEST(Isolated, ASignalToTheCallerReachesTheWork)
{
    timer_t timer{};
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGTERM;
    ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &ev, &timer), 0);
    const itimerspec in{{0, 0}, {0, 300000000}};
    ASSERT_EQ(timer_settime(timer, 0, &in, nullptr), 0);
    const runner::End end = runner::isolated(
        [](bool) {
            terminated = 0;
            signal(SIGTERM, [](int) { terminated = 1; });
            for (const double until = runner::now() + 20; !terminated && runner::now() < until;)
                usleep(1000);
            return terminated ? 128 + SIGTERM : 0;
        },
        {SIGTERM});
    timer_delete(timer);
    EXPECT_EQ(end, runner::killed_by(SIGTERM));
}

}  // namespace

namespace {

// On a terminal, with standard input given from a pipe of the caller's:
// the program reads the pipe to its end, and writes on the terminal.
TEST(Terminal, StandardInputGivenFromAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Options o;
    o.terminal = true;
    o.standard_preload = false;
    o.input = fds[0];
    Program p({"sh", "-c", "[ -t 0 ] || [ ! -t 1 ] || exec cat"}, o);
    close(fds[0]);
    ASSERT_EQ(write(fds[1], "from the pipe\n", 14), 14);
    close(fds[1]);
    const auto end = p.wait_end(10.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0));
    EXPECT_EQ(p.output(), "from the pipe\n");
}

}  // namespace
