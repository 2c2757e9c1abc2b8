// sinais-timeline's reading of its scenarios and of strace, and its model, on traces recorded
// from real runs (tests/traces): one kind of event a test, each checked at
// its time against the trace's own lines.
#include "derive.h"
#include "model_lanes.h"
#include "request.h"
#include "trace.h"
#include "words.h"
#include "write/page_json.h"
#include "write/writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <csignal>
#include <fstream>
#include <set>
#include <tuple>
#include <sstream>

namespace {

using namespace timeline;

std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The model of a recorded trace, its 0 at the first line; cut at `cut`
// seconds when given, as --end does; `done`: what the tool did, at seconds
// from the start, to the program.
Model model_of(const std::string &name, std::optional<double> cut = std::nullopt, std::vector<Done> done = {})
{
    Traced t;
    const std::string trace = read_file(std::string(TRACES_DIR) + "/" + name + ".trace");
    t.entries = parse_trace(trace);
    std::istringstream first(trace);
    double stamp = 0;
    first >> t.pid >> stamp;
    t.path = "/usr/bin/" + name;
    t.argv = {t.path};
    Recording rec;
    rec.programs.push_back(t);
    rec.origin = stamp;
    double last = stamp;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        pid_t pid = 0;
        double at = 0;
        if (l >> pid >> at)
            last = std::max(last, at);
    }
    rec.end = cut ? stamp + *cut : last;
    rec.cut = cut.has_value();
    for (Done &d : done) {
        d.t += stamp;
        d.target = t.pid;
        rec.done.push_back(d);
    }
    Request req;
    req.title = name;
    req.end = cut;
    EXPECT_FALSE(trace.empty()) << name;
    return derive(rec, req);
}

std::vector<Event> events(const Model &m, Event::Kind k, int sig = 0)
{
    std::vector<Event> out;
    for (const Event &e : m.events)
        if (e.kind == k && (sig == 0 || e.signal == sig))
            out.push_back(e);
    return out;
}

std::vector<Interval> intervals(const Model &m, Interval::Kind k, int sig = 0)
{
    std::vector<Interval> out;
    for (const Interval &i : m.intervals)
        if (i.kind == k && (sig == 0 || i.signal == sig))
            out.push_back(i);
    return out;
}

constexpr double kUs = 1e-6;   // the trace's own resolution

TEST(TimelineTrace, ReadsEachFormOfLine)
{
    struct Case {
        std::string line;
        std::string name;
        size_t args;
        bool returned;
        long result;
        std::string error;
    };
    const Case cases[] = {
        {"1 1.000000 kill(2, SIGALRM) = 0 <0.000010>", "kill", 2, true, 0, ""},
        {"1 1.000000 kill(99, SIGTERM) = -1 ESRCH (No such process) <0.000010>", "kill", 2, true, -1, "ESRCH"},
        {"1 1.000000 pause()         = ? ERESTARTNOHAND (To be restarted if no handler) <1.0>", "pause", 0, false, 0,
         "ERESTARTNOHAND"},
        {"1 1.000000 exit_group(0)   = ?", "exit_group", 1, false, 0, ""},
        {"1 1.000000 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=2, tv_nsec=0},  <unfinished ...>) = ?",
         "clock_nanosleep", 3, false, 0, ""},
        {"1 1.000000 write(1, \"a, (b)\\n\", 7) = 7 <0.000020>", "write", 3, true, 7, ""},
        {"1 1.000000 rt_sigaction(SIGINT, {sa_handler=0x1234, sa_mask=[INT ALRM], sa_flags=SA_RESTORER|SA_RESTART, "
         "sa_restorer=0x5}, NULL, 8) = 0 <0.000011>",
         "rt_sigaction", 4, true, 0, ""},
    };
    for (const Case &c : cases) {
        const auto e = parse_trace(c.line + "\n");
        ASSERT_EQ(e.size(), 1U) << c.line;
        EXPECT_EQ(e[0].name, c.name) << c.line;
        EXPECT_EQ(e[0].args.size(), c.args) << c.line;
        EXPECT_EQ(e[0].returned, c.returned) << c.line;
        EXPECT_EQ(e[0].result, c.result) << c.line;
        EXPECT_EQ(e[0].error, c.error) << c.line;
    }
    const auto sig = parse_trace("7 2.5 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=8, si_uid=0, "
                                 "si_status=3, si_utime=0, si_stime=0} ---\n7 2.6 +++ killed by SIGQUIT (core dumped) +++\n");
    ASSERT_EQ(sig.size(), 2U);
    EXPECT_EQ(sig[0].sig, SIGCHLD);
    EXPECT_EQ(sig[0].code, "CLD_EXITED");
    EXPECT_EQ(sig[0].from, 8);
    EXPECT_EQ(sig[1].sig, SIGQUIT);
    EXPECT_TRUE(sig[1].core);
    EXPECT_EQ(parse_set("~[KILL STOP RTMIN RT_1]").size(), 29U);
    EXPECT_EQ(unquote("\"a\\tb\\n\\33[0m\\\"\""), "a\tb\n\x1b[0m\"");
}

// A scenario in memory, read by its /proc path: no file is left behind.
Request scenario(const std::string &text, std::vector<std::string> more = {})
{
    const int fd = memfd_create("scenario", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    more.insert(more.end(), {"--scenario", "/proc/self/fd/" + std::to_string(fd)});
    try {
        Request r = parse_command_line(more);
        close(fd);
        return r;
    } catch (...) {
        close(fd);
        throw;
    }
}

TEST(TimelineRequest, ReadsTheScenarioFormat)
{
    const Request r = scenario("title  Two programs, Ctrl-C#2   # a comment after a blank\n"
                               "# a comment\n"
                               "program alvo\n"
                               "program exterminador at 1.0 as killer -- -x \"a b\"\n"
                               "ignore SIGINT\n"
                               "at 3 type:{pid:alvo} on killer   # typed on its terminal\n"
                               "at 2.5 kill:USR1:child1\n"
                               "at 4 ctrl-c\n"
                               "end 6\n"
                               "ask 2 What happens next?\n");
    EXPECT_EQ(r.title, "Two programs, Ctrl-C#2");
    ASSERT_EQ(r.programs.size(), 2U);
    EXPECT_EQ(r.programs[1].argv, (std::vector<std::string>{"exterminador", "-x", "a b"}));
    EXPECT_EQ(r.programs[1].lane, "killer");
    EXPECT_EQ(r.programs[1].at, 1.0);
    EXPECT_EQ(r.programs[1].ignored, std::vector<int>{SIGINT});
    ASSERT_EQ(r.actions.size(), 3U);   // in time order
    EXPECT_EQ(r.actions[0].kind, Input::Kind::kill);
    EXPECT_EQ(r.actions[0].signal, SIGUSR1);
    EXPECT_EQ(r.actions[0].lane, "child1");
    EXPECT_EQ(r.actions[1].kind, Input::Kind::type);
    EXPECT_EQ(r.actions[1].text, "{pid:alvo}");
    EXPECT_EQ(r.actions[1].lane, "killer");
    EXPECT_EQ(r.actions[2].kind, Input::Kind::ctrl_c);
    EXPECT_EQ(r.end, 6.0);
    ASSERT_EQ(r.questions.size(), 1U);
    EXPECT_EQ(r.questions[0].text, "What happens next?");
    // The command line's own end and title win over the file's.
    const Request over = scenario("title x\nprogram alvo\nend 6\n", {"--end", "2", "--title", "mine"});
    EXPECT_EQ(over.end, 2.0);
    EXPECT_EQ(over.title, "mine");
    // Real-time signals as a C program names them, or by number.
    const Request rt = scenario("program alvo\nat 1 kill:RTMIN+1\nat 2 kill:SIGRTMAX-2\nat 3 kill:34\n");
    ASSERT_EQ(rt.actions.size(), 3U);
    EXPECT_EQ(rt.actions[0].signal, SIGRTMIN + 1);
    EXPECT_EQ(rt.actions[1].signal, SIGRTMAX - 2);
    EXPECT_EQ(rt.actions[2].signal, 34);
    EXPECT_THROW(scenario("program alvo\nat 1 kill:RTMIN+99\n"), BadInput);
    EXPECT_THROW(scenario("program alvo\nat 1 kill:9 on alvo\n"), BadInput);
    EXPECT_THROW(scenario("prgram alvo\n"), BadInput);
    EXPECT_THROW(scenario("# nothing\n"), BadInput);
}

// strace splits a call that another process's line interrupts; the two
// halves are one call, from its start to its return.
TEST(TimelineTrace, JoinsUnfinishedAndResumedAcrossProcesses)
{
    const auto e = parse_trace("10 1.0 wait4(11,  <unfinished ...>\n"
                               "11 1.5 exit_group(0)   = ?\n"
                               "11 1.6 +++ exited with 0 +++\n"
                               "10 1.7 <... wait4 resumed>NULL, 0, NULL) = 11 <0.700000>\n");
    ASSERT_EQ(e.size(), 3U);
    EXPECT_EQ(e[0].name, "wait4");
    EXPECT_EQ(e[0].args.size(), 4U);
    EXPECT_TRUE(e[0].returned);
    EXPECT_EQ(e[0].result, 11);
    EXPECT_DOUBLE_EQ(e[0].t, 1.0);
    EXPECT_DOUBLE_EQ(e[0].end, 1.7);
    // Two processes with calls open at once, resumed in the other order:
    // each half goes back to its own process's call.
    const auto two = parse_trace("10 1.0 wait4(-1,  <unfinished ...>\n"
                                 "11 1.1 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=1, tv_nsec=0},  <unfinished ...>\n"
                                 "11 2.1 <... clock_nanosleep resumed>NULL) = 0 <1.000000>\n"
                                 "10 2.2 <... wait4 resumed>NULL, 0, NULL) = 11 <1.200000>\n");
    ASSERT_EQ(two.size(), 2U);
    EXPECT_EQ(two[0].pid, 10);
    EXPECT_EQ(two[0].name, "wait4");
    EXPECT_EQ(two[0].result, 11);
    EXPECT_DOUBLE_EQ(two[0].end, 2.2);
    EXPECT_EQ(two[1].pid, 11);
    EXPECT_EQ(two[1].name, "clock_nanosleep");
    EXPECT_EQ(two[1].result, 0);
    EXPECT_DOUBLE_EQ(two[1].end, 2.1);
}

TEST(TimelineModel, RaiseWhileBlockedIsPendingUntilTheUnblock)
{
    const Model m = model_of("raise_blocked");
    ASSERT_EQ(m.processes.size(), 1U);
    const pid_t pid = m.processes[0].pid;
    const auto sends = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(sends[0].call, "tgkill");
    EXPECT_EQ(sends[0].sender.kind, Sender::Kind::process);
    EXPECT_EQ(sends[0].sender.pid, pid);   // raise: the process itself
    const auto pending = intervals(m, Interval::Kind::pending, SIGUSR1);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_NEAR(pending[0].start, sends[0].t, kUs);
    ASSERT_TRUE(pending[0].end);
    EXPECT_GT(*pending[0].end - pending[0].start, 0.45);   // the half-second sleep, blocked
    const auto blocked = intervals(m, Interval::Kind::blocked, SIGUSR1);
    ASSERT_GE(blocked.size(), 1U);
    EXPECT_LE(blocked[0].start, pending[0].start);
    ASSERT_TRUE(blocked[0].end);
    EXPECT_LE(*blocked[0].end, *pending[0].end);
    const auto delivered = events(m, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].effect, Effect::handler);
    EXPECT_NEAR(delivered[0].t, *pending[0].end, kUs);
    const auto handler = intervals(m, Interval::Kind::handler, SIGUSR1);
    ASSERT_EQ(handler.size(), 1U);
    EXPECT_NEAR(handler[0].start, delivered[0].t, kUs);
    ASSERT_EQ(events(m, Event::Kind::handler_exit, SIGUSR1).size(), 1U);
    EXPECT_NEAR(*handler[0].end, events(m, Event::Kind::handler_exit, SIGUSR1)[0].t, kUs);
    ASSERT_EQ(m.output.size(), 1U);
    EXPECT_EQ(m.output[0].text, "caught\n");
    EXPECT_GT(m.output[0].t, handler[0].start);
}

