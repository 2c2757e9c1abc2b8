// The timeline's picture, drawn from models made by hand for each kind of
// run a student writes: its geometry read back from the SVG with monospace
// metrics. No line may cross a text, no text another or the page's edge, no
// text sit on a hatched fill; a kill's arrow is not hidden under another
// line; the legend explains what is drawn and only that; and a rerun whose
// times differ by less than the 10 ms the picture shows gives the same
// bytes.
#include "derive.h"
#include "signals.h"
#include "write/layout.h"
#include "write/writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <functional>
#include <string>
#include <vector>

namespace timeline {
namespace {

// ---- models made by hand --------------------------------------------------------

Process process(pid_t pid, const std::string &name, pid_t parent, double start, std::optional<double> end,
                End how = {})
{
    // start and end are seconds on the run's clock. A model that wants a gap between death and
    // reaping must change reaped afterwards, because it is set here to the same moment as end.
    Process p;
    p.pid = pid;
    p.name = name;
    p.program = "/tmp/" + name;
    p.parent = parent;
    p.start = start;
    p.end = end;
    // With no end the process is still running when the run is cut, so how and reaped keep their
    // defaults and the argument how is dropped.
    if (end) {
        p.how = how;
        p.reaped = end;
    }
    return p;
}

// The common base of the event makers below. Signal 0 means that the event concerns no signal, as
// for a fork, a reap or a change of mask.
Event event(Event::Kind k, double t, pid_t pid, int sig = 0)
{
    Event e;
    e.kind = k;
    e.t = t;
    e.pid = pid;
    e.signal = sig;
    return e;
}

// call is filled in only for a disposition the program set itself. One inherited across exec, or
// reset by a delivery, has no system call behind it and keeps an empty name.
Event disposition(double t, pid_t pid, int sig, Action a, Origin o, const std::string &handler = "")
{
    Event e = event(Event::Kind::disposition, t, pid, sig);
    e.action = a;
    e.origin = o;
    e.handler = handler;
    e.call = o == Origin::call ? "rt_sigaction" : "";
    return e;
}

// The event belongs to the receiver: pid and target both hold the process the signal goes to, and
// the one it comes from is found in sender alone.
Event send(double t, pid_t to, int sig, Sender from, const std::string &call = "kill")
{
    Event e = event(Event::Kind::send, t, to, sig);
    e.sender = from;
    e.target = to;
    // Only a process makes a system call to send. For the kernel, the terminal or this tool the
    // call argument, "kill" by default, is discarded.
    e.call = from.kind == Sender::Kind::process ? call : "";
    // A SIGALRM from the kernel is taken to be an alarm that ran out. One sent by another process,
    // as in child_alarms_parent, keeps the default cause.
    if (from.kind == Sender::Kind::kernel && sig == SIGALRM)
        e.cause = Cause::clock;
    return e;
}

// A child's SIGCHLD to its parent, at its end.
Event child_ended(double t, pid_t parent, pid_t child)
{
    // send() leaves the cause alone for SIGCHLD, so it is set here, together with the child whose
    // end is being reported. The event sits on the parent's pid.
    Event e = send(t, parent, SIGCHLD, Sender{Sender::Kind::kernel, 0});
    e.cause = Cause::child;
    e.child = child;
    return e;
}

// A discarded signal becomes an event of another kind, ignore, and not a deliver with a special
// effect. Code that counts or looks for deliveries by kind therefore doesn't see it.
Event deliver(double t, pid_t pid, int sig, Sender from, Effect effect)
{
    Event e = event(effect == Effect::ignored ? Event::Kind::ignore : Event::Kind::deliver, t, pid, sig);
    e.sender = from;
    e.effect = effect;
    return e;
}

// A process killed by a signal is written with status -1 and that signal; one that exits by itself
// has its status and signal 0. The same pair goes in the End given to process(), and the two must
// agree.
Event exit_with(double t, pid_t pid, int status, int sig = 0)
{
    Event e = event(Event::Kind::exit, t, pid);
    e.status = status;
    e.signal = sig;
    return e;
}

// An end of nullopt marks an interval still open when the run stops; times_of() then takes the
// model's end in its place.
Interval interval(Interval::Kind k, pid_t pid, int sig, double start, std::optional<double> end)
{
    Interval i;
    i.kind = k;
    i.pid = pid;
    i.signal = sig;
    i.start = start;
    i.end = end;
    return i;
}

// asked is the number of seconds the program wanted to sleep. It stays 0 for calls such as pause
// and read, which name no time.
Interval wait(pid_t pid, const std::string &call, double start, std::optional<double> end, WaitEnd how,
              double asked = 0)
{
    Interval i = interval(Interval::Kind::wait, pid, 0, start, end);
    i.call = call;
    i.how = how;
    i.asked = asked;
    return i;
}

// The origin tells two kinds of blocking apart: Origin::call with the name of the call that set
// the mask, or Origin::delivery with an empty name while a handler runs.
Interval blocked(pid_t pid, int sig, double start, double end, Origin o, const std::string &call)
{
    Interval i = interval(Interval::Kind::blocked, pid, sig, start, end);
    i.origin = o;
    i.call = call;
    return i;
}

// start and end may be equal, for a handler too quick to measure, as in alarm_pause and
// many_moments.
Interval handler(pid_t pid, int sig, double start, double end, const std::string &name)
{
    Interval i = interval(Interval::Kind::handler, pid, sig, start, end);
    i.handler = name;
    return i;
}

Output output(double t, pid_t pid, const std::string &text) { return {t, pid, 1, text}; }

// Senders that are not processes carry pid 0. by() makes the sender for a real one.
const Sender kKernel{Sender::Kind::kernel, 0};
const Sender kTerminal{Sender::Kind::terminal, 0};
const Sender kTool{Sender::Kind::tool, 0};
Sender by(pid_t pid) { return {Sender::Kind::process, pid}; }

// Each model's times are k/100 + 0.003: moved by `jitter` (under 2 ms) they
// stay in their 10 ms.
Model raise_blocked(double j)
{
    // The sleep returns at 1.503, half a second before the unblock at 2.003, with its end marked
    // as returned: a blocked signal does not interrupt it. The pending interval lies wholly inside
    // the blocked one.
    Model m;
    m.title = "raise_blocked: SIGUSR1 raised while blocked waits, pending, until it is unblocked";
    m.end = 2.103 + j;
    m.processes = {process(100, "raise_blocked", 0, 0, 2.103 + j, End{0, 0, false})};
    m.events = {disposition(0, 100, SIGUSR1, Action::dfl, Origin::exec),
                disposition(0.003 + j, 100, SIGUSR1, Action::handler, Origin::call, "on_usr1"),
                event(Event::Kind::mask, 0.203 + j, 100),
                send(0.503 + j, 100, SIGUSR1, by(100), "tgkill"),
                event(Event::Kind::mask, 2.003 + j, 100),
                deliver(2.003 + j, 100, SIGUSR1, by(100), Effect::handler),
                exit_with(2.103 + j, 100, 0)};
    // These indexes count in the list above: 1 sets the handler, 2 blocks the signal, 3 raises it.
    // An event put in before them would shift all three. The mask event at 4 keeps an empty mask,
    // which is the unblock.
    m.events[3].target = 100;
    m.events[1].mask = {SIGUSR2};   // the handler's sa_mask: "+[SIGUSR2]", explained in the legend
    m.events[2].mask = {SIGUSR1};
    // The last two intervals cover the same 50 ms: SIGUSR1 is blocked again, this time by its own
    // delivery, for as long as its handler runs.
    m.intervals = {blocked(100, SIGUSR1, 0.203 + j, 2.003 + j, Origin::call, "rt_sigprocmask"),
                   interval(Interval::Kind::pending, 100, SIGUSR1, 0.503 + j, 2.003 + j),
                   wait(100, "clock_nanosleep", 0.503 + j, 1.503 + j, WaitEnd::returned, 1),
                   handler(100, SIGUSR1, 2.003 + j, 2.053 + j, "on_usr1"),
                   blocked(100, SIGUSR1, 2.003 + j, 2.053 + j, Origin::delivery, "")};
    m.output = {output(0.103 + j, 100, "blocking SIGUSR1\n"), output(2.013 + j, 100, "got SIGUSR1\n")};
    return m;
}

// The alarm's interval, the pause and the handler meet at 2.013, where the kernel's signal is both
// sent and delivered. No process sends anything here, so the case requires that the legend has no
// Mark::send.
Model alarm_pause(double j)
{
    Model m;
    m.title = "alarm then pause";
    m.end = 2.023 + j;
    m.processes = {process(200, "alarm_pause", 0, 0, 2.023 + j, End{0, 0, false})};
    // The alarm interval has signal 0 and says how it ended in rang. Its length, 0.013 to 2.013,
    // matches the 2 seconds asked.
    Interval a = interval(Interval::Kind::alarm, 200, 0, 0.013 + j, 2.013 + j);
    a.asked = 2;
    a.rang = AlarmEnd::rang;
    m.events = {disposition(0, 200, SIGALRM, Action::dfl, Origin::exec),
                disposition(0.003 + j, 200, SIGALRM, Action::handler, Origin::call, "ring"),
                send(2.013 + j, 200, SIGALRM, kKernel), deliver(2.013 + j, 200, SIGALRM, kKernel, Effect::handler),
                exit_with(2.023 + j, 200, 0)};
    m.intervals = {a, wait(200, "pause", 0.013 + j, 2.013 + j, WaitEnd::interrupted),
                   handler(200, SIGALRM, 2.013 + j, 2.013 + j, "ring")};
    return m;
}

Model zombie_late(double j)
{
    // The parent's sleep runs on past the child's end: the SIGCHLD at 0.513 is discarded by
    // default and does not interrupt it.
    Model m;
    m.title = "zombie_late: the child ends at once; its parent reaps it 3 s later";
    m.end = 3.013 + j;
    m.processes = {process(300, "zombie_late", 0, 0, 3.013 + j, End{0, 0, false}),
                   process(301, "child1 of zombie_late", 300, 0.013 + j, 0.513 + j, End{3, 0, false})};
    // process() has set reaped to the child's end, 0.513. Moving it to 3.003 makes the gap, which
    // must agree with the zombie interval and the reap event below.
    m.processes[1].reaped = 3.003 + j;
    m.processes[1].nth = 1;
    // A fork and a reap are events of the parent: pid is the parent's and the child's goes in
    // child.
    Event fork = event(Event::Kind::fork, 0.013 + j, 300);
    fork.child = 301;
    Event reap = event(Event::Kind::reap, 3.003 + j, 300);
    reap.child = 301;
    reap.call = "wait4";
    m.events = {disposition(0, 300, SIGCHLD, Action::dfl, Origin::exec), fork, exit_with(0.513 + j, 301, 3),
                child_ended(0.513 + j, 300, 301), deliver(0.513 + j, 300, SIGCHLD, kKernel, Effect::ignored),
                reap, exit_with(3.013 + j, 300, 0)};
    m.intervals = {wait(300, "clock_nanosleep", 0.013 + j, 3.003 + j, WaitEnd::returned, 3),
                   interval(Interval::Kind::zombie, 301, 0, 0.513 + j, 3.003 + j)};
    return m;
}

Model open_wait(double j)
{
    // Three things have to agree for a cut run: cut is set, the process has no end, and the wait
    // has none either. There is no exit event, so the case forbids Mark::end in the legend.
    Model m;
    m.title = "open_wait: read still waiting when --end cuts the run";
    m.end = 3.003 + j;
    m.cut = true;
    m.processes = {process(400, "open_wait", 0, 0, std::nullopt)};
    m.intervals = {wait(400, "read", 0.013 + j, std::nullopt, WaitEnd::open)};
    m.output = {output(0.003 + j, 400, "type something: ")};
    return m;
}

// SIGQUIT ignored, then SIGTERM kills it in a pause: the pause ends at the
// death, sent by this tool both times.
Model quit_ignored(double j)
{
    // The pause is one interval from 0.023 to 2.003, straight through the SIGQUIT at 1.003, since
    // an ignored signal does not wake it.
    Model m;
    m.title = "quit_ignored: SIGQUIT is discarded, SIGTERM ends it";
    m.end = 2.003 + j;
    m.processes = {process(500, "quit_ignored", 0, 0, 2.003 + j, End{-1, SIGTERM, false})};
    m.events = {disposition(0, 500, SIGQUIT, Action::dfl, Origin::exec),
                disposition(0, 500, SIGTERM, Action::dfl, Origin::exec),
                disposition(0.013 + j, 500, SIGQUIT, Action::ign, Origin::call),
                send(1.003 + j, 500, SIGQUIT, kTool), deliver(1.003 + j, 500, SIGQUIT, kTool, Effect::ignored),
                send(2.003 + j, 500, SIGTERM, kTool), deliver(2.003 + j, 500, SIGTERM, kTool, Effect::terminate),
                exit_with(2.003 + j, 500, -1, SIGTERM)};
    m.intervals = {wait(500, "pause", 0.023 + j, 2.003 + j, WaitEnd::death)};
    Input q;
    q.kind = Input::Kind::kill;
    q.t = 1.003 + j;
    q.signal = SIGQUIT;
    q.target = 500;
    // The copy keeps the kind and the target of the first input; just the time and the signal
    // change.
    Input t = q;
    t.t = 2.003 + j;
    t.signal = SIGTERM;
    m.input = {q, t};
    return m;
}

// Ctrl-C and all that follows it within a few milliseconds: an inset.
Model crowded(double j)
{
    // The first Ctrl-C runs the handler, and the reset to the default action comes with that
    // delivery. So the second one, half a second later, finds SIG_DFL and ends the process.
    Model m;
    m.title = "crowded: a handler with SA_RESETHAND and three writes in 2 ms";
    m.end = 1.503 + j;
    m.processes = {process(600, "crowded", 0, 0, 1.503 + j, End{-1, SIGINT, false})};
    Event set = disposition(0.003 + j, 600, SIGINT, Action::handler, Origin::call, "ouch");
    set.flags = resethand | restart;
    // In the event list the reset stands between the delivery and the handler's exit, at the
    // delivery's own time, as SA_RESETHAND acts before the handler starts.
    Event reset = disposition(1.003 + j, 600, SIGINT, Action::dfl, Origin::delivery);
    m.events = {disposition(0, 600, SIGINT, Action::dfl, Origin::exec), set, send(1.003 + j, 600, SIGINT, kTerminal),
                deliver(1.003 + j, 600, SIGINT, kTerminal, Effect::handler), reset,
                event(Event::Kind::handler_exit, 1.0033 + j, 600, SIGINT), send(1.503 + j, 600, SIGINT, kTerminal),
                deliver(1.503 + j, 600, SIGINT, kTerminal, Effect::terminate), exit_with(1.503 + j, 600, -1, SIGINT)};
    // The handler ends at 1.0033, in the same 10 ms as its start. With the jitter of 0.0015 that
    // is 1.0048, still short of 1.005, so the rounded time does not change.
    m.intervals = {wait(600, "clock_nanosleep", 0.013 + j, 1.003 + j, WaitEnd::interrupted, 5),
                   handler(600, SIGINT, 1.003 + j, 1.0033 + j, "ouch"),
                   blocked(600, SIGINT, 1.003 + j, 1.0033 + j, Origin::delivery, ""),
                   wait(600, "clock_nanosleep", 1.0033 + j, 1.503 + j, WaitEnd::death, 5)};
    m.output = {output(1.003 + j, 600, "ouch 1\n"), output(1.003 + j, 600, "ouch 2\n"),
                output(1.0033 + j, 600, "ouch 3\n")};
    // Both rounds have the same kind; what differs is the time. In the first m.input is still
    // empty, which gives 1.003, and in the second it holds one entry, which gives 1.503.
    for (const Input::Kind k : {Input::Kind::ctrl_c, Input::Kind::ctrl_c}) {
        Input in;
        in.kind = k;
        in.t = m.input.empty() ? 1.003 + j : 1.503 + j;
        in.signal = SIGINT;
        in.target = 600;
        m.input.push_back(in);
    }
    return m;
}

// One process kills another that sleeps below it, as the text typed asks.
Model killer(double j)
{
    // Both processes have parent 0, so neither is the other's child and no SIGCHLD belongs in the
    // model. The run goes on to 4.503, well after the later end at 3.013.
    Model m;
    m.title = "a killer types a pid and kills its target; the target's sleep ends at its death";
    m.end = 4.503 + j;
    m.processes = {process(700, "alvo", 0, 0, 3.003 + j, End{-1, SIGKILL, false}),
                   process(701, "exterminador", 0, 1.003 + j, 3.013 + j, End{0, 0, false})};
    m.events = {disposition(0, 700, SIGKILL, Action::dfl, Origin::exec), send(3.003 + j, 700, SIGKILL, by(701)),
                deliver(3.003 + j, 700, SIGKILL, by(701), Effect::terminate), exit_with(3.003 + j, 700, -1, SIGKILL),
                exit_with(3.013 + j, 701, 0)};
    m.events[1].target = 700;
    // Two sleeps of 2 seconds follow one another. The first returns; the second gets 0.99 s of its
    // time before the kill at 3.003, so its end is WaitEnd::death though asked is still 2.
    m.intervals = {wait(700, "clock_nanosleep", 0.013 + j, 2.013 + j, WaitEnd::returned, 2),
                   wait(700, "clock_nanosleep", 2.013 + j, 3.003 + j, WaitEnd::death, 2),
                   wait(701, "read", 1.013 + j, 2.993 + j, WaitEnd::returned)};
    m.output = {output(0.003 + j, 700, "Meu pid e: 700\n"), output(1.003 + j, 701, "Digite o pid: "),
                output(3.003 + j, 701, "\n Vou matar o processo 700 \n")};
    Input typed;
    typed.kind = Input::Kind::type;
    // The text is typed at the moment when the killer's read returns, 10 ms before its kill.
    typed.t = 2.993 + j;
    typed.text = "700";
    typed.target = 701;
    m.input = {typed};
    return m;
}

// What a student's program may print or be called: long, odd bytes, tabs.
Model odd_texts(double j)
{
    // It sets a command and no title, unlike the models above, and both the path and the process
    // name are long enough to press against the page's edges.
    Model m;
    m.end = 1.003 + j;
    m.command = {"/home/student/a program with a very long name indeed/prog", "--flag"};
    m.processes = {process(800, "a_program_with_a_rather_long_name_indeed", 0, 0, 1.003 + j, End{1, 0, false})};
    // A line of 300 characters has to be kept within the page. The bytes ff and fe never occur in
    // UTF-8, and the tab has no width of its own in the text's metrics.
    m.output = {output(0.503 + j, 800, std::string(300, 'x') + "\n"), output(0.603 + j, 800, "bad \xff\xfe byte\tand tab\n"),
                output(0.703 + j, 800, "<&>\"\n\n\n")};
    m.events = {exit_with(1.003 + j, 800, 1)};
    return m;
}

// Thirty crowded moments: more than there are letters.
Model many_moments(double j)
{
    Model m;
    m.title = "many_moments: raise and its delivery, thirty times";
    m.end = 15.003 + j;
    m.processes = {process(900, "many", 0, 0, 15.003 + j, End{0, 0, false})};
    m.events = {disposition(0, 900, SIGUSR1, Action::dfl, Origin::exec),
                disposition(0.003 + j, 900, SIGUSR1, Action::handler, Origin::call, "on_usr1")};
    // The moments are half a second apart, from 0.503 to 0.503 + 0.5 × 29 = 15.003. The last one
    // falls on the process's own exit, so that crowd holds one event more.
    for (int k = 0; k < 30; ++k) {
        const double t = 0.503 + 0.5 * k + j;
        Event s = send(t, 900, SIGUSR1, by(900), "tgkill");
        s.target = 900;
        m.events.push_back(s);
        m.events.push_back(deliver(t, 900, SIGUSR1, by(900), Effect::handler));
        // A handler of no length: it starts and ends at the time of the delivery.
        m.intervals.push_back(handler(900, SIGUSR1, t, t, "on_usr1"));
    }
    m.events.push_back(exit_with(15.003 + j, 900, 0));
    return m;
}

// A parent kills its second child, whose death sends it SIGCHLD at once:
// the kill runs down past the first child, the SIGCHLD up along it.
Model two_children(double j)
{
    // Several events share the time 2.003, so their place in the list carries the order: the kill,
    // its delivery, the child's death, then the SIGCHLD that the death causes.
    Model m;
    m.title = "two_children: the parent kills child2 and gets its SIGCHLD";
    m.end = 2.013 + j;
    m.processes = {process(1000, "two_children", 0, 0, 2.013 + j, End{0, 0, false}),
                   process(1001, "child1 of two_children", 1000, 0.013 + j, 2.013 + j, End{-1, SIGKILL, false}),
                   process(1002, "child2 of two_children", 1000, 0.023 + j, 2.003 + j, End{-1, SIGTERM, false})};
    m.processes[1].nth = 1;
    m.processes[2].nth = 2;
    // Built apart from the list under the name kill, which hides the library function inside this
    // model.
    Event kill = send(2.003 + j, 1002, SIGTERM, by(1000));
    m.events = {disposition(0, 1000, SIGCHLD, Action::dfl, Origin::exec), kill,
                deliver(2.003 + j, 1002, SIGTERM, by(1000), Effect::terminate), exit_with(2.003 + j, 1002, -1, SIGTERM),
                child_ended(2.003 + j, 1000, 1002), deliver(2.003 + j, 1000, SIGCHLD, kKernel, Effect::ignored),
                exit_with(2.013 + j, 1001, -1, SIGKILL), exit_with(2.013 + j, 1000, 0)};
    m.intervals = {wait(1001, "pause", 0.013 + j, 2.013 + j, WaitEnd::death),
                   wait(1002, "pause", 0.023 + j, 2.003 + j, WaitEnd::death)};
    return m;
}

// pai_e_filho at its end: the child's kill and its own death's SIGCHLD both
// go up to the parent in the same 10 ms.
Model child_alarms_parent(double j)
{
    // Two signals go from the child's lane to the parent's at 5.003, one sent by the child and one
    // by the kernel about it. Their arrows share the same stretch, the case that the distance
    // check in ArrowsAreNotHiddenUnderOtherLines is for.
    Model m;
    m.title = "child_alarms_parent: SIGALRM from the child, then its SIGCHLD";
    m.end = 5.013 + j;
    m.processes = {process(1100, "parent", 0, 0, 5.013 + j, End{0, 0, false}),
                   process(1101, "child1 of parent", 1100, 0.003 + j, 5.003 + j, End{0, 0, false})};
    m.processes[1].nth = 1;
    m.events = {disposition(0, 1100, SIGALRM, Action::handler, Origin::call, "alarme"),
                disposition(0, 1100, SIGCHLD, Action::dfl, Origin::exec), send(5.003 + j, 1100, SIGALRM, by(1101)),
                deliver(5.003 + j, 1100, SIGALRM, by(1101), Effect::handler), exit_with(5.003 + j, 1101, 0),
                child_ended(5.003 + j, 1100, 1101), deliver(5.003 + j, 1100, SIGCHLD, kKernel, Effect::ignored),
                exit_with(5.013 + j, 1100, 0)};
    m.intervals = {wait(1100, "rt_sigsuspend", 0.003 + j, 5.003 + j, WaitEnd::interrupted),
                   wait(1101, "clock_nanosleep", 0.003 + j, 5.003 + j, WaitEnd::returned, 5),
                   handler(1100, SIGALRM, 5.003 + j, 5.013 + j, "alarme")};
    return m;
}

// A loop of a hundred kills to itself in 20 ms, each caught at once.
Model storm(double j)
{
    Model m;
    m.title = "storm: kill SIGUSR1 to itself a hundred times";
    m.end = 1.003 + j;
    m.processes = {process(1200, "storm", 0, 0, 1.003 + j, End{0, 0, false})};
    m.events = {disposition(0, 1200, SIGUSR1, Action::dfl, Origin::exec),
                disposition(0.003 + j, 1200, SIGUSR1, Action::handler, Origin::call, "counted")};
    for (int k = 0; k < 100; ++k) {
        // Times in the middle of the loop can cross into the next 10 ms with the jitter: k = 24
        // gives 0.5048, then 0.5063. The first and the last, 0.5 and 0.5198, still round to 0.50
        // and 0.52, so a label that gives just the span stays the same.
        const double t = 0.5 + 0.0002 * k + j;
        Event s = send(t, 1200, SIGUSR1, by(1200));
        s.target = 1200;
        m.events.push_back(s);
        // Each signal is pending for 50 µs and its handler runs for the next 50, so a round is
        // over 100 µs before the next kill.
        m.events.push_back(deliver(t + 0.00005, 1200, SIGUSR1, by(1200), Effect::handler));
        m.intervals.push_back(interval(Interval::Kind::pending, 1200, SIGUSR1, t, t + 0.00005));
        m.intervals.push_back(handler(1200, SIGUSR1, t + 0.00005, t + 0.0001, "counted"));
    }
    m.events.push_back(exit_with(1.003 + j, 1200, 0));
    m.output = {output(0.6 + j, 1200, "100 caught\n")};
    return m;
}

// A loop that prints and sleeps a second, cut at the longest run, 30 s: a
// bar a second, too short for its words.
Model sleep_loop(double j)
{
    Model m;
    m.title = "sleep_loop: sleep(1) again and again, cut at 30 s";
    // The cut does not move with the jitter, unlike the end of the other models.
    m.end = 30;
    m.cut = true;
    m.processes = {process(1300, "sleep_loop", 0, 0, std::nullopt)};
    for (int k = 0; k < 30; ++k) {
        const double t = k + 0.003 + j;
        m.output.push_back(output(t, 1300, "tick\n"));
        // Each sleep ends exactly where the next begins, so the bars touch. The thirtieth, from
        // 29.003, has no end and is WaitEnd::open, because the cut comes first.
        m.intervals.push_back(wait(1300, "clock_nanosleep", t, k < 29 ? std::optional(t + 1.0) : std::nullopt,
                                   k < 29 ? WaitEnd::returned : WaitEnd::open, 1));
    }
    return m;
}

// shown lists marks that the legend must have and not_shown marks that it must not have. A mark in
// neither list is not checked here, so a new case need not name everything it draws. The model is
// a function so that a test can build it with and without jitter.
struct Case {
    const char *name;
    std::function<Model(double)> model;
    std::vector<Mark> shown, not_shown;
};

// The tests pick their case by its index in this list, and the range at INSTANTIATE_TEST_SUITE_P
// has to match its length. The list is built once, at the first call, and the references handed
// out stay valid until the program ends.
const std::vector<Case> &cases()
{
    static const std::vector<Case> c = {
        {"raise_blocked", raise_blocked, {Mark::pending_blocked, Mark::blocked, Mark::send, Mark::deliver,
                                          Mark::handler_running, Mark::inherited, Mark::wait_returned,
                                          Mark::handler_mask},
         {Mark::alarm, Mark::zombie, Mark::keys}},
        {"alarm_pause", alarm_pause, {Mark::alarm, Mark::alarm_ring, Mark::wait_interrupted, Mark::arrow},
         {Mark::pending_blocked, Mark::send}},
        {"zombie_late", zombie_late, {Mark::zombie, Mark::fork, Mark::reap, Mark::discard, Mark::end}, {Mark::alarm}},
        {"open_wait", open_wait, {Mark::wait_open, Mark::running}, {Mark::end, Mark::deliver}},
        {"quit_ignored", quit_ignored, {Mark::disp_ignored, Mark::discard, Mark::wait_death, Mark::arrow},
         {Mark::handler_running}},
        {"crowded", crowded, {Mark::inset, Mark::wait_interrupted, Mark::wait_death}, {}},
        {"killer", killer, {Mark::keys, Mark::arrow, Mark::send, Mark::wait_death}, {Mark::alarm}},
        {"odd_texts", odd_texts, {Mark::write, Mark::end}, {Mark::arrow}},
        {"many_moments", many_moments, {Mark::inset, Mark::send, Mark::deliver}, {Mark::alarm, Mark::handler_mask}},
        {"two_children", two_children, {Mark::arrow, Mark::send, Mark::wait_death}, {Mark::alarm}},
        {"child_alarms_parent", child_alarms_parent, {Mark::arrow, Mark::handler_running}, {Mark::alarm}},
        {"storm", storm, {Mark::send, Mark::deliver, Mark::arrow}, {Mark::alarm}},
        {"sleep_loop", sleep_loop, {Mark::wait_returned, Mark::wait_open, Mark::running}, {Mark::arrow}},
    };
    return c;
}

// ---- the SVG read back ---------------------------------------------------------

struct Rect {
    // y grows downwards as in SVG, so y0 is the upper edge. Code that fills a Rect must keep x0 <=
    // x1 and y0 <= y1, or meet() gives wrong answers.
    double x0, y0, x1, y1;
};

// lines keeps the order of the elements in the SVG. That is also the order of painting, which the
// test of hidden arrows relies on.
struct Read {
    double width = 0, height = 0;
    std::vector<std::pair<Rect, std::string>> texts;   // box, text
    std::vector<std::pair<Rect, bool>> lines;          // segment as a box; an arrow
    std::vector<Rect> hatched;                         // boxes filled with a pattern
};

// The space before the name keeps "width" from matching inside "stroke-width". A missing attribute
// and an empty one both give "". Values must be in double quotes.
std::string attr(const std::string &tag, const std::string &name)
{
    const std::string key = " " + name + "=\"";
    const size_t at = tag.find(key);
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size();
    return tag.substr(from, tag.find('"', from) - from);
}

// A missing attribute counts as 0, which is also SVG's default for x and y. std::stod reads the
// number at the start and throws if there is none.
double num(const std::string &tag, const std::string &name)
{
    const std::string v = attr(tag, name);
    return v.empty() ? 0 : std::stod(v);
}

// Counts what a reader sees, not bytes. An entity is one character: at "&" the index jumps to its
// ";", which is then counted. UTF-8 continuation bytes, 10xxxxxx, are passed over. So "a&lt;b"
// gives 3 and "→" gives 1.
size_t characters(const std::string &escaped)
{
    size_t n = 0;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '&')
            i = escaped.find(';', i);
        if ((static_cast<unsigned char>(escaped[i]) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

void read_text(const std::string &svg, size_t at, const std::string &tag, Read &r)
{
    // at is the start of the opening tag; the content runs from its ">" to the closing tag and
    // stays escaped, which is how characters() wants it.
    const size_t from = svg.find('>', at) + 1;
    const std::string content = svg.substr(from, svg.find("</text>", from) - from);
    const double size = num(tag, "font-size"), x = num(tag, "x"), y = num(tag, "y");
    // A monospace advance of 0.602 of the font size. Five characters at size 10 are 30.1 wide, and
    // the box reaches from 7.8 above the baseline to 2.2 below it. The text is taken to start at x
    // and run to the right.
    const double w = 0.602 * size * static_cast<double>(characters(content));
    r.texts.push_back({{x, y - 0.78 * size, x + w, y + 0.22 * size}, content});
}

// The edges of a stroked rectangle, the segment of a line, the box of a
// stroked path: each a thin box.
void read_shape(const std::string &name, const std::string &tag, Read &r)
{
    // Half the stroke, since SVG draws a stroke evenly on both sides of its line.
    const double sw = num(tag, "stroke-width") / 2;
    if (name == "line") {
        const double x1 = num(tag, "x1"), y1 = num(tag, "y1"), x2 = num(tag, "x2"), y2 = num(tag, "y2");
        // The ends may come in either order, so min and max sort them. The box is exact for a
        // horizontal or vertical line; a slanted one gets the whole rectangle around it. A marker
        // at the end is what makes a line an arrow.
        r.lines.push_back({{std::min(x1, x2) - sw, std::min(y1, y2) - sw, std::max(x1, x2) + sw, std::max(y1, y2) + sw},
                           !attr(tag, "marker-end").empty()});
    } else if (name == "rect" && attr(tag, "fill").rfind("url(", 0) == 0) {
        // This branch comes before the one for strokes, so a rectangle filled with a pattern goes
        // to hatched alone and its outline is not added to lines.
        const double x = num(tag, "x"), y = num(tag, "y");
        r.hatched.push_back({x, y, x + num(tag, "width"), y + num(tag, "height")});
    } else if (name == "rect" && !attr(tag, "stroke").empty()) {
        const double x = num(tag, "x"), y = num(tag, "y"), w = num(tag, "width"), h = num(tag, "height");
        // The edges go in one by one, not the whole rectangle, so that words inside a box do not
        // count as crossed. Each edge is taken as 1 wide.
        for (const Rect &e : {Rect{x, y, x + w, y}, Rect{x, y + h, x + w, y + h}, Rect{x, y, x, y + h},
                              Rect{x + w, y, x + w, y + h}})
            r.lines.push_back({{e.x0 - 0.5, e.y0 - 0.5, e.x1 + 0.5, e.y1 + 0.5}, false});
    } else if (name == "path" && !attr(tag, "stroke").empty()) {
        // "M x,y l10,10 m0,-10 l-10,10": a cross 10 by 10 from (x, y).
        const std::string d = attr(tag, "d");
        // For "M 12,40 l10,10" the first number after the M is 12 and the one after the first
        // comma is 40.
        const double x = std::stod(d.substr(1)), y = std::stod(d.substr(d.find(',') + 1));
        r.lines.push_back({{x - sw, y - sw, x + 10 + sw, y + 10 + sw}, false});
    }
}

Read read_svg(const std::string &svg)
{
    Read r;
    // The shapes inside <defs> are patterns and markers, not drawn where they stand, so reading
    // starts after it. Without a </defs> the position is npos, and npos + 1 wraps to 0: the search
    // then begins at the start.
    const size_t defs = svg.find("</defs>");
    // The page's size comes from the first tag, so nothing else may stand before <svg>.
    const std::string head = svg.substr(0, svg.find('>') + 1);
    r.width = num(head, "width");
    r.height = num(head, "height");
    for (size_t at = svg.find('<', defs + 1); at != std::string::npos; at = svg.find('<', at + 1)) {
        const size_t end = svg.find('>', at);
        const std::string tag = svg.substr(at, end - at + 1);
        // For a closing tag such as "</text>" the name comes out empty, and read_shape() does
        // nothing with it. Words never look like a tag here as long as their "<" is escaped.
        const std::string name = tag.substr(1, tag.find_first_of(" />") - 1);
        if (name == "text")
            read_text(svg, at, tag, r);
        else
            read_shape(name, tag, r);
    }
    return r;
}

// Two boxes meet when they overlap by more than slack both across and down. With 0.5, boxes from 0
// to 10 and from 9.6 to 20 only touch, while 9.4 to 20 meets the first. A thin line through the
// middle of a text still counts.
bool meet(const Rect &a, const Rect &b, double slack = 0.5)
{
    return a.x0 + slack < b.x1 && b.x0 + slack < a.x1 && a.y0 + slack < b.y1 && b.y0 + slack < a.y1;
}

// For failure messages: the corners, cut to whole pixels.
std::string where(const Rect &r)
{
    return "(" + std::to_string(static_cast<int>(r.x0)) + "," + std::to_string(static_cast<int>(r.y0)) + ")-(" +
           std::to_string(static_cast<int>(r.x1)) + "," + std::to_string(static_cast<int>(r.y1)) + ")";
}

// The parameter is the index of a case and a language, so each TEST_P below runs for every pair of
// the two. The model is built anew at each call of svg(), and a test may ask for two with
// different jitter.
class Picture : public ::testing::TestWithParam<std::tuple<size_t, Lang>> {
protected:
    const Case &c() const { return cases()[std::get<0>(GetParam())]; }
    Lang lang() const { return std::get<1>(GetParam()); }
    std::string svg(double jitter = 0) const { return write_svg(c().model(jitter), Words(lang())); }
};

// What a reader must be able to read: every text whole on the page, none
// over another, under a line or on a hatched fill.
void expect_readable(const Read &r)
{
    // Without this a picture with no text would pass, as the loop would have nothing to check.
    // ASSERT leaves this function only; the calling test goes on.
    ASSERT_FALSE(r.texts.empty());
    for (size_t i = 0; i < r.texts.size(); ++i) {
        const auto &[box, text] = r.texts[i];
        EXPECT_GE(box.x0, 0) << text;
        EXPECT_LE(box.x1, r.width) << text;
        EXPECT_GE(box.y0, 0) << text;
        EXPECT_LE(box.y1, r.height) << text;
        // Arrows are checked like other lines here: none may cross a text.
        for (const auto &[line, arrow] : r.lines)
            EXPECT_FALSE(meet(box, line)) << "\"" << text << "\" at " << where(box) << " crossed by a line at "
                                          << where(line);
        for (const Rect &h : r.hatched)
            EXPECT_FALSE(meet(box, h)) << "\"" << text << "\" on a hatched fill at " << where(h);
        // Starting at i + 1 takes each pair once and never a text with itself. The slack is 1
        // here, twice the usual, so neighbouring lines of text may touch slightly.
        for (size_t k = i + 1; k < r.texts.size(); ++k)
            EXPECT_FALSE(meet(box, r.texts[k].first, 1)) << "\"" << text << "\" overlaps \"" << r.texts[k].second << "\"";
    }
}

TEST_P(Picture, NoLineCrossesATextAndNoTextAnother)
{
    expect_readable(read_svg(svg()));
}

// An arrow is drawn over, not under, whatever else runs along it; two
// arrows along the same stretch stand apart by more than a head's width
// (7 times the stroke), so that neither lies on the other.
TEST_P(Picture, ArrowsAreNotHiddenUnderOtherLines)
{
    const Read r = read_svg(svg());
    for (size_t i = 0; i < r.lines.size(); ++i) {
        if (!r.lines[i].second)
            continue;
        const Rect &a = r.lines[i].first;
        // Only lines that come later in the SVG are compared, as those are painted over the arrow.
        // What was drawn before it lies underneath and may share its place.
        for (size_t k = i + 1; k < r.lines.size(); ++k) {
            const Rect &o = r.lines[k].first;
            // More than 4 of common height is needed, so a horizontal line that merely crosses the
            // arrow does not count.
            const bool beside = std::min(a.y1, o.y1) - std::max(a.y0, o.y0) > 4;
            const bool along = o.x0 <= a.x1 && a.x0 <= o.x1 && beside;
            EXPECT_FALSE(along) << "an arrow at " << where(a) << " under a line at " << where(o);
            if (r.lines[k].second && beside) {
                // For a vertical arrow the width of its box is its stroke, so 3.5 times that is
                // half a head. With a stroke of 2 this gives 7, and the two middles must be at
                // least 9 apart.
                const double head = 3.5 * std::max(a.x1 - a.x0, o.x1 - o.x0);
                EXPECT_GE(std::fabs((a.x0 + a.x1) / 2 - (o.x0 + o.x1) / 2), head + 2)
                    << "an arrow at " << where(a) << " lies on the arrow at " << where(o);
            }
        }
    }
}

TEST_P(Picture, LegendExplainsWhatIsDrawnAndOnlyThat)
{
    // The legend is read from the layout as marks, not from the SVG's words, so this part does not
    // depend on the wording.
    const Drawing d = lay_out(c().model(0), Words(lang()));
    const auto listed = [&](Mark m) { return std::find(d.legend.begin(), d.legend.end(), m) != d.legend.end(); };
    for (const Mark m : c().shown)
        EXPECT_TRUE(listed(m)) << "mark " << static_cast<int>(m) << " missing from the legend";
    for (const Mark m : c().not_shown)
        EXPECT_FALSE(listed(m)) << "mark " << static_cast<int>(m) << " in the legend but not drawn";
    // Each row's words, its example one of the picture's own signals.
    const std::string s = render_svg(d);
    std::set<int> signals = {SIGUSR1};   // the example where the picture has none to give
    for (const Event &e : c().model(0).events) {
        // An event without a signal adds 0 to the set. That changes little, because a row needs to
        // match for just one of the signals.
        signals.insert(e.signal);
        signals.insert(e.mask.begin(), e.mask.end());
    }
    for (const Mark m : d.legend) {
        const bool told = std::any_of(signals.begin(), signals.end(), [&](int sig) {
            // The words depend on the signal used as the example, so each candidate is tried. A
            // row is known by its first 40 bytes, which must therefore reach the SVG in one piece
            // and without a character that gets escaped.
            return s.find(meaning(legend_row(m), lang(), signal_name(sig)).substr(0, 40)) != std::string::npos;
        });
        EXPECT_TRUE(told) << meaning(legend_row(m), lang());
    }
}

TEST_P(Picture, TimesWithinTheSame10msGiveTheSameBytes)
{
    // 1.5 ms takes a time such as 0.003 to 0.0045, short of the 0.005 where rounding to 10 ms
    // would change it. A jitter of 2 ms or more would make this test fail for a correct picture.
    EXPECT_EQ(svg(0), svg(0.0015));
}

// Every time the model holds, rounded as the picture rounds them.
std::vector<double> times_of(const Model &m)
{
    // 0 and the end of the run are always there, so the list is never empty and a mark at either
    // edge has a time to match. Intervals and processes still open count as ending with the run.
    std::vector<double> t = {0, m.end};
    for (const Event &e : m.events)
        t.push_back(e.t);
    for (const Interval &i : m.intervals) {
        t.push_back(i.start);
        t.push_back(i.end.value_or(m.end));
    }
    for (const Output &o : m.output)
        t.push_back(o.t);
    for (const Input &in : m.input)
        t.push_back(in.t);
    for (const Process &p : m.processes) {
        t.push_back(p.start);
        t.push_back(p.end.value_or(m.end));
    }
    // Rounding comes before sorting, and the search in expect_at_their_times() needs the order.
    // Times that become equal are kept twice, which does not disturb it.
    for (double &x : t)
        x = round10(x);
    std::sort(t.begin(), t.end());
    return t;
}

// Every mark drawn on the time axis (a tick, an arrow, a glyph) sits within
// 10 ms of a time of the model's: nothing is moved to make room.
void expect_at_their_times(const Model &m, const Drawing &d)
{
    const auto times = times_of(m);
    const auto near = [&](double x, const std::string &what) {
        // The time axis turned round: with left at 100 and a scale of 200 per second, x = 300 is 1
        // s.
        const double t = (x - d.left) / d.scale;
        // lower_bound gives the first time not before t, so the nearest is either that one or the
        // one just before it. At either end of the list one of the two is absent, hence the two
        // checks.
        const auto it = std::lower_bound(times.begin(), times.end(), t);
        double best = 1e9;
        if (it != times.end())
            best = *it - t;
        if (it != times.begin())
            best = std::min(best, t - *std::prev(it));
        // Besides the 10 ms, 0.6 of a pixel is allowed for rounding in the drawing, turned into
        // seconds by the scale.
        EXPECT_LE(best, 0.01 + 0.6 / d.scale) << what << " at x " << x << " (" << t << " s): no event within 10 ms";
    };
    // Just vertical strokes within the height of the time area and not left of it are tested. What
    // lies elsewhere on the page, as in the margin or the legend, stands for no time.
    for (const auto &s : d.strokes)
        if (s.x1 == s.x2 && s.y1 >= d.top - 1 && s.y2 <= d.bottom + 1 && s.x1 >= d.left - 0.5)
            near(s.x1, s.mark == Mark::arrow || s.mark == Mark::keys ? "an arrow" : "a tick");
    for (const auto &g : d.glyphs)
        if (g.y < d.bottom && g.x >= d.left - 0.5)
            near(g.x, "a glyph");
}

TEST_P(Picture, EveryMarkSitsAtItsOwnTime)
{
    const Model m = c().model(0);
    expect_at_their_times(m, lay_out(m, Words(lang())));
}

// A crowd's inset lists two events at least: one alone has room beside its mark.
TEST_P(Picture, AnInsetNeverHoldsOneAlone)
{
    // A picture without an inset passes, since there is no heading to start from.
    const Drawing d = lay_out(c().model(0), Words(lang()));
    const std::string heading = lang() == Lang::pt ? ", ampliado:" : ", magnified:";
    for (size_t i = 0; i < d.texts.size(); ++i) {
        if (d.texts[i].text.find(heading) == std::string::npos)
            continue;
        size_t lines = 0;
        // The lines of an inset follow its heading in d.texts. They end at the next heading or at
        // the first bold text, so this test relies on the order in which the layout adds its
        // texts.
        for (size_t k = i + 1; k < d.texts.size() && d.texts[k].text.find(heading) == std::string::npos &&
                               !d.texts[k].bold;
             ++k)
            ++lines;
        EXPECT_GE(lines, 2U) << d.texts[i].text;
    }
}

// A loop of kills is one label with its count and span, in the picture as
// in the transcript; every kill stays in the model.
TEST(PictureLabels, ARepeatedEventIsToldOnceWithItsCount)
{
    // The last of the hundred kills is at 0.5 + 0.0002 × 99 = 0.5198, which is shown as 0.52.
    const Model m = storm(0);
    const std::string svg = write_svg(m, Words(Lang::en)), txt = write_transcript(m, Words(Lang::en));
    EXPECT_NE(svg.find("kill SIGUSR1 → itself ×100, 0.50–0.52 s"), std::string::npos);
    // The "<" is the start of the closing tag: it finds a label that ends at "itself", one without
    // a count.
    EXPECT_EQ(svg.find("kill SIGUSR1 → itself<"), std::string::npos) << "told once";
    EXPECT_NE(txt.find("sends SIGUSR1 to storm (kill() = 0) ×100, 0.50–0.52 s"), std::string::npos) << txt;
    EXPECT_NE(write_svg(m, Words(Lang::pt)).find("kill SIGUSR1 → ele mesmo ×100, 0,50–0,52 s"), std::string::npos);
}

// Bars of the same words one after the other, too short for them, are told
// once with their count and span, not as a stair of copies under the row;
// a few, or ones with room inside, keep their own.
TEST(PictureLabels, RepeatedBarsTooShortForTheirWordsAreToldOnce)
{
    // The span goes from the first start to the last start, 0.003 to 29.003, not to the cut at 30.
    // That is why the text says 29.00.
    const Read r = read_svg(write_svg(sleep_loop(0), Words(Lang::en)));
    std::vector<std::string> sleeps;
    // rfind with position 0 asks whether the text begins with these words, so a label with a count
    // is caught as well as a plain one.
    for (const auto &[box, text] : r.texts)
        if (text.rfind("sleep 1 s", 0) == 0)
            sleeps.push_back(text);
    EXPECT_EQ(sleeps, std::vector<std::string>{"sleep 1 s ×30, 0.00–29.00 s"});
    EXPECT_NE(write_svg(sleep_loop(0), Words(Lang::pt)).find(">sleep 1 s ×30, 0,00–29,00 s<"), std::string::npos);
    // Cutting the lists to two leaves the process and the run at 30 s, so the bars are as narrow
    // as before and only their number differs.
    Model few = sleep_loop(0);   // two: each its own
    few.intervals.resize(2);
    few.output.resize(2);
    Model roomy = sleep_loop(0);   // ten seconds a bar: the words inside each
    roomy.intervals.resize(3);
    for (size_t k = 0; k < 3; ++k) {
        // The three bars are 0.003 to 10.003, 10.003 to 20.003 and 20.003 to the cut, end to end
        // like the short ones.
        roomy.intervals[k].start = 10.0 * static_cast<double>(k) + 0.003;
        roomy.intervals[k].end = roomy.intervals[k].start + 10, roomy.intervals[k].asked = 10;
    }
    // Its computed end, 30.003, would lie after the end of the run at 30, so the last bar is left
    // open.
    roomy.intervals.back().end.reset();
    for (const auto &c : {std::tuple{few, std::string("sleep 1 s"), 2}, std::tuple{roomy, std::string("sleep 10 s"), 3}}) {
        const std::string &word = std::get<1>(c);
        const Read d = read_svg(write_svg(std::get<0>(c), Words(Lang::en)));
        // The whole text must be equal to the word, so a label with a count, such as "×2", would
        // not be taken for one of the bars' own.
        EXPECT_EQ(std::count_if(d.texts.begin(), d.texts.end(), [&](const auto &t) { return t.second == word; }),
                  std::get<2>(c)) << word;
    }
}

// A handler run 10 000 times in 2 s, as strace shows it: one screen tall,
// under 500 KB, and the transcript a few lines.
TEST(PictureSize, TenThousandSignalsFitOneScreen)
{
    // The trace goes through parse_trace() and derive(), so this test covers the path from
    // strace's lines to the picture, unlike those with models made by hand.
    std::string trace = "7 100.000000 execve(\"./storm\", [\"./storm\"], 0x7f /* 1 var */) = 0 <0.000300>\n"
                        "7 100.001000 rt_sigaction(SIGUSR1, {sa_handler=0x5555, sa_mask=[], sa_flags=SA_RESTORER, "
                        "sa_restorer=0x7f}, NULL, 8) = 0 <0.000010>\n";
    char line[160];
    double t = 100.002;
    // Steps of 0.2 ms, 10 000 times, make the 2 seconds. Each round writes four lines at 0, 50, 80
    // and 110 µs: the kill, the signal's arrival, the handler's write and its return. They end
    // before the next round starts, so the trace stays in order of time.
    for (int k = 0; k < 10000; ++k, t += 0.0002) {
        snprintf(line, sizeof line, "7 %.6f kill(7, SIGUSR1) = 0 <0.000010>\n", t);
        trace += line;
        snprintf(line, sizeof line, "7 %.6f --- SIGUSR1 {si_signo=SIGUSR1, si_code=SI_USER, si_pid=7, si_uid=0} ---\n", t + 0.00005);
        trace += line;
        snprintf(line, sizeof line, "7 %.6f write(1, \"caught\\n\", 7) = 7 <0.000010>\n", t + 0.00008);
        trace += line;
        snprintf(line, sizeof line, "7 %.6f rt_sigreturn({mask=[]}) = 0 <0.000010>\n", t + 0.00011);
        trace += line;
    }
    snprintf(line, sizeof line, "7 %.6f exit_group(0) = ?\n7 %.6f +++ exited with 0 +++\n", t, t + 0.0002);
    trace += line;
    Traced p;
    // The same 7 that begins each line and that kill() names, so the program signals itself.
    p.pid = 7;
    p.path = "/tmp/storm";
    p.entries = parse_trace(trace);
    Recording rec;
    rec.programs = {p};
    // The moment when execve returned: its start at 100.000000 plus the 0.000300 it took.
    rec.origin = 100.0003;
    rec.end = t + 0.0002;
    const Model m = derive(rec, Request{});
    // Makes sure first that no delivery was lost on the way to the model. Otherwise a small
    // picture could come from missing events and the limits below would prove nothing.
    ASSERT_EQ(std::count_if(m.events.begin(), m.events.end(), [](const Event &e) { return e.kind == Event::Kind::deliver; }),
              10000);
    const Drawing d = lay_out(m, Words(Lang::en));
    EXPECT_LT(d.height, 1100) << "one screen tall";
    EXPECT_LT(render_svg(d).size(), 500000U);
    const std::string txt = write_transcript(m, Words(Lang::en));
    // With one line for each signal the transcript would have thousands; fewer than 20 shows that
    // repeats are folded. The message is cut to 2000 characters to keep a failure readable.
    EXPECT_LT(std::count(txt.begin(), txt.end(), '\n'), 20) << txt.substr(0, 2000);
}

// The picture is XML: "<" and "&" in a program's output are escaped.
TEST(PictureText, IsWellFormedXml)
{
    Model m = odd_texts(0);
    // Adds text that looks like markup, and "]]>", which XML does not allow as it stands in
    // character data.
    m.output.push_back(output(0.8, 800, "if (a<b) ok & <b>bold</b> ]]>\n"));
    const std::string svg = write_svg(m, Words(Lang::en));
    // The tags opened and not yet closed, innermost last. A closing tag must match the last one.
    std::vector<std::string> open;
    for (size_t i = 0; i < svg.size(); ++i) {
        if (svg[i] == '&') {
            const size_t semi = svg.find(';', i);
            ASSERT_NE(semi, std::string::npos);
            const std::string entity = svg.substr(i, semi - i + 1);
            // These four entities are the ones accepted; any other, even one valid in HTML, fails.
            EXPECT_TRUE(entity == "&amp;" || entity == "&lt;" || entity == "&gt;" || entity == "&quot;") << entity;
        }
        if (svg[i] != '<')
            continue;
        const size_t close = svg.find('>', i);
        ASSERT_NE(close, std::string::npos);
        const std::string tag = svg.substr(i + 1, close - i - 1);
        ASSERT_FALSE(tag.empty());
        ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(tag[0])) || tag[0] == '/' || tag[0] == '?' || tag[0] == '!')
            << "a bare < in the text: " << svg.substr(i, 40);
        // The search starts at 1 so that the slash of a closing tag is not taken for the end of
        // its name. Both "/text" and "text x=.." give "text".
        const std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" />", 1) - (tag[0] == '/' ? 1 : 0));
        if (tag[0] == '/') {
            ASSERT_FALSE(open.empty()) << tag;
            EXPECT_EQ(open.back(), name);
            // The pop follows an EXPECT, so a wrong name is reported and the check goes on.
            // Popping from an empty list is prevented by the ASSERT above.
            open.pop_back();
        } else if (tag.back() != '/' && tag[0] != '?' && tag[0] != '!') {
            // Tags that close themselves, the XML declaration and "<!" constructs have no closing
            // tag and must not be put on the list.
            open.push_back(name);
        }
        // Jumps to the tag's end, so entities inside its attributes are not looked at; those in
        // the text between tags are.
        i = close;
    }
    EXPECT_TRUE(open.empty());
    EXPECT_NE(svg.find("if (a&lt;b) ok &amp; &lt;b&gt;bold&lt;/b&gt; ]]&gt;"), std::string::npos);
}