TEST(TimelineModel, AlarmThenPauseRingsAfterItsSecondsAndCutsThePause)
{
    const Model m = model_of("alarm_pause");
    const auto alarm = intervals(m, Interval::Kind::alarm);
    ASSERT_EQ(alarm.size(), 1U);
    EXPECT_EQ(alarm[0].asked, 1);
    EXPECT_EQ(alarm[0].rang, AlarmEnd::rang);
    EXPECT_NEAR(*alarm[0].end - alarm[0].start, 1.0, kUs);
    const auto sends = events(m, Event::Kind::send, SIGALRM);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(sends[0].sender.kind, Sender::Kind::kernel);
    EXPECT_NEAR(sends[0].t, *alarm[0].end, kUs);
    const auto waits = intervals(m, Interval::Kind::wait);
    ASSERT_EQ(waits.size(), 1U);
    EXPECT_EQ(waits[0].call, "pause");
    EXPECT_EQ(waits[0].how, WaitEnd::interrupted);
    EXPECT_EQ(waits[0].error, "EINTR");
    const auto delivered = events(m, Event::Kind::deliver, SIGALRM);
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_LE(*waits[0].end, delivered[0].t);
}

TEST(TimelineModel, ZombieUntilReapedLate)
{
    const Model m = model_of("zombie_late");
    ASSERT_EQ(m.processes.size(), 2U);
    const Process &child = m.processes[1];
    EXPECT_EQ(child.name, "child1 of zombie_late");
    EXPECT_EQ(child.parent, m.processes[0].pid);
    ASSERT_TRUE(child.how && child.end && child.reaped);
    EXPECT_EQ(child.how->status, 3);
    const auto zombie = intervals(m, Interval::Kind::zombie);
    ASSERT_EQ(zombie.size(), 1U);
    EXPECT_NEAR(zombie[0].start, *child.end, kUs);
    EXPECT_NEAR(*zombie[0].end, *child.reaped, kUs);
    EXPECT_GT(*child.reaped - *child.end, 0.9);   // the parent's one-second sleep
    ASSERT_EQ(events(m, Event::Kind::reap).size(), 1U);
    EXPECT_EQ(events(m, Event::Kind::reap)[0].child, child.pid);
    // SIGCHLD's default is to ignore it: without a tracer the kernel drops it
    // at the child's end and the sleep never knows. strace's cut and
    // restart_syscall are the tracer's own, so it is one whole sleep.
    const auto waits = intervals(m, Interval::Kind::wait);
    ASSERT_EQ(waits.size(), 2U);
    EXPECT_EQ(waits[0].call, "clock_nanosleep");
    EXPECT_EQ(waits[0].how, WaitEnd::returned);
    EXPECT_EQ(waits[0].asked, 1.0);
    ASSERT_TRUE(waits[0].end);
    EXPECT_GT(*waits[0].end - waits[0].start, 0.99);
    EXPECT_EQ(waits[1].call, "wait4");
    const auto ignored = events(m, Event::Kind::ignore, SIGCHLD);
    ASSERT_EQ(ignored.size(), 1U);
    EXPECT_NEAR(ignored[0].t, *child.end, kUs);
    EXPECT_TRUE(intervals(m, Interval::Kind::pending, SIGCHLD).empty());
}

TEST(TimelineModel, SigchldHandlerReapsTheChild)
{
    const Model m = model_of("sigchld_handler");
    ASSERT_EQ(m.processes.size(), 2U);
    const Process &child = m.processes[1];
    const auto delivered = events(m, Event::Kind::deliver, SIGCHLD);
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].effect, Effect::handler);
    EXPECT_EQ(delivered[0].sender.kind, Sender::Kind::kernel);
    const auto sends = events(m, Event::Kind::send, SIGCHLD);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_NEAR(sends[0].t, *child.end, kUs);   // sent at the child's end
    const auto handler = intervals(m, Interval::Kind::handler, SIGCHLD);
    ASSERT_EQ(handler.size(), 1U);
    ASSERT_TRUE(child.reaped);
    EXPECT_GT(*child.reaped, handler[0].start);
    EXPECT_LT(*child.reaped, *handler[0].end);
    const auto flags = events(m, Event::Kind::disposition, SIGCHLD);
    ASSERT_FALSE(flags.empty());
    EXPECT_TRUE(std::any_of(flags.begin(), flags.end(), [](const Event &e) {
        return e.origin == Origin::call && e.action == Action::handler && (e.flags & restart) != 0;
    }));
}

TEST(TimelineModel, QuitIgnoredThenTermByDefault)
{
    const Model m = model_of("quit_ignored");
    const Process &p = m.processes.at(0);
    EXPECT_EQ(events(m, Event::Kind::ignore, SIGQUIT).size(), 1U);
    EXPECT_TRUE(events(m, Event::Kind::deliver, SIGQUIT).empty());
    const auto term = events(m, Event::Kind::deliver, SIGTERM);
    ASSERT_EQ(term.size(), 1U);
    EXPECT_EQ(term[0].effect, Effect::terminate);
    EXPECT_EQ(term[0].sender.kind, Sender::Kind::process);   // a shell outside the run
    ASSERT_TRUE(p.how);
    EXPECT_EQ(p.how->signal, SIGTERM);
    // An ignored signal is dropped at its send: pause is one wait, to the death.
    const auto waits = intervals(m, Interval::Kind::wait);
    ASSERT_EQ(waits.size(), 1U);
    EXPECT_EQ(waits[0].how, WaitEnd::death);
    EXPECT_NEAR(*waits[0].end, *p.end, kUs);
    EXPECT_LT(waits[0].start, 0.01);
    EXPECT_TRUE(intervals(m, Interval::Kind::pending, SIGQUIT).empty());
}

TEST(TimelineModel, RestartCodesBecomeWhatTheProgramSaw)
{
    const Model m = model_of("restart_read");
    const auto waits = intervals(m, Interval::Kind::wait);
    ASSERT_EQ(waits.size(), 2U);
    EXPECT_EQ(waits[0].call, "read");
    EXPECT_EQ(waits[0].how, WaitEnd::restarted);     // SIGUSR1, SA_RESTART
    EXPECT_EQ(waits[1].how, WaitEnd::interrupted);   // SIGUSR2, no SA_RESTART
    EXPECT_EQ(waits[1].error, "EINTR");
    for (const Event &e : m.events)
        EXPECT_EQ(e.error.str().rfind("ERESTART", 0), std::string::npos) << e.call;
    ASSERT_EQ(m.output.size(), 1U);
    EXPECT_EQ(m.output[0].text, "EINTR\n");
}

// "= ?": the sleep never returned; it ends at the death, with no unslept time.
void cut_by_death(const Model &m, int sig)
{
    const Process &p = m.processes.at(0);
    const auto waits = intervals(m, Interval::Kind::wait);
    ASSERT_EQ(waits.size(), 1U);
    EXPECT_EQ(waits[0].how, WaitEnd::death);
    EXPECT_NEAR(*waits[0].end, *p.end, kUs);
    EXPECT_EQ(waits[0].left, 0);
    EXPECT_LT(*waits[0].end - waits[0].start, waits[0].asked);
    const auto kill = events(m, Event::Kind::deliver, sig);
    ASSERT_EQ(kill.size(), 1U);
    const auto exit = events(m, Event::Kind::exit);
    ASSERT_EQ(exit.size(), 1U);
    EXPECT_LT(&*std::find_if(m.events.begin(), m.events.end(),
                             [](const Event &e) { return e.kind == Event::Kind::deliver; }),
              &*std::find_if(m.events.begin(), m.events.end(), [](const Event &e) { return e.kind == Event::Kind::exit; }))
        << "the delivery comes before its effect";
}

// A real-time signal (strace's SIGRT_2, the C program's SIGRTMIN) kills as any other.
TEST(TimelineModel, CallCutByDeathEndsAtTheDeath)
{
    const std::pair<const char *, int> cases[] = {{"alvo_killed", SIGKILL}, {"rt_killed", SIGRTMIN}};
    for (const auto &[name, sig] : cases) {
        SCOPED_TRACE(name);
        const Model m = model_of(name);
        const Process &p = m.processes.at(0);
        ASSERT_TRUE(p.how && p.end);
        EXPECT_EQ(p.how->signal, sig);
        EXPECT_EQ(p.how->status, -1);
        cut_by_death(m, sig);
    }
    EXPECT_EQ(signal_number("SIGRTMIN"), 32);
    EXPECT_EQ(signal_number("SIGRT_2"), 34);
    EXPECT_EQ(signal_number("RTMAX"), 64);
    EXPECT_EQ(signal_name(SIGRTMIN), "SIGRTMIN");
    EXPECT_EQ(signal_name(SIGRTMIN + 3), "SIGRTMIN+3");
    EXPECT_EQ(signal_name(SIGRTMAX), "SIGRTMAX");
    EXPECT_EQ(Words(Lang::en).end(End{-1, 0, false}), "killed by a signal");
    EXPECT_EQ(Words(Lang::en).handler("0x55ec10"), "a handler at 0x55ec10");
    EXPECT_EQ(Words(Lang::pt).handler("0x55ec10", true), "um tratador em 0x55ec10");
    EXPECT_EQ(Words(Lang::pt).handler("noted", true), "o tratador noted");
}

TEST(TimelineModel, RunCutAtTheEndLeavesItsWaitOpen)
{
    const Model m = model_of("open_wait", 1.0);
    EXPECT_TRUE(m.cut);
    EXPECT_DOUBLE_EQ(m.end, 1.0);
    const Process &p = m.processes.at(0);
    EXPECT_FALSE(p.end);
    EXPECT_FALSE(p.how);
    EXPECT_TRUE(events(m, Event::Kind::exit).empty());   // the kill after the end is not drawn
    const auto waits = intervals(m, Interval::Kind::wait);
    ASSERT_EQ(waits.size(), 1U);
    EXPECT_EQ(waits[0].how, WaitEnd::open);
    EXPECT_FALSE(waits[0].end);
    // Cut in the middle of the blocked sleep: what ends after the cut is open.
    const Model half = model_of("raise_blocked", 0.3);
    for (const auto kind : {Interval::Kind::wait, Interval::Kind::pending, Interval::Kind::blocked}) {
        const auto open = intervals(half, kind);
        ASSERT_EQ(open.size(), 1U);
        EXPECT_FALSE(open[0].end) << json_name(kind);
    }
    EXPECT_TRUE(events(half, Event::Kind::deliver).empty());
    EXPECT_TRUE(half.output.empty());
}

// The child's kill reaches the parent in sigsuspend; the handler's return
// brings back the mask from before sigsuspend, [ALRM].
TEST(TimelineModel, SigsuspendMaskAndASendFromTheChild)
{
    const Model m = model_of("pai_e_filho");
    ASSERT_EQ(m.processes.size(), 2U);
    const Process &pai = m.processes[0], &filho = m.processes[1];
    EXPECT_EQ(filho.name, "child1 of pai_e_filho");
    const auto sends = events(m, Event::Kind::send, SIGALRM);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(sends[0].pid, pai.pid);
    EXPECT_EQ(sends[0].sender.pid, filho.pid);
    EXPECT_EQ(sends[0].call, "kill");
    const auto waits = intervals(m, Interval::Kind::wait);
    const auto suspend = std::find_if(waits.begin(), waits.end(), [](const Interval &i) { return i.call == "rt_sigsuspend"; });
    ASSERT_NE(suspend, waits.end());
    EXPECT_EQ(suspend->how, WaitEnd::interrupted);
    std::vector<SigSet> masks;
    for (const Event &e : events(m, Event::Kind::mask))
        if (e.pid == pai.pid)
            masks.push_back(e.mask);
    const std::vector<SigSet> wanted = {{SIGALRM}, {}, {SIGALRM}, {SIGALRM}};
    ASSERT_GE(masks.size(), 3U);
    EXPECT_EQ(masks[0], wanted[0]);   // sigprocmask
    EXPECT_EQ(masks[1], wanted[1]);   // sigsuspend's own
    EXPECT_EQ(masks[2], wanted[2]);   // the handler's
    EXPECT_EQ(masks.size(), 3U) << "sigreturn restores [ALRM]: no change from the handler's";
    // Blocked by sigprocmask, let through by sigsuspend, held by the handler,
    // then blocked again by the mask from before sigsuspend.
    std::vector<std::pair<Origin, std::string>> spans;
    for (const Interval &i : intervals(m, Interval::Kind::blocked, SIGALRM))
        if (i.pid == pai.pid)
            spans.emplace_back(i.origin, i.call);
    const std::vector<std::pair<Origin, std::string>> blocked = {
        {Origin::call, "rt_sigprocmask"}, {Origin::delivery, ""}, {Origin::call, "rt_sigreturn"}};
    EXPECT_EQ(spans, blocked);
    // The parent ends without reaping it: init does, at once.
    ASSERT_TRUE(filho.reaped && pai.end);
    EXPECT_DOUBLE_EQ(*filho.reaped, *pai.end);
    const auto zombie = intervals(m, Interval::Kind::zombie);
    ASSERT_EQ(zombie.size(), 1U);
    EXPECT_DOUBLE_EQ(zombie[0].end.value_or(-1), *pai.end);
    // The child's SIGCHLD, ignored by default, is dropped at the child's end.
    const auto chld = events(m, Event::Kind::ignore, SIGCHLD);
    ASSERT_EQ(chld.size(), 1U);
    ASSERT_TRUE(filho.end);
    EXPECT_NEAR(chld[0].t, *filho.end, kUs);
    EXPECT_TRUE(intervals(m, Interval::Kind::pending, SIGCHLD).empty());
}

// sh blocks everything around its vfork: the child's mask is its parent's,
// from the fork, not from a call.
TEST(TimelineModel, MaskInheritedAtForkSaysSo)
{
    const Model m = model_of("sh_fork");
    ASSERT_EQ(m.processes.size(), 2U);
    const pid_t child = m.processes[1].pid;
    const auto it = std::find_if(m.events.begin(), m.events.end(),
                                 [&](const Event &e) { return e.kind == Event::Kind::mask && e.pid == child; });
    ASSERT_NE(it, m.events.end());
    EXPECT_EQ(it->origin, Origin::fork);
    EXPECT_TRUE(it->call.empty());
    EXPECT_FALSE(it->mask.empty());
    const std::string txt = write_transcript(m, Words(Lang::en));
    EXPECT_NE(txt.find("inherited from the parent at fork"), std::string::npos) << txt;
    EXPECT_EQ(txt.find(" ()"), std::string::npos) << txt;   // no call without a name
    const auto j = nlohmann::json::parse(write_json(m));
    for (const auto &e : j["events"]) {
        if (e["kind"] == "mask") {
            EXPECT_TRUE(e["origin"] != "call" || e["call"].is_string()) << e;
        }
    }
}