// The end of Range is left out, so this takes indexes 0 to 12, the 13 entries of cases(), each in
// two languages. A case added there does not run until the 13 is raised.
INSTANTIATE_TEST_SUITE_P(Runs, Picture,
                         ::testing::Combine(::testing::Range<size_t>(0, 13), ::testing::Values(Lang::en, Lang::pt)),
                         [](const auto &info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so a case's name must keep to these. An example is
                             // raise_blocked_pt.
                             return std::string(cases()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == Lang::pt ? "_pt" : "_en");
                         });

// The pictures committed beside the scenarios, as the pictures target drew
// them.
TEST(CommittedPictures, AreReadable)
{
    size_t n = 0;
    // PICTURES_DIR is a macro that the build must define. Only the directory itself is searched,
    // not those below it, and the iterator throws if it does not exist.
    for (const auto &f : std::filesystem::directory_iterator(PICTURES_DIR)) {
        if (f.path().extension() != ".svg")
            continue;
        std::ifstream in(f.path());
        const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Adds the file's name to failures reported inside expect_readable(), which knows nothing
        // of files.
        SCOPED_TRACE(f.path().filename().string());
        expect_readable(read_svg(svg));
        ++n;
    }
    // An empty directory would otherwise pass without checking a picture.
    EXPECT_GT(n, 0u);
}