// A question is no lane's: its line begins with the word for it, in each language.
TEST(TimelineModel, QuestionLineHasItsOwnWord)
{
    Model m = model_of("alarm_pause");
    m.questions.push_back({0.5, "What happens next?"});
    const std::pair<Lang, std::string> cases[] = {{Lang::en, "\n0.50 question: What happens next?\n"},
                                                  {Lang::pt, "\n0,50 pergunta: What happens next?\n"}};
    for (const auto &[lang, line] : cases) {
        const std::string txt = write_transcript(m, Words(lang));
        EXPECT_NE(txt.find(line), std::string::npos) << txt;
        EXPECT_EQ(txt.find("?:"), std::string::npos) << txt;
    }
}

TEST(TimelineModel, ExecDropsHandlersAndKeepsWhatIsIgnored)
{
    const Model m = model_of("fork_exec");
    ASSERT_EQ(m.processes.size(), 2U);
    const pid_t child = m.processes[1].pid;
    const auto execs = events(m, Event::Kind::exec);
    ASSERT_EQ(execs.size(), 1U);
    EXPECT_EQ(execs[0].pid, child);
    std::vector<Event> usr1, hup;
    for (const Event &e : events(m, Event::Kind::disposition))
        if (e.pid == child)
            (e.signal == SIGUSR1 ? usr1 : hup).push_back(e);
    ASSERT_EQ(usr1.size(), 2U);
    EXPECT_EQ(usr1[0].origin, Origin::fork);
    EXPECT_EQ(usr1[0].action, Action::handler);
    EXPECT_EQ(usr1[1].origin, Origin::exec);
    EXPECT_EQ(usr1[1].action, Action::dfl);
    ASSERT_EQ(hup.size(), 1U);
    EXPECT_EQ(hup[0].origin, Origin::fork);
    EXPECT_EQ(hup[0].action, Action::ign);
}

TEST(TimelineModel, ResetHandAndNoDeferAtTheDelivery)
{
    const Model m = model_of("resethand");
    const auto delivered = events(m, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(delivered.size(), 2U);
    EXPECT_EQ(delivered[0].effect, Effect::handler);
    EXPECT_EQ(delivered[1].effect, Effect::terminate);
    const auto set = events(m, Event::Kind::disposition, SIGUSR1);
    ASSERT_EQ(set.size(), 3U);   // the default at exec, the handler, the default again
    EXPECT_EQ(set[1].flags, static_cast<unsigned>(resethand | nodefer));
    EXPECT_EQ(set[2].origin, Origin::delivery);
    EXPECT_EQ(set[2].action, Action::dfl);
    EXPECT_DOUBLE_EQ(set[2].t, delivered[0].t);
    EXPECT_TRUE(intervals(m, Interval::Kind::blocked, SIGUSR1).empty()) << "SA_NODEFER: never held";
    ASSERT_TRUE(m.processes[0].how);
    EXPECT_EQ(m.processes[0].how->signal, SIGUSR1);
}

// sigwait takes the pending signal: no delivery, no handler.
TEST(TimelineModel, SigwaitTakesItWithoutDelivery)
{
    const Model m = model_of("sigwait");
    const auto taken = events(m, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].effect, Effect::accepted);
    EXPECT_EQ(taken[0].call, "rt_sigtimedwait");
    EXPECT_EQ(taken[0].sender.pid, m.processes[0].pid);
    const auto pending = intervals(m, Interval::Kind::pending, SIGUSR1);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_NEAR(*pending[0].end, taken[0].t, kUs);
    EXPECT_TRUE(intervals(m, Interval::Kind::handler).empty());
}

// ---- the lessons, each on its recorded run ----------------------------------

const Event *first(const Model &m, const std::function<bool(const Event &)> &want)
{
    const auto it = std::find_if(m.events.begin(), m.events.end(), want);
    return it == m.events.end() ? nullptr : &*it;
}

std::vector<const Output *> printed_between(const Model &m, pid_t pid, double from, double to)
{
    std::vector<const Output *> out;
    for (const Output &o : m.output)
        if (o.pid == pid && o.t > from && o.t < to)
            out.push_back(&o);
    return out;
}

// A wait that tells of a stop or a continue, or looks at an end with
// WNOWAIT, reaps nothing: one reap, at the last wait. The child is stopped
// from its stop to the SIGCONT's send, and prints nothing in between;
// SIGCHLD is sent at the stop, the continue and the end, before the wait
// that tells of each returns.
TEST(TimelineTruth, StopAndContinueAreToldAndReapNothing)
{
    const Model m = model_of("stop_continue");
    ASSERT_EQ(m.processes.size(), 2U);
    const pid_t child = m.processes[1].pid;
    const auto reports = events(m, Event::Kind::report);
    ASSERT_EQ(reports.size(), 3U);
    const ChildState told[] = {ChildState::stopped, ChildState::continued, ChildState::ended};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reports[i].state, told[i]);
        EXPECT_EQ(reports[i].child, child);
    }
    EXPECT_EQ(reports[2].call, "waitid");
    const auto reaps = events(m, Event::Kind::reap);
    ASSERT_EQ(reaps.size(), 1U);
    EXPECT_EQ(reaps[0].call, "wait4");
    EXPECT_GT(reaps[0].t, reports[2].t);
    const auto stopped = intervals(m, Interval::Kind::stopped);
    ASSERT_EQ(stopped.size(), 1U);
    EXPECT_EQ(stopped[0].pid, child);
    EXPECT_EQ(stopped[0].signal, SIGSTOP);
    const Event *cont = first(m, [](const Event &e) { return e.kind == Event::Kind::send && e.signal == SIGCONT; });
    ASSERT_TRUE(cont && stopped[0].end);
    EXPECT_NEAR(*stopped[0].end, cont->t, kUs) << "continued at the send";
    EXPECT_GT(*stopped[0].end - stopped[0].start, 0.45);
    EXPECT_TRUE(printed_between(m, child, stopped[0].start, *stopped[0].end).empty());
    const auto chld = events(m, Event::Kind::send, SIGCHLD);
    ASSERT_EQ(chld.size(), 3U);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chld[i].cause, Cause::child);
        EXPECT_EQ(chld[i].state, told[i]);
        EXPECT_LE(chld[i].t, reports[i].t) << "sent before the wait that tells of it returns";
        EXPECT_EQ(chld[i].outcome, Outcome::delivered);
    }
    EXPECT_NEAR(chld[0].t, stopped[0].start, kUs);
    EXPECT_NEAR(chld[1].t, cont->t, kUs);
    EXPECT_NEAR(chld[2].t, *m.processes[1].end, kUs);
}

// SIGCONT continues a stopped process at its send whatever it does with
// it: blocked, it stays pending until the unblock; ignored, it is
// discarded at the send. Both go on printing from the send.
TEST(TimelineTruth, ContinuedAtTheSendWhetherBlockedOrIgnored)
{
    const Model m = model_of("cont_held");
    ASSERT_EQ(m.processes.size(), 3U);
    for (const size_t which : {1U, 2U}) {
        SCOPED_TRACE(m.processes[which].name);
        const pid_t pid = m.processes[which].pid;
        const Event *cont = first(m, [&](const Event &e) { return e.kind == Event::Kind::send && e.signal == SIGCONT && e.pid == pid; });
        ASSERT_NE(cont, nullptr);
        std::vector<Interval> stopped;
        for (const Interval &i : intervals(m, Interval::Kind::stopped))
            if (i.pid == pid)
                stopped.push_back(i);
        ASSERT_EQ(stopped.size(), 1U);
        EXPECT_NEAR(stopped[0].end.value_or(-1), cont->t, kUs);
        EXPECT_GE(printed_between(m, pid, cont->t, cont->t + 0.5).size(), 3U) << "it runs on";
        ASSERT_TRUE(first(m, [&](const Event &e) { return e.kind == Event::Kind::resume && e.pid == pid; }));
    }
    const pid_t held = m.processes[1].pid, ignoring = m.processes[2].pid;
    const Event *to_held = first(m, [&](const Event &e) { return e.kind == Event::Kind::send && e.signal == SIGCONT && e.pid == held; });
    EXPECT_EQ(to_held->outcome, Outcome::delivered);
    std::vector<Interval> pending;
    for (const Interval &i : intervals(m, Interval::Kind::pending, SIGCONT))
        if (i.pid == held)
            pending.push_back(i);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_NEAR(pending[0].start, to_held->t, kUs);
    EXPECT_GT(pending[0].end.value_or(0) - pending[0].start, 0.8) << "pending while blocked, the process running";
    const Event *caught = first(m, [&](const Event &e) { return e.kind == Event::Kind::deliver && e.signal == SIGCONT && e.pid == held; });
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->effect, Effect::handler);
    EXPECT_EQ(caught->send, to_held->id);
    const Event *to_ignoring = first(m, [&](const Event &e) { return e.kind == Event::Kind::send && e.signal == SIGCONT && e.pid == ignoring; });
    EXPECT_EQ(to_ignoring->outcome, Outcome::discarded);
    const Event *dropped = first(m, [&](const Event &e) { return e.kind == Event::Kind::ignore && e.signal == SIGCONT; });
    ASSERT_NE(dropped, nullptr);
    EXPECT_NEAR(dropped->t, to_ignoring->t, kUs) << "discarded at its send";
}

// A sleep cut by a stop goes on through it; what ends it is the first
// delivery once the process goes on. A handler (SIGCONT's own; SIGUSR1 sent
// while it was stopped; SIGALRM, which the clock raised meanwhile) cuts it
// there, -1 EINTR, and the next sleep is a wait of its own; SIGCONT's
// default restarts it, one wait to its end.
TEST(TimelineTruth, ASleepStoppedEndsAtTheFirstHandlerAfterTheContinue)
{
    const Model m = model_of("stopped_wait");
    const pid_t parent = m.processes[0].pid;
    std::vector<Interval> sleeps;
    for (const Interval &i : intervals(m, Interval::Kind::wait))
        if (i.pid == parent && i.call == "clock_nanosleep")
            sleeps.push_back(i);
    ASSERT_EQ(sleeps.size(), 7U);
    std::vector<double> continues;
    for (const Event &e : events(m, Event::Kind::send, SIGCONT))
        continues.push_back(e.t);
    ASSERT_EQ(continues.size(), 4U);
    const int cutters[] = {SIGCONT, SIGUSR1, SIGALRM};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(signal_name(cutters[k]));
        const Interval &cut = sleeps[2 * k], &next = sleeps[2 * k + 1];
        EXPECT_EQ(cut.how, WaitEnd::interrupted);
        EXPECT_EQ(cut.error, "EINTR");
        ASSERT_TRUE(cut.end && next.end);
        const Event *handled = first(m, [&](const Event &e) {
            return e.kind == Event::Kind::deliver && e.signal == cutters[k] && e.effect == Effect::handler;
        });
        ASSERT_NE(handled, nullptr);
        EXPECT_NEAR(*cut.end, handled->t, kUs) << "ends at the handler's delivery, after the continue";
        EXPECT_GE(*cut.end, continues[k]);
        EXPECT_EQ(next.how, WaitEnd::returned);
        EXPECT_EQ(next.asked, 0.1);
        EXPECT_GE(next.start, *cut.end);
    }
    const Interval &restarted = sleeps[6];
    EXPECT_EQ(restarted.how, WaitEnd::returned);
    EXPECT_EQ(restarted.asked, 1.0);
    ASSERT_TRUE(restarted.end);
    EXPECT_GT(*restarted.end, continues[3]);
    EXPECT_GT(*restarted.end - restarted.start, 0.99) << "one wait through the stop, the continue and a SIGCHLD";
    EXPECT_EQ(intervals(m, Interval::Kind::stopped).size(), 4U);
}

// The four lessons of one run, each at its time. The thread's sigwait is
// one wait, from its start to SIGUSR2, though the traced call gave -1 EINTR
// when an ignored SIGCHLD woke it: only a tracer lets that signal wake
// anyone (untraced, the kernel drops it at its send), and sigwait() called
// again at once.
TEST(TimelineTruth, FourLessonsInOneRun)
{
    const Model m = model_of("lesson");
    ASSERT_EQ(m.processes.size(), 3U);
    const pid_t main = m.processes[0].pid, thread = m.processes[1].pid, child = m.processes[2].pid;
    EXPECT_EQ(m.processes[1].group, main);
    std::vector<Interval> waits;
    for (const Interval &i : intervals(m, Interval::Kind::wait))
        if (i.pid == thread)
            waits.push_back(i);
    ASSERT_EQ(waits.size(), 1U) << "the EINTR the tracer caused cut the sigwait in two";
    EXPECT_EQ(waits[0].call, "rt_sigtimedwait");
    EXPECT_EQ(waits[0].how, WaitEnd::returned);
    const auto taken = events(m, Event::Kind::deliver, SIGUSR2);
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].effect, Effect::accepted);
    EXPECT_EQ(taken[0].pid, thread);
    EXPECT_NEAR(*waits[0].end, taken[0].t, kUs);
    EXPECT_LT(waits[0].start, 0.01);
    const auto stopped = intervals(m, Interval::Kind::stopped);
    ASSERT_EQ(stopped.size(), 1U);
    EXPECT_EQ(stopped[0].pid, child);
    EXPECT_NEAR(stopped[0].start, 0.2, 0.02);
    EXPECT_NEAR(stopped[0].end.value_or(0), 0.5, 0.02);
    const auto usr1 = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(usr1.size(), 3U);
    EXPECT_EQ(usr1[1].outcome, Outcome::merged);
    EXPECT_EQ(usr1[2].outcome, Outcome::merged);
    ASSERT_EQ(events(m, Event::Kind::deliver, SIGUSR1).size(), 1U);
    EXPECT_NEAR(events(m, Event::Kind::deliver, SIGUSR1)[0].t, 0.8, 0.02) << "at the unblock";
    const auto pipe = events(m, Event::Kind::send, SIGPIPE);
    ASSERT_EQ(pipe.size(), 1U);
    EXPECT_EQ(pipe[0].cause, Cause::call);
    EXPECT_EQ(pipe[0].error, "EPIPE");
    EXPECT_EQ(pipe[0].outcome, Outcome::delivered);
}

// SIGUSR1 sent three times while blocked: one pending, two merged into
// it, one delivery. SIGRTMIN three times: three copies queued, each with
// its value, delivered three times in order.
TEST(TimelineTruth, StandardSignalsMergeRealTimeOnesQueue)
{
    const Model m = model_of("merged_queued");
    const auto usr1 = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(usr1.size(), 3U);
    EXPECT_EQ(usr1[0].outcome, Outcome::delivered);
    for (const size_t i : {1U, 2U}) {
        EXPECT_EQ(usr1[i].outcome, Outcome::merged);
        EXPECT_EQ(usr1[i].send, usr1[0].id);
    }
    EXPECT_EQ(intervals(m, Interval::Kind::pending, SIGUSR1).size(), 1U);
    ASSERT_EQ(events(m, Event::Kind::deliver, SIGUSR1).size(), 1U);
    const auto rt = events(m, Event::Kind::send, SIGRTMIN);
    const auto got = events(m, Event::Kind::deliver, SIGRTMIN);
    const auto pending = intervals(m, Interval::Kind::pending, SIGRTMIN);
    ASSERT_EQ(rt.size(), 3U);
    ASSERT_EQ(got.size(), 3U);
    ASSERT_EQ(pending.size(), 3U);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rt[i].value, static_cast<long>(i + 1));
        EXPECT_EQ(rt[i].outcome, Outcome::delivered);
        EXPECT_EQ(got[i].value, static_cast<long>(i + 1));
        EXPECT_EQ(got[i].send, rt[i].id);
        EXPECT_NEAR(pending[i].start, rt[i].t, kUs);
        EXPECT_NEAR(pending[i].end.value_or(-1), got[i].t, kUs);
    }
    const auto j = nlohmann::json::parse(write_json(m));
    int merged = 0;
    for (const auto &e : j["events"])
        merged += e["kind"] == "send" && e["outcome"] == "merged" && e["into"] == usr1[0].id;
    EXPECT_EQ(merged, 2);
}

// The signals the kernel raises for what the program did: each a send of
// the kernel's, tied to its cause, at its time.
TEST(TimelineTruth, KernelSignalsHaveTheirCause)
{
    struct Case {
        const char *trace;
        int sig;
        Cause cause;
        const char *call, *error, *code;
        Outcome outcome;
    };
    const Case cases[] = {
        {"sigpipe", SIGPIPE, Cause::call, "write", "EPIPE", "", Outcome::delivered},
        {"xfsz", SIGXFSZ, Cause::call, "write", "EFBIG", "", Outcome::discarded},
        {"segv", SIGSEGV, Cause::fault, "", "", "SEGV_MAPERR", Outcome::delivered},
        {"fpe", SIGFPE, Cause::fault, "", "", "FPE_INTDIV", Outcome::delivered},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trace);
        const Model m = model_of(c.trace);
        const auto sends = events(m, Event::Kind::send, c.sig);
        ASSERT_FALSE(sends.empty());
        const Event &s = sends[0];
        EXPECT_EQ(s.sender.kind, Sender::Kind::kernel);
        EXPECT_EQ(s.cause, c.cause);
        EXPECT_EQ(s.call, c.call);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.outcome, c.outcome);
        if (c.cause == Cause::call) {   // at the write that got the error, as the trace has it
            const auto entries = parse_trace(read_file(std::string(TRACES_DIR) + "/" + c.trace + ".trace"));
            const auto write = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.error == c.error; });
            ASSERT_NE(write, entries.end());
            EXPECT_NEAR(s.t, write->t - entries[0].t, kUs);
        }
    }
    EXPECT_EQ(events(model_of("sigpipe"), Event::Kind::send, SIGPIPE).size(), 2U);
}

std::vector<Interval> of(const std::vector<Interval> &all, pid_t pid)
{
    std::vector<Interval> out;
    for (const Interval &i : all)
        if (i.pid == pid)
            out.push_back(i);
    return out;
}