// A label stands beside its own mark: the raise's words start just right
// of its tick (or end just left of it).
TEST(PictureLabels, StandBesideTheirMarks)
{
    const std::string s = write_svg(raise_blocked(0), Words(Lang::en));
    const Read r = read_svg(s);
    // The tick is found by its look: the first element with this colour and a stroke of 2. A
    // change to either in the drawing has to be made here too.
    const size_t tick = s.find("stroke=\"#c0392b\" stroke-width=\"2\"");
    ASSERT_NE(tick, std::string::npos);
    const size_t line = s.rfind("<line", tick);
    // The piece cut out runs from "<line" to the stroke attribute, so x1 has to be written before
    // stroke. If it came after, num() would quietly give 0.
    const double x = num(s.substr(line, tick - line), "x1");
    bool found = false;
    for (const auto &[box, text] : r.texts)
        if (text.rfind("raise SIGUSR1", 0) == 0) {
            found = true;
            // Up to 8 away on either side counts as beside: the box starts at most 8 right of the
            // tick or ends at most 8 left of it.
            EXPECT_TRUE((box.x0 >= x && box.x0 <= x + 8) || (box.x1 <= x && box.x1 >= x - 8))
                << text << " at " << where(box) << ", its mark at " << x;
        }
    // Without a text that begins with these words the loop would check nothing, and the test would
    // pass.
    EXPECT_TRUE(found);
}