// A mask inherited is a blocked span like any other: the child forked
// inside a handler holds the handler's SIGUSR1 from its birth to its end;
// a mask held across exec goes on, inherited, and the signal raised before
// the exec is delivered to the new program's handler.
TEST(TimelineTruth, MasksInheritedAtForkAndExecAreBlockedSpans)
{
    const Model fork = model_of("fork_in_handler");
    ASSERT_EQ(fork.processes.size(), 2U);
    const Process &child = fork.processes[1];
    const auto held = of(intervals(fork, Interval::Kind::blocked, SIGUSR1), child.pid);
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held[0].origin, Origin::fork);
    EXPECT_NEAR(held[0].start, child.start, kUs);
    EXPECT_NEAR(held[0].end.value_or(-1), child.end.value_or(-2), kUs);
    const Model exec = model_of("exec_masked");
    const auto spans = intervals(exec, Interval::Kind::blocked, SIGUSR1);
    ASSERT_EQ(spans.size(), 3U);   // sigprocmask's, then inherited across the exec, then the handler's
    EXPECT_EQ(spans[0].origin, Origin::call);
    EXPECT_EQ(spans[1].origin, Origin::exec);
    const auto x = events(exec, Event::Kind::exec);
    ASSERT_EQ(x.size(), 1U);
    EXPECT_LT(spans[0].end.value_or(-1), x[0].t + 0.01);
    const auto pending = intervals(exec, Interval::Kind::pending, SIGUSR1);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_LT(pending[0].start, x[0].t);
    const auto delivered = events(exec, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].effect, Effect::handler);
    EXPECT_NEAR(pending[0].end.value_or(-1), delivered[0].t, kUs);
    EXPECT_LE(spans[1].end.value_or(9), delivered[0].t) << "delivered once the new program unblocks it";
}

// A thread group: lanes "thread 2 of x", dispositions the process's alone,
// a mask for each thread; SIGUSR1 sent to the process is accepted by the
// thread in sigwait, pthread_kill's SIGUSR2 goes to its thread, and the
// process-directed SIGUSR2 to the one thread that does not block it.
TEST(TimelineTruth, ThreadsShareDispositionsAndKeepMasksOfTheirOwn)
{
    const Model m = model_of("threads");
    ASSERT_EQ(m.processes.size(), 3U);
    const Process &main = m.processes[0], &waiter = m.processes[1], &worker = m.processes[2];
    EXPECT_EQ(waiter.name, "thread 2 of threads");
    EXPECT_EQ(worker.name, "thread 3 of threads");
    EXPECT_EQ(waiter.group, main.pid);
    EXPECT_EQ(worker.thread, 3);
    EXPECT_EQ(Words(Lang::pt).lane(m, worker.pid), "thread 3 de threads");
    for (const Event &e : events(m, Event::Kind::disposition))
        EXPECT_EQ(e.pid, main.pid) << signal_name(e.signal);
    const auto taken = events(m, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(taken.size(), 2U);
    for (const Event &e : taken) {
        EXPECT_EQ(e.pid, waiter.pid);
        EXPECT_EQ(e.effect, Effect::accepted);
    }
    for (const Event &e : events(m, Event::Kind::send, SIGUSR1))
        EXPECT_EQ(e.outcome, Outcome::accepted);
    const auto usr2 = events(m, Event::Kind::send, SIGUSR2);
    ASSERT_EQ(usr2.size(), 2U);
    EXPECT_EQ(usr2[0].call, "tgkill");
    EXPECT_EQ(usr2[0].pid, worker.pid) << "aimed at the thread";
    EXPECT_EQ(usr2[1].pid, main.pid) << "aimed at the process";
    const auto handled = events(m, Event::Kind::deliver, SIGUSR2);
    ASSERT_EQ(handled.size(), 2U);
    for (const Event &e : handled) {
        EXPECT_EQ(e.pid, worker.pid);
        EXPECT_EQ(e.effect, Effect::handler);
    }
    EXPECT_TRUE(of(intervals(m, Interval::Kind::blocked, SIGUSR2), worker.pid).size() >= 1U);
    ASSERT_TRUE(waiter.end && worker.end && main.end);
    EXPECT_LT(*waiter.end, *main.end - 0.1) << "a thread's end apart from its process's";
    EXPECT_FALSE(waiter.reaped && *waiter.reaped < *main.end && intervals(m, Interval::Kind::zombie).size() > 0);
}

// Each of a storm's hundred kills has its own delivery.
TEST(TimelineTruth, EveryKillOfAStormIsDelivered)
{
    const Model m = model_of("storm");
    const auto sends = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(sends.size(), 100U);
    EXPECT_EQ(events(m, Event::Kind::deliver, SIGUSR1).size(), 100U);
    for (const Event &e : sends)
        EXPECT_EQ(e.outcome, Outcome::delivered);
}

// One clock for alarm() and setitimer(ITIMER_REAL): setitimer replaces the
// alarm; it rings and re-arms itself with its period; a zero setitimer
// cancels it; a POSIX timer rings once with its own signal; alarm(0) cancels.
TEST(TimelineTruth, AlarmAndSetitimerAreOneClock)
{
    const Model m = model_of("clocks");
    const auto clocks = intervals(m, Interval::Kind::alarm);
    struct Want {
        Clock clock;
        const char *call;
        AlarmEnd how;
        bool rearmed;
        double asked;
    };
    const Want want[] = {{Clock::real, "alarm", AlarmEnd::replaced, false, 1},
                         {Clock::real, "setitimer", AlarmEnd::rang, false, 0.3},
                         {Clock::real, "setitimer", AlarmEnd::rang, true, 0.2},
                         {Clock::real, "setitimer", AlarmEnd::rang, true, 0.2},
                         {Clock::real, "setitimer", AlarmEnd::cancelled, true, 0.2},
                         {Clock::timer, "timer_settime", AlarmEnd::rang, false, 0.2},
                         {Clock::real, "alarm", AlarmEnd::cancelled, false, 5}};
    ASSERT_EQ(clocks.size(), std::size(want));
    for (size_t i = 0; i < clocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clocks[i].clock, want[i].clock);
        EXPECT_EQ(clocks[i].call, want[i].call);
        EXPECT_EQ(clocks[i].rang, want[i].how);
        EXPECT_EQ(clocks[i].rearmed, want[i].rearmed);
        EXPECT_NEAR(clocks[i].asked, want[i].asked, kUs);
    }
    EXPECT_NEAR(clocks[0].left, 0.8, 0.01);
    EXPECT_EQ(clocks[0].until, "setitimer");
    EXPECT_EQ(clocks[6].left, 5);
    EXPECT_EQ(clocks[6].until, "alarm");
    EXPECT_EQ(clocks[5].signal, SIGUSR1);
    const auto usr1 = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(usr1.size(), 1U);
    EXPECT_EQ(usr1[0].cause, Cause::clock);
    EXPECT_NEAR(usr1[0].t, clocks[5].end.value_or(-1), kUs);
    EXPECT_EQ(events(m, Event::Kind::deliver, SIGALRM).size(), 3U);
}

// One flag at a time: SA_RESETHAND alone gives the default back at the
// first delivery, and the handler still holds its own signal; SA_NODEFER
// alone keeps the handler, which runs again inside itself at its raise.
TEST(TimelineTruth, ResetHandAndNoDeferEachAlone)
{
    const Model reset = model_of("resethand_alone");
    const auto once = events(reset, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(once.size(), 2U);
    EXPECT_EQ(once[0].effect, Effect::handler);
    EXPECT_EQ(once[1].effect, Effect::terminate);
    EXPECT_EQ(events(reset, Event::Kind::disposition, SIGUSR1).back().origin, Origin::delivery);
    EXPECT_EQ(intervals(reset, Interval::Kind::blocked, SIGUSR1).size(), 1U) << "no SA_NODEFER: held while it runs";
    const Model nodefer = model_of("nodefer_alone");
    const auto again = events(nodefer, Event::Kind::deliver, SIGUSR1);
    ASSERT_EQ(again.size(), 3U);
    for (const Event &e : again)
        EXPECT_EQ(e.effect, Effect::handler);
    const auto runs = intervals(nodefer, Interval::Kind::handler, SIGUSR1);
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_LT(runs[1].start, runs[0].end.value_or(0)) << "the second runs inside the first";
    EXPECT_TRUE(intervals(nodefer, Interval::Kind::blocked, SIGUSR1).empty());
    EXPECT_EQ(events(nodefer, Event::Kind::disposition, SIGUSR1).back().origin, Origin::call);
}

// An ignored signal that is blocked is kept pending until the unblock,
// and discarded only there.
TEST(TimelineTruth, IgnoredAndBlockedIsPendingUntilTheUnblock)
{
    const Model m = model_of("ignored_blocked");
    const auto sends = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(sends[0].outcome, Outcome::discarded);
    const auto pending = intervals(m, Interval::Kind::pending, SIGUSR1);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_GT(pending[0].end.value_or(0) - pending[0].start, 0.25);
    const auto dropped = events(m, Event::Kind::ignore, SIGUSR1);
    ASSERT_EQ(dropped.size(), 1U);
    EXPECT_NEAR(dropped[0].t, pending[0].end.value_or(-1), kUs);
    // The kernel's own too: a child's SIGCHLD, at its default, while blocked.
    const Model chld = model_of("chld_blocked");
    const auto sent = events(chld, Event::Kind::send, SIGCHLD);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_NEAR(sent[0].t, *chld.processes.at(1).end, kUs);
    EXPECT_EQ(sent[0].outcome, Outcome::discarded);
    const auto held = intervals(chld, Interval::Kind::pending, SIGCHLD);
    ASSERT_EQ(held.size(), 1U);
    EXPECT_GT(held[0].end.value_or(0) - held[0].start, 0.25);
}

// A handler inside another (SIGUSR2's in SIGUSR1's), and a SIGUSR1 raised
// in its own handler held until that handler returns.
TEST(TimelineTruth, NestedAndHeldHandlersDiffer)
{
    const Model m = model_of("nested");
    const auto outer = intervals(m, Interval::Kind::handler, SIGUSR1);
    const auto inner = intervals(m, Interval::Kind::handler, SIGUSR2);
    ASSERT_EQ(outer.size(), 2U);
    ASSERT_EQ(inner.size(), 1U);
    EXPECT_GT(inner[0].start, outer[0].start);
    EXPECT_LT(inner[0].end.value_or(9), outer[0].end.value_or(0));
    const auto pending = intervals(m, Interval::Kind::pending, SIGUSR1);
    ASSERT_EQ(pending.size(), 2U);   // the first raise's moment, then the one held
    const Interval &held = pending[1];
    EXPECT_GT(held.start, outer[0].start);
    EXPECT_GE(held.end.value_or(0), outer[0].end.value_or(9)) << "held until the first returns";
    EXPECT_NEAR(held.end.value_or(0), outer[1].start, kUs);
    const auto blocked = intervals(m, Interval::Kind::blocked, SIGUSR1);
    ASSERT_FALSE(blocked.empty());
    EXPECT_LE(blocked[0].start, held.start);
}

// kill() to a process outside the run names its target; what became of
// it is not traced.
TEST(TimelineTruth, AKillOutsideTheRunNamesItsTarget)
{
    const Model m = model_of("kill_outside");
    const auto sends = events(m, Event::Kind::send, SIGTERM);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(sends[0].outcome, Outcome::unseen);
    EXPECT_NE(sends[0].target, m.processes[0].pid);
    const std::string target = "pid " + std::to_string(sends[0].target);
    EXPECT_NE(write_transcript(m, Words(Lang::en)).find("sends SIGTERM to " + target), std::string::npos);
}

// A kill: from the tool to a process that keeps the signal blocked to its
// end: sent at the action's time, pending until that end.
TEST(TimelineTruth, AToolKillBlockedToTheEndIsPendingToTheEnd)
{
    Done d;
    d.action.kind = Input::Kind::kill;
    d.action.signal = SIGUSR1;
    d.t = 0.25;
    d.done = true;
    const Model m = model_of("blocked_to_end", std::nullopt, {d});
    const auto sends = events(m, Event::Kind::send, SIGUSR1);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(sends[0].sender.kind, Sender::Kind::tool);
    EXPECT_NEAR(sends[0].t, 0.25, kUs);
    EXPECT_EQ(sends[0].outcome, Outcome::ended_pending);
    const auto pending = intervals(m, Interval::Kind::pending, SIGUSR1);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_NEAR(pending[0].end.value_or(-1), *m.processes[0].end, kUs);
    EXPECT_TRUE(events(m, Event::Kind::deliver).empty());
}

// Every field the manual documents, read back from the JSON of runs that
// have each: a field renamed or dropped shows here.
TEST(TimelineJson, EveryDocumentedFieldIsThere)
{
    struct Want {
        const char *trace, *array, *kind, *fields;
    };
    const Want wants[] = {
        {"zombie_late", "processes", "", "pid name program parent start end how reaped"},
        {"threads", "processes", "", "group thread"},
        {"stop_continue", "events", "send", "t pid kind signal sender call result target id outcome"},
        {"merged_queued", "events", "send", "into value"},
        {"stop_continue", "events", "send", "cause child state"},
        {"segv", "events", "send", "code"},
        {"sigpipe", "events", "send", "error"},
        {"stop_continue", "events", "deliver", "effect send"},
        {"stop_continue", "events", "report", "child state call"},
        {"stop_continue", "events", "resume", "signal"},
        {"sigchld_handler", "events", "disposition", "action flags mask handler origin"},
        {"sh_fork", "events", "mask", "mask origin"},
        {"fork_exec", "events", "exec", "path"},
        {"fork_exec", "events", "fork", "child"},
        {"zombie_late", "events", "reap", "child"},
        {"alvo_killed", "events", "exit", "status core"},
        {"raise_blocked", "intervals", "pending", "pid kind signal call start end"},
        {"raise_blocked", "intervals", "blocked", "origin"},
        {"raise_blocked", "intervals", "handler", "handler"},
        {"restart_read", "intervals", "wait", "how error left"},
        {"alarm_pause", "intervals", "wait", "how"},
        {"zombie_late", "intervals", "wait", "asked"},
        {"clocks", "intervals", "alarm", "how asked left until clock period rearmed timer"},
        {"zombie_late", "intervals", "zombie", "start end"},
        {"stop_continue", "intervals", "stopped", "signal start end"},
        {"raise_blocked", "output", "", "t pid fd text bytes"},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(std::string(w.trace) + " " + w.array + " " + w.kind);
        const auto j = nlohmann::json::parse(write_json(model_of(w.trace)));
        for (const char *top : {"title", "command", "end", "cut", "processes", "events", "intervals", "output", "input",
                                "questions"})
            EXPECT_TRUE(j.contains(top)) << top;
        std::istringstream fields(w.fields);
        for (std::string f; fields >> f;) {
            const bool somewhere = std::any_of(j[w.array].begin(), j[w.array].end(), [&](const nlohmann::json &x) {
                return (*w.kind == '\0' || x.value("kind", "") == w.kind) && x.contains(f);
            });
            EXPECT_TRUE(somewhere) << f;
        }
    }
}

// Each trace-event slice lasts as long as its interval in the model (an
// open one to the run's end): none runs past its end.
// The page's own model: every event and interval of the model is there,
// once or counted in a run (a storm's hundred kills one item of n = 100),
// and a run holds only members alike but for their times.
TEST(TimelineJson, ThePagesModelCountsEveryEvent)
{
    for (const std::string name : {"storm", "merged_queued", "stop_continue", "threads", "clocks", "stopped_wait"}) {
        SCOPED_TRACE(name);
        const Model m = model_of(name);
        const auto page = nlohmann::json::parse(write_page_json(m));
        const std::pair<const char *, size_t> lists[] = {{"events", m.events.size()}, {"intervals", m.intervals.size()},
                                                         {"output", m.output.size()}};
        for (const auto &[list, size] : lists) {
            std::map<std::string, size_t> counted, held;
            size_t total = 0;
            for (const auto &item : page.at(list)) {
                const size_t n = item.value("n", 1);
                total += n;
                counted[item.value("kind", "")] += n;
            }
            EXPECT_EQ(total, size) << list;
            if (std::string(list) != "events")
                continue;
            for (const Event &e : m.events)
                ++held[json_name(e.kind)];
            EXPECT_EQ(counted, held);
        }
        EXPECT_EQ(page.at("processes").size(), m.processes.size());
    }
    const auto storm = nlohmann::json::parse(write_page_json(model_of("storm")));
    size_t sends = 0;
    for (const auto &e : storm.at("events"))
        if (e.at("kind") == "send") {
            ++sends;
            EXPECT_EQ(e.at("n"), 100);
            EXPECT_GT(e.at("to").get<double>(), e.at("t").get<double>());
        }
    EXPECT_EQ(sends, 1U) << "a hundred kills, one item";
    const auto merged = nlohmann::json::parse(write_page_json(model_of("merged_queued")));
    std::set<long> values;
    for (const auto &e : merged.at("events"))
        if (e.at("kind") == "deliver" && e.contains("value"))
            values.insert(e.at("value").get<long>());
    EXPECT_EQ(values, (std::set<long>{1, 2, 3})) << "each queued copy with its value stays its own";
}

TEST(TimelineTraceEvent, SlicesLastAsLongAsTheirIntervals)
{
    for (const std::string name : {"raise_blocked", "stop_continue", "clocks", "threads"}) {
        SCOPED_TRACE(name);
        const Model m = model_of(name);
        const auto doc = nlohmann::json::parse(write_trace_event(m));
        std::multiset<std::tuple<long, std::string, long long, long long>> want, got;
        for (const Interval &i : m.intervals) {
            const double end = std::max(i.start, i.end.value_or(m.end));
            want.insert({i.pid, json_name(i.kind), std::llround(i.start * 1e6), std::llround(end * 1e6) - std::llround(i.start * 1e6)});
        }
        for (const auto &e : doc.at("traceEvents"))
            if (e.at("ph") == "X")
                got.insert({e.at("pid").get<long>(), e.at("cat").get<std::string>(), e.at("ts").get<long long>(),
                            e.at("dur").get<long long>()});
        EXPECT_EQ(got, want);
    }
}

// What a signal does is told after the signal: SIGKILL's delivery, then
// the sleep it cut, then the end, all at one moment.
TEST(TimelineTranscript, TellsACauseBeforeItsEffects)
{
    const std::string txt = write_transcript(model_of("alvo_killed"), Words(Lang::en));
    const size_t delivered = txt.find("SIGKILL delivered"), cut = txt.find("ends: cut by the death of the process"),
                 end = txt.find("ends: killed by SIGKILL");
    ASSERT_NE(delivered, std::string::npos) << txt;
    ASSERT_NE(cut, std::string::npos) << txt;
    EXPECT_LT(delivered, cut);
    EXPECT_LT(cut, end);
}

// Which word stands beside which state, in both languages: a replaced
// alarm and a cancelled one; blocked and pending.
TEST(TimelineWords, EachStateHasItsOwnWord)
{
    const Model m = model_of("clocks");
    const std::pair<Lang, std::vector<std::string>> said[] = {
        {Lang::en, {"0.20 clocks: the alarm clock: replaced before it rang", "1.21 clocks: the alarm clock: cancelled before it rang"}},
        {Lang::pt, {"0,20 clocks: o despertador: substituído antes de tocar", "1,21 clocks: o despertador: cancelado antes de tocar"}},
    };
    for (const auto &[lang, lines] : said) {
        const std::string txt = write_transcript(m, Words(lang));
        for (const std::string &line : lines)
            EXPECT_NE(txt.find(line), std::string::npos) << line << "\n" << txt;
    }
    EXPECT_EQ(Words(Lang::pt).alarm_end(AlarmEnd::replaced), "substituído antes de tocar");
    EXPECT_EQ(Words(Lang::pt).alarm_end(AlarmEnd::cancelled), "cancelado antes de tocar");
    EXPECT_EQ(Words(Lang::pt).interval(Interval::Kind::blocked), "bloqueado");
    EXPECT_EQ(Words(Lang::pt).interval(Interval::Kind::pending), "pendente");
}

// Lanes are named for their programs; by the path where two would share a
// name, counted where even the paths are the same.
TEST(TimelineModel, LanesNamedForWhatTheyAre)
{
    const std::string paths[] = {"/usr/bin/alvo", "/tmp/alvo", "/usr/bin/alvo"};
    Recording rec;
    for (int i = 0; i < 3; ++i) {
        Traced t;
        t.pid = 10 + i;
        t.path = paths[i];
        t.entries = parse_trace(std::to_string(t.pid) + " 1.0" + std::to_string(i) + " exit_group(0)   = ?\n" +
                                std::to_string(t.pid) + " 1.1 +++ exited with 0 +++\n");
        rec.programs.push_back(t);
    }
    rec.origin = 1.0;
    rec.end = 2.0;
    const Model m = derive(rec, Request{});
    ASSERT_EQ(m.processes.size(), 3U);
    EXPECT_EQ(m.processes[0].name, "/usr/bin/alvo");
    EXPECT_EQ(m.processes[1].name, "/tmp/alvo");
    EXPECT_EQ(m.processes[2].name, "/usr/bin/alvo (2)");
    EXPECT_EQ(model_of("fork_exec").processes.at(1).name, "child1 of fork_exec");
}

// The lanes the tool finds its actions' targets in, read a line at a time
// while the run goes on, are the model's own: the same processes, names,
// parents and ends, though a fork's return comes after its child's lines.
TEST(TimelineLanes, AsTheTraceComesAreTheModels)
{
    for (const std::string name : {"zombie_late", "fork_exec", "sh_fork", "pai_e_filho", "sigchld_handler", "threads"}) {
        SCOPED_TRACE(name);
        const Model m = model_of(name);
        const std::string text = read_file(std::string(TRACES_DIR) + "/" + name + ".trace");
        Traced t;
        t.pid = m.processes.at(0).pid;
        t.path = "/usr/bin/" + name;
        Lanes lanes;
        lanes.program(t);
        TraceReader reader;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::vector<Entry> done;
            reader.line(line, done);
            for (const Entry &e : done)
                lanes.entry(e);
        }
        const std::vector<Process> &seen = lanes.processes();
        ASSERT_EQ(seen.size(), m.processes.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].pid, m.processes[i].pid);
            EXPECT_EQ(seen[i].name, m.processes[i].name);
            EXPECT_EQ(seen[i].parent, m.processes[i].parent);
            EXPECT_EQ(seen[i].group, m.processes[i].group);
            EXPECT_EQ(seen[i].end.has_value(), m.processes[i].end.has_value());
        }
        EXPECT_EQ(find_lane(seen, seen.at(1).name.substr(0, seen[1].name.find(" of "))), &seen[1]);   // child1, thread 2
        EXPECT_EQ(find_lane(seen, std::to_string(seen[1].pid)), &seen[1]);
        EXPECT_EQ(find_lane(seen, ""), &seen[0]);
        EXPECT_EQ(find_lane(seen, "child9"), nullptr);
    }
}