// Events too close to tell apart are listed in an inset, each once, in the
// order they happened.
TEST(PictureLabels, CrowdedEventsGoToAnInsetInOrder)
{
    const std::string s = write_svg(crowded(0), Words(Lang::en));
    const size_t inset = s.find("A, magnified");
    ASSERT_NE(inset, std::string::npos);
    // Both searches start at the inset's heading, so the same words earlier in the SVG do not
    // count.
    const size_t key = s.find("Ctrl-C SIGINT", inset), delivered = s.find("delivered: ouch runs", inset);
    EXPECT_NE(key, std::string::npos);
    EXPECT_NE(delivered, std::string::npos);
    EXPECT_LT(key, delivered);
}

// signal(), sigprocmask, raise within 2 ms; a second later the unblock
// that delivers it, the handler and its write within 2 ms.
Model set_block_raise()
{
    // The times are fixed, with no jitter. The first crowd lies between 0 and 0.005, the second
    // between 1.003 and 1.004, far enough apart to give two insets, A and B.
    Model m;
    m.end = 1.013;
    m.processes = {process(900, "caught", 0, 0, 1.013, End{0, 0, false})};
    // Both events are changes of mask. block gets SIGUSR1 in its mask below and unblock keeps an
    // empty one, which is what makes it the unblock.
    Event block = event(Event::Kind::mask, 0.004, 900), unblock = event(Event::Kind::mask, 1.003, 900);
    block.call = unblock.call = "rt_sigprocmask";
    block.mask = {SIGUSR1};
    Event raise = send(0.005, 900, SIGUSR1, by(900), "tgkill");
    raise.target = 900;
    m.events = {disposition(0, 900, SIGUSR1, Action::dfl, Origin::exec),
                disposition(0.003, 900, SIGUSR1, Action::handler, Origin::call, "caught"), block, raise, unblock,
                deliver(1.003, 900, SIGUSR1, by(900), Effect::handler), exit_with(1.013, 900, 0)};
    m.intervals = {blocked(900, SIGUSR1, 0.004, 1.003, Origin::call, "rt_sigprocmask"),
                   interval(Interval::Kind::pending, 900, SIGUSR1, 0.005, 1.003),
                   handler(900, SIGUSR1, 1.003, 1.004, "caught")};
    m.output = {output(1.0035, 900, "caught\n")};
    return m;
}

// Every event of a crowded moment is in its list, in order, each line
// naming its signal: the disposition set first, the unblock that delivers.
TEST(PictureLabels, CrowdedListsLeaveNothingOut)
{
    // Headings are written in the order of their letters, and the checks below need a to come
    // before b.
    const std::string s = write_svg(set_block_raise(), Words(Lang::en));
    const size_t a = s.find("A, magnified"), b = s.find("B, magnified");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    const std::vector<std::pair<size_t, std::vector<std::string>>> lists = {
        {a, {"SIGUSR1: SIG_DFL (default action), inherited across exec", "SIGUSR1: caught", "SIGUSR1: blocked: sigprocmask",
             "raise SIGUSR1"}},
        {b, {"SIGUSR1: unblocked: sigprocmask", "SIGUSR1: delivered: caught runs"}}};
    for (const auto &[from, lines] : lists) {
        size_t at = from;
        for (const auto &line : lines) {
            // The search goes on from the line found before, so a line that stands earlier in the
            // list is not found and counts as out of order.
            const size_t next = s.find(line, at);
            EXPECT_NE(next, std::string::npos) << "\"" << line << "\" missing, or out of order";
            // After a miss the position stays where it was, so one missing line does not make the
            // following ones fail too.
            at = next == std::string::npos ? at : next;
        }
        // Lines of A could also be found in B. For the first list the last one found must
        // therefore stand before B's heading.
        EXPECT_TRUE(from != a || at < b) << "list A runs into B";
    }
}