// Every value of every enum has its words in both languages: a row missing
// from a table shows here, not as a "?" in a picture.
TEST(TimelineWords, EveryKindHasItsWordsInBothLanguages)
{
    for (const Lang lang : {Lang::en, Lang::pt}) {
        const Words w(lang);
        std::vector<std::string> said;
        for (int i = 0; i <= static_cast<int>(Event::Kind::resume); ++i)
            said.push_back(w.event(static_cast<Event::Kind>(i)));
        for (int i = 0; i <= static_cast<int>(Interval::Kind::stopped); ++i)
            said.push_back(w.interval(static_cast<Interval::Kind>(i)));
        for (int i = 0; i <= static_cast<int>(Effect::accepted); ++i)
            said.push_back(w.effect(static_cast<Effect>(i)));
        for (int i = 0; i <= static_cast<int>(WaitEnd::open); ++i)
            said.push_back(w.wait_end(static_cast<WaitEnd>(i)));
        for (int i = 0; i <= static_cast<int>(AlarmEnd::open); ++i)
            said.push_back(w.alarm_end(static_cast<AlarmEnd>(i)));
        for (int i = 0; i <= static_cast<int>(Action::handler); ++i)
            said.push_back(w.action(static_cast<Action>(i)));
        for (int i = 0; i <= static_cast<int>(Origin::thread); ++i)
            said.push_back(w.origin(static_cast<Origin>(i)));
        for (int i = 0; i <= static_cast<int>(Input::Kind::ctrl_d); ++i)
            said.push_back(w.input(static_cast<Input::Kind>(i)));
        for (int i = 0; i <= static_cast<int>(Words::Say::given); ++i)
            said.push_back(w.say(static_cast<Words::Say>(i), {"a", "b", "c", "d"}));
        for (const std::string &s : said)
            EXPECT_TRUE(!s.empty() && s != "?") << (lang == Lang::pt ? "pt" : "en");
    }
    EXPECT_EQ(Words(Lang::pt).seconds(1.234), "1,23");
    EXPECT_EQ(Words(Lang::en).seconds(1.236), "1.24");
    EXPECT_EQ(Words(Lang::pt).say(Words::Say::from, {Words(Lang::pt).sender(Sender{Sender::Kind::terminal, 0})}),
              "do terminal");
}

// Never a picture of nothing: an empty trace, or one with no line of the
// traced program, is an error that names it.
TEST(TimelineModel, NothingTracedIsAnError)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "the trace is empty"},
        {"99 1.0 exit_group(0)   = ?\n99 1.1 +++ exited with 0 +++\n", "the trace is empty"},
    };
    for (const auto &[trace, said] : cases) {
        Traced t;
        t.pid = 7;
        t.entries = parse_trace(trace);
        t.path = "/usr/bin/x";
        Recording rec;
        rec.programs.push_back(t);
        rec.origin = 1.0;
        rec.end = 2.0;
        const Model m = derive(rec, Request{});
        try {
            require_events(m);
            ADD_FAILURE() << "no error for: " << trace;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    }
    Model started;
    started.processes.emplace_back();
    started.processes[0].name = "x";
    EXPECT_THROW(require_events(started), std::runtime_error);
}

// The JSON holds the model whole: each array, every kind by its name.
TEST(TimelineModel, JsonHoldsProcessesEventsAndIntervals)
{
    const Model m = model_of("sigchld_handler");
    const auto j = nlohmann::json::parse(write_json(m));
    ASSERT_EQ(j["processes"].size(), 2U);
    EXPECT_EQ(j["processes"][0]["how"], "exit 0");
    EXPECT_EQ(j["processes"][1]["parent"], m.processes[0].pid);
    EXPECT_EQ(j["events"].size(), m.events.size());
    EXPECT_EQ(j["intervals"].size(), m.intervals.size());
    std::set<std::string> kinds;
    for (const auto &e : j["events"])
        kinds.insert(e["kind"].get<std::string>());
    for (const std::string k : {"send", "deliver", "handler-enter", "handler-exit", "disposition", "fork", "exit", "reap"})
        EXPECT_EQ(kinds.count(k), 1U) << k;
    for (const auto &e : j["events"]) {
        if (e["kind"] == "deliver") {
            EXPECT_EQ(e["sender"], "kernel");
        }
        if (e["kind"] == "disposition") {
            EXPECT_TRUE(e.contains("action") && e.contains("flags"));
        }
    }
    for (const auto &i : j["intervals"])
        EXPECT_TRUE(i["end"].is_number());
    EXPECT_TRUE(j["output"].is_array());
    EXPECT_TRUE(j["input"].is_array());
}

}  // namespace