TEST(PictureLabels, PortugueseWordsInPortuguese)
{
    const std::string pt = write_svg(alarm_pause(0), Words(Lang::pt));
    EXPECT_NE(pt.find("Como ler:"), std::string::npos);
    EXPECT_NE(pt.find("despertador"), std::string::npos);
    EXPECT_EQ(pt.find("How to read it"), std::string::npos);
    // The alarm rings at 2.013, shown as 2.01 in English.
    EXPECT_NE(pt.find("2,01"), std::string::npos);   // the decimal comma
}

// A child's lane is named in the picture's words; the model keeps its own.
TEST(PictureLabels, LanesNamedInTheirLanguage)
{
    // The same model is written in both languages, so the translated name can come only from the
    // words given to the writer.
    const Model m = zombie_late(0);
    const std::string pt = write_svg(m, Words(Lang::pt)), en = write_svg(m, Words(Lang::en));
    EXPECT_NE(pt.find(">filho1 de"), std::string::npos);   // the margin may break it after "de"
    EXPECT_EQ(pt.find("child1"), std::string::npos);
    EXPECT_NE(en.find(">child1 of"), std::string::npos);
    // The name in the model stays as it was made; the translation happens on the way out.
    EXPECT_EQ(m.processes[1].name, "child1 of zombie_late");
    // The transcript and the HTML page must use the same translated name as the picture. The page
    // gives it by pid, here 301.
    EXPECT_NE(write_transcript(m, Words(Lang::pt)).find("filho1 de zombie_late: termina: exit 3"), std::string::npos);
    EXPECT_NE(write_html(m, Words(Lang::pt)).find("\"301\": \"filho1 de zombie_late\""), std::string::npos);
}

}  // namespace
}  // namespace timeline
