// From the traces to what the kernel held for each process over time: its
// dispositions, blocked and pending signals, waits, alarm clock, births,
// ends, the signals sent and the texts written; and the transcript's notes.
#include "stable_sort.h"
#include "timeline.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <set>

namespace timeline {

namespace {

// How a process treats one signal from `since` on. `kind` is "default", "ignored" or "handler",
// and other methods branch on it. The span stays open until set_disposition() replaces it or
// finish() closes it. `mask` and `nodefer` matter only for a handler, where on_signal() works out
// what is held while it runs.
struct Disposition {
    std::string kind = "default", label;
    double since = 0;
    std::vector<int> mask;   // sa_mask
    bool nodefer = false;
};

// One entry in the history of a process's mask. `mask` is the whole set in force from `at`, not a
// difference, so blocked_spans() can compare neighbouring entries. `reason` names the cause and
// picks the wording of the label.
struct MaskChange {
    double at;
    std::vector<int> mask;
    std::string reason;
};

// The one alarm clock a process has; a new alarm() replaces the old. `due` is `set` plus
// `seconds`, and `label` is the text of the call that set it.
struct Alarm {
    bool active = false;
    double set = 0, due = 0, seconds = 0;
    std::string label;
};

// The working state of one process while its trace is read. `p` is the part that ends up in the
// story; the rest is what the next entry has to be judged against.
struct Tracker {
    Process p;
    std::map<int, Disposition> disp;
    std::vector<int> mask;
    std::vector<MaskChange> masks;
    // Signals that get a row in the drawing: those inherited as ignored, given a disposition,
    // blocked, or delivered. A SIGCHLD that arrives under the untouched default is left out by
    // on_signal().
    std::set<int> touched;
    Alarm alarm;
    std::vector<size_t> open_waits;   // indexes of waits with no end yet
    int handlers = 0;                 // handlers running now
    double end() const { return p.ended; }
};

// A signal known to have been sent, from a traced kill(), the alarm clock or an outside action.
// resolve() pairs it with a delivery and sets `used`, so that it explains no later one.
struct Send {
    double at;
    pid_t to;
    int sig;
    std::string source;
    bool used = false;
};

// An arrival of a signal, kept until all traces are read, because its sender may be in another
// program's trace or among the outside actions.
struct Delivery {
    pid_t pid;
    double at;
    int sig;
    std::string code, action;
};

bool has(const std::vector<int> &set, int sig) { return std::find(set.begin(), set.end(), sig) != set.end(); }

// Signal names parted by spaces, or "nothing" for an empty set, so that a sentence built around it
// still reads.
std::string names(const std::vector<int> &set)
{
    std::string out;
    for (int s : set)
        out += (out.empty() ? "" : " ") + signal_name(s);
    return out.empty() ? "nothing" : out;
}

std::string default_action(int sig)
{
    if (sig == SIGCHLD || sig == SIGURG || sig == SIGWINCH)
        return "ignore";
    if (sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU)
        return "stop";
    return "terminate";
}

// Text as strace showed it: C escapes, in quotes.
std::string escaped(const std::string &text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? "\\n" : c == '"' ? "\\\"" : c == '\\' ? "\\\\" : std::string(1, c);
    return out + "\"";
}

// Below 10 ms two decimals of a second would show next to nothing, so 0.0042 becomes "4.2 ms"
// while 0.25 becomes "0.25 s".
std::string ms(double seconds) { return seconds < 0.01 ? fixed(seconds * 1000, 1) + " ms" : fixed(seconds, 2) + " s"; }

// {tv_sec=1, tv_nsec=476850762} in seconds.
double timespec_seconds(const std::string &ts)
{
    // The offsets 7 and 8 skip "tv_sec=" and "tv_nsec=", and stod() stops at the comma or brace
    // after the number. The example above gives 1.476850762. An argument without both fields, such
    // as NULL, counts as 0.
    const size_t sec = ts.find("tv_sec="), nsec = ts.find("tv_nsec=");
    if (sec == std::string::npos || nsec == std::string::npos)
        return 0;
    return std::stod(ts.substr(sec + 7)) + std::stod(ts.substr(nsec + 8)) / 1e9;
}

// Works in passes that must keep their order, as derive() runs them. entry() fills the trackers,
// `sends` and `deliveries`; outside_actions() adds the remaining sends; resolve() turns deliveries
// into pending spans; finish() closes what is open and needs those pending spans for the blocked
// ones.
struct Deriver {
    const Scenario &s;
    const Run &run;
    Story story;
    std::map<pid_t, Tracker> procs;
    std::vector<pid_t> order;
    std::vector<Send> sends;
    std::vector<Delivery> deliveries;
    std::map<pid_t, std::pair<pid_t, double>> forked;   // child -> parent, birth
    std::vector<std::tuple<double, std::string, std::string, bool>> writes;   // at, lane, text, stderr

    // Takes notes up to 0.05 s past the end, so that something right at the edge is still told.
    // Callers may pass times in the future, as on_alarm() does; those beyond the edge are dropped
    // here.
    void note(double at, const std::string &who, const std::string &text)
    {
        if (at <= s.end + 0.05)
            story.notes.push_back({at, who, text});
    }
    Tracker &process(pid_t pid, const RunProgram &r, double at);
    void start_main(Tracker &t, const RunProgram &r, double at);
    void start_child(Tracker &t, const RunProgram &r, pid_t parent, double at);
    void set_disposition(Tracker &t, int sig, double at, Disposition d);
    void set_mask(Tracker &t, double at, std::vector<int> mask, std::string reason);
    void entry(const Entry &e, const RunProgram &r);
    void call(Tracker &t, const Entry &e, const RunProgram &r);
    void on_write(Tracker &t, const Entry &e);
    void on_sigaction(Tracker &t, const Entry &e, const RunProgram &r);
    void on_sigprocmask(Tracker &t, const Entry &e);
    void on_sleep(Tracker &t, const Entry &e);
    void on_wait(Tracker &t, const Entry &e, const std::string &kind, const std::string &label);
    void on_alarm(Tracker &t, const Entry &e);
    void on_kill(Tracker &t, const Entry &e);
    void on_fork(Tracker &t, const Entry &e, const RunProgram &r);
    void on_signal(Tracker &t, const Entry &e);
    void on_exit(Tracker &t, const Entry &e);
    void outside_actions();
    void resolve(const Delivery &d);
    void finish(Tracker &t);
    void blocked_spans(Tracker &t);
    void number_writes();
};

Tracker &Deriver::process(pid_t pid, const RunProgram &r, double at)
{
    // Trackers live in a std::map, whose insertions leave references valid. on_fork() and
    // start_child() rely on it: they hold the parent's tracker while the child's is added.
    auto [it, fresh] = procs.try_emplace(pid);
    Tracker &t = it->second;
    if (!fresh)
        return t;
    order.push_back(pid);
    t.p.pid = pid;
    t.p.program = r.program;
    // A pid that on_fork() has recorded starts as a copy of its parent; another pid is taken for
    // the program's main process. The birth is the earlier of the fork's return and the child's
    // first entry.
    if (const auto f = forked.find(pid); f != forked.end())
        start_child(t, r, f->second.first, std::min(at, f->second.second));
    else
        start_main(t, r, at);
    return t;
}

void Deriver::start_main(Tracker &t, const RunProgram &r, double at)
{
    t.p.lane = r.lane;
    t.p.born = at;
    note(at, r.lane, "starts (pid " + std::to_string(t.p.pid) + ")" +
                         (r.ignored.empty() ? "" : ", inheriting " + names(r.ignored) + " ignored"));
    // Ignored signals stay ignored across exec, and no sigaction in the trace would show it. They
    // are entered here by hand and marked as touched to get their rows.
    for (int sig : r.ignored) {
        t.disp[sig] = {"ignored", "ignored (inherited)", at, {}, false};
        t.touched.insert(sig);
    }
}

void Deriver::start_child(Tracker &t, const RunProgram &r, pid_t parent, double at)
{
    // The parent must already have a tracker, or at() throws; on_fork() guarantees it, since it
    // records only forks made by a tracked process.
    const Tracker &p = procs.at(parent);
    // Counts this parent's known children with a smaller pid. With children 101 and 102, 101
    // counts 0 and takes the lane name `r.child` if there is one; 102 counts 1 and becomes the
    // parent's lane plus " child".
    size_t children = 0;
    for (const auto &[pid, f] : forked)
        children += f.first == parent && pid < t.p.pid;
    t.p.lane = !r.child.empty() && children == 0 ? r.child : p.p.lane + " child";
    t.p.parent = parent;
    t.p.born = at;
    t.disp = p.disp;
    // The copied dispositions carry the parent's start times. Without this reset the child's spans
    // would begin before its birth.
    for (auto &[sig, d] : t.disp)
        d.since = at;
    t.mask = p.mask;
    t.touched = p.touched;
    // Puts the inherited mask at the head of the history; otherwise a signal blocked since before
    // the fork would show as blocked only from the child's first mask change.
    t.masks.push_back({at, t.mask, "inherited"});
    note(at, t.p.lane, "forked, a copy of " + p.p.lane + " (pid " + std::to_string(t.p.pid) +
                           "): same handlers and blocked signals, no alarm pending");
}

// Closes the span of the old disposition at `at` and opens the new one, whose own end comes with
// the next change or with finish(). For a process born at 0.1 that installs its first handler at
// 0.4, this stores a default span from 0.1 to 0.4.
void Deriver::set_disposition(Tracker &t, int sig, double at, Disposition d)
{
    auto [it, fresh] = t.disp.try_emplace(sig);
    Disposition &old = it->second;
    // First word on this signal: until now the default held, and it has held since birth.
    if (fresh)
        old = {"default", "default: " + default_action(sig) + " (inherited)", t.p.born, {}, false};
    t.p.disposition[sig].push_back({old.since, at, old.kind, old.label});
    d.since = at;
    old = d;
    t.touched.insert(sig);
}

// Takes the complete new mask, not what was added or removed; callers do that sum first. It
// updates the current mask, the history and the touched signals together, so mask changes should
// go through here.
void Deriver::set_mask(Tracker &t, double at, std::vector<int> mask, std::string reason)
{
    // Inside a handler, a sigprocmask that only adds to what is held holds no more than the handler does.
    if (t.handlers > 0 && reason == "sigprocmask")
        reason = "handler";
    // Callers append sets without looking for repeats, so {INT, INT, TERM} may come in. unique()
    // drops only neighbours that are equal, hence the sort first.
    std::sort(mask.begin(), mask.end());
    mask.erase(std::unique(mask.begin(), mask.end()), mask.end());
    t.mask = mask;
    t.masks.push_back({at, mask, reason});
    // SIGKILL and SIGSTOP cannot be blocked, so naming them in a mask, as a full set does, earns
    // them no row.
    for (int sig : mask)
        if (sig != SIGKILL && sig != SIGSTOP)
            t.touched.insert(sig);
}
void Deriver::entry(const Entry &e, const RunProgram &r)
{
    Tracker &t = process(e.pid, r, e.start);
    if (e.kind == Entry::signal)
        on_signal(t, e);
    else if (e.kind == Entry::exit)
        on_exit(t, e);
    else
        call(t, e, r);
}

void Deriver::call(Tracker &t, const Entry &e, const RunProgram &r)
{
    const std::string &n = e.name;
    if (n == "write")
        on_write(t, e);
    else if (n == "read" && split_args(e.args).at(0) == "0")
        on_wait(t, e, "read", "reads standard input");
    else if (n == "rt_sigaction")
        on_sigaction(t, e, r);
    else if (n == "rt_sigprocmask")
        on_sigprocmask(t, e);
    else if (n == "rt_sigsuspend") {
        // The set replaces the mask for the length of the wait. Nothing here puts the old mask
        // back: the handler that ends the wait returns through rt_sigreturn, whose arguments carry
        // it.
        const auto set = parse_set(split_args(e.args).at(0));
        set_mask(t, e.start, set, "sigsuspend");
        // Lists only signals this process has had to do with so far; naming all that the set
        // leaves open would bury the ones that matter.
        std::vector<int> through;
        for (int sig : t.touched)
            if (!has(set, sig) && sig != SIGKILL)
                through.push_back(sig);
        on_wait(t, e, "sigsuspend", "sigsuspend: waits; lets " + names(through) + " through");
    } else if (n == "rt_sigreturn") {
        // The trace gives the restored mask itself, so no stack of masks is kept for nested
        // handlers. In "{mask=[INT]}" `m` is 1 and the bracket closes at 10, so substr(6, 5)
        // yields "[INT]", both brackets included.
        const std::string &a = e.args;
        const size_t m = a.find("mask=");
        // Stops at 0, so that a return whose signal was not counted cannot push the count below
        // zero and spoil the test in set_mask().
        t.handlers = std::max(0, t.handlers - 1);
        set_mask(t, e.start, m == std::string::npos ? std::vector<int>{} : parse_set(a.substr(m + 5, a.find(']', m) - m - 4)),
                 "sigreturn");
        note(e.start, t.p.lane, "the handler returns (rt_sigreturn): blocked again: " + names(t.mask));
    } else if (n == "clock_nanosleep" || n == "nanosleep")
        on_sleep(t, e);
    else if (n == "alarm")
        on_alarm(t, e);
    else if (n == "kill")
        on_kill(t, e);
    else if (n == "clone" || n == "clone3" || n == "fork" || n == "vfork")
        on_fork(t, e, r);
}

void Deriver::on_write(Tracker &t, const Entry &e)
{
    const auto a = split_args(e.args);
    if (a.size() < 2 || (a[0] != "1" && a[0] != "2"))
        return;
    // What the kernel took: a write cut by a signal (= ? ERESTARTSYS under a
    // tracer) took nothing and is made again; one cut part way took a part.
    if (!e.finished || e.result.empty() || !isdigit(static_cast<unsigned char>(e.result[0])))
        return;
    // The result is the number of bytes taken: of "hello\n" with a result of 3, only "hel" was
    // printed.
    const std::string text = unquote(a[1]).substr(0, std::stoul(e.result));
    const bool error = a[0] == "2";
    // The 0 is a placeholder for the write's number, which needs the writes of all processes in
    // order of time; derive() fills it in after number_writes().
    t.p.writes.push_back({e.start, "output", text, 0});
    writes.emplace_back(e.start, t.p.lane, text, error);
    note(e.start, t.p.lane, std::string(error ? "prints on standard error " : "prints ") + escaped(text));
}

void Deriver::on_sigaction(Tracker &t, const Entry &e, const RunProgram &r)
{
    const auto a = split_args(e.args);
    // With NULL for the new action the call only asks for the present one and changes nothing.
    if (a.size() < 2 || a[1] == "NULL")
        return;
    const int sig = signal_number(a[0]);
    const std::string &act = a[1];
    const size_t h = act.find("sa_handler=") + 11;
    const std::string handler = act.substr(h, act.find_first_of(",}", h) - h);
    const size_t m = act.find("sa_mask=");
    Disposition d;
    d.mask = m == std::string::npos ? std::vector<int>{} : parse_set(act.substr(m + 8, act.find(']', m) - m - 7));
    d.nodefer = act.find("SA_NODEFER") != std::string::npos;
    if (handler == "SIG_DFL") {
        // Replaces the whole struct, dropping the mask and flag just parsed: with no handler to
        // run they have no effect.
        d = {"default", "SIG_DFL: default (" + default_action(sig) + ")", 0, {}, false};
    } else if (handler == "SIG_IGN") {
        d.kind = "ignored";
        d.label = "SIG_IGN: ignored";
    } else {
        // The trace shows a handler as a hexadecimal address. One that has no name in `r.handlers`
        // is shown as that address.
        const auto named = r.handlers.find(std::stoul(handler, nullptr, 16));
        d.kind = "handler";
        // on_signal() cuts the first 8 characters, "handler ", off this label to get the name, so
        // the two must change together.
        d.label = "handler " + (named != r.handlers.end() ? named->second : handler);
    }
    set_disposition(t, sig, e.start, d);
    // The kernel also blocks the signal itself while its handler runs, unless SA_NODEFER is set.
    // This set is for the note alone; on_signal() builds the real mask by the same rule.
    std::vector<int> held = d.mask;
    if (d.kind == "handler" && !d.nodefer && !has(held, sig))
        held.push_back(sig);
    note(e.start, t.p.lane,
         signal_name(sig) + ": " + d.label + " (sigaction)" +
             (d.kind == "handler" ? "; while it runs, " + names(held) + " blocked" : ""));
}

void Deriver::on_sigprocmask(Tracker &t, const Entry &e)
{
    const auto a = split_args(e.args);
    if (a.size() < 2 || a[1] == "NULL")
        return;
    // SIG_SETMASK replaces the mask, SIG_BLOCK adds to it, and the last branch, SIG_UNBLOCK, takes
    // away. With {INT} held, blocking {INT, TERM} gives a repeated INT, which set_mask() removes.
    // No note is made here, as blocked_spans() tells of the block once its length is known.
    const auto set = parse_set(a[1]);
    std::vector<int> mask = t.mask;
    if (a[0] == "SIG_SETMASK")
        mask = set;
    else if (a[0] == "SIG_BLOCK")
        mask.insert(mask.end(), set.begin(), set.end());
    else
        mask.erase(std::remove_if(mask.begin(), mask.end(), [&](int s) { return has(set, s); }), mask.end());
    set_mask(t, e.start, mask, "sigprocmask");
}

void Deriver::on_sleep(Tracker &t, const Entry &e)
{
    const auto a = split_args(e.args);
    const bool clock = e.name == "clock_nanosleep";
    // clock_nanosleep has the clock and flags in front, so its request and remainder are arguments
    // 2 and 3; nanosleep has them at 0 and 1. Whole seconds print without decimals: "sleep 2 s",
    // but "sleep 1.50 s".
    const double asked = timespec_seconds(a.at(clock ? 2 : 0));
    const std::string what = "sleep " + fixed(asked, asked == static_cast<int>(asked) ? 0 : 2) + " s";
    if (!e.finished) {
        // The index is taken before the push, so it points at the span about to be added. Its end
        // of -1 is a mark that finish() replaces.
        t.open_waits.push_back(t.p.waits.size());
        t.p.waits.push_back({e.start, -1, "sleep-cut", what + ": cut short by the end"});
        return;
    }
    if (e.result.rfind("0", 0) == 0) {
        t.p.waits.push_back({e.start, e.end, "sleep", what});
        note(e.end, t.p.lane, what + " (from " + fixed(e.start, 3) + "): slept in full");
        return;
    }
    // A sleep cut short gives two spans: the time slept, then the time lost. Asked for 5 s at 1.0
    // and interrupted at 3.0 with 3 s left, it is drawn from 1 to 3 and as unslept from 3 to 6.
    const double left = a.size() > (clock ? 3U : 1U) ? timespec_seconds(a[clock ? 3 : 1]) : 0;
    t.p.waits.push_back({e.start, e.end, "sleep-cut", what + ": cut short, " + ms(left) + " unslept"});
    t.p.waits.push_back({e.end, e.end + left, "unslept", ""});
    note(e.end, t.p.lane,
         what + " (from " + fixed(e.start, 3) + ") cut short by a signal after " + fixed(e.end - e.start, 3) +
             " s; the kernel reports " + fixed(left, 3) + " s unslept, which sleep() drops");
}

void Deriver::on_wait(Tracker &t, const Entry &e, const std::string &kind, const std::string &label)
{
    // A wait with no return is stored open for finish() to close, and gets one note; a finished
    // one gets a note at its start and another at its end.
    if (!e.finished) {
        t.open_waits.push_back(t.p.waits.size());
        t.p.waits.push_back({e.start, -1, kind, label});
        note(e.start, t.p.lane, label);
        return;
    }
    std::string how = " = " + e.result;
    if (kind == "read") {
        const auto a = split_args(e.args);
        how = a.size() > 1 ? ": got " + a[1] : how;
    }
    t.p.waits.push_back({e.start, e.end, kind, kind == "read" ? "read(stdin)" + how : label});
    note(e.start, t.p.lane, label);
    note(e.end, t.p.lane, e.name + " returns" + how);
}
void Deriver::on_alarm(Tracker &t, const Entry &e)
{
    const double seconds = std::stod(e.args);
    const int left = std::stoi(e.result);
    const std::string call = "alarm(" + e.args + ") = " + std::to_string(left);
    Alarm &a = t.alarm;
    std::string said = left == 0 ? "no alarm was pending" : "";
    // An alarm still to ring is being replaced or cancelled. Its record must be written before `a`
    // is overwritten below. With alarm(5) at 1.0 and another call at 3.3, the old span runs from
    // 1.0 to 3.3, a cancelled one from 3.3 to 6.0, and a mark at 6.0 says nothing rings.
    if (a.active && a.due > e.start) {
        t.p.alarms.push_back({a.set, e.start, "alarm", a.label, a.seconds});
        t.p.alarms.push_back({e.start, a.due, "alarm-cancelled", "replaced: would have rung at " + fixed(a.due, 2) + " s"});
        t.p.alarm_marks.push_back({a.due, "no-ring", fixed(a.due, 0) + " s: nothing rings"});
        note(a.due, t.p.lane, "nothing: the " + fixed(a.seconds, 0) + " s alarm set at " + fixed(a.set, 3) +
                                  " would have rung now, but it was replaced");
        // alarm() returns whole seconds, so the note also gives the exact rest by the trace: 6.0 -
        // 3.3 = 2.7 s in the example above.
        said = "the " + fixed(a.seconds, 0) + " s alarm replaced, " + std::to_string(left) + " s were left (" +
               fixed(a.due - e.start, 3) + " s by the trace's clock)";
    }
    // alarm(0) sets no clock: `active` becomes false, and finish() then draws no span for it.
    a = {seconds > 0, e.start, e.start + seconds, seconds, call};
    t.p.alarm_marks.push_back({e.start, "alarm-call", call + (left > 0 ? ": " + std::to_string(left) + " s were left" : "")});
    if (seconds > 0)
        said += (said.empty() ? "" : "; ") + std::string("rings at ") + fixed(a.due, 3) + " unless replaced";
    note(e.start, t.p.lane, call + ": " + said);
}

void Deriver::on_kill(Tracker &t, const Entry &e)
{
    const auto a = split_args(e.args);
    const pid_t to = std::stoi(a.at(0));
    const int sig = signal_number(a.at(1));
    std::string result = e.result;
    // Swaps the system's wording for a shorter one: "-1 ESRCH (No such process)" becomes "-1
    // ESRCH: no such process". A result with no parenthesis, such as "0", stays as it is.
    if (const size_t paren = result.find(" ("); paren != std::string::npos)
        result = result.substr(0, paren) + (result.find("ESRCH") != std::string::npos   ? ": no such process"
                                            : result.find("EPERM") != std::string::npos ? ": not permitted"
                                                                                         : "");
    const std::string label = "kill(" + a[0] + ", " + signal_name(sig) + ") = " + result;
    t.p.sends.push_back({e.start, "kill", label});
    // Only a successful kill() can explain a delivery. A failed one still gets its mark, note and
    // arrow, the arrow with 0 in place of a target.
    if (e.result.rfind("0", 0) == 0)
        sends.push_back({e.start, to, sig, t.p.lane + "'s kill()"});
    story.arrows.push_back({e.start, t.p.lane, e.result.rfind("0", 0) == 0 ? to : 0, sig, label});
    note(e.start, t.p.lane, label);
}

void Deriver::on_fork(Tracker &t, const Entry &e, const RunProgram &r)
{
    // A fork that failed, or whose result the trace does not show, has no child to follow.
    if (e.result.empty() || e.result[0] == '-' || e.result[0] == '?')
        return;
    const pid_t child = std::stoi(e.result);
    // Must come before process(), which looks here to tell a child from a main process.
    forked[child] = {t.p.pid, e.end};
    process(child, r, e.end);   // a copy of the parent as it is now
    note(e.start, t.p.lane, e.name + "() = " + e.result + ": a child is born");
}

void Deriver::on_signal(Tracker &t, const Entry &e)
{
    // A signal with no sigaction seen so far is under its default since birth; the entry made here
    // lets finish() draw that span.
    Disposition &d = t.disp.try_emplace(e.sig, Disposition{"default", "default: " + default_action(e.sig) + " (inherited)", t.p.born, {}, false}).first->second;
    if (e.sig == SIGCHLD && !t.touched.count(SIGCHLD) && d.kind == "default") {
        note(e.start, t.p.lane, "SIGCHLD delivered (a child ended): its default action is to ignore it");
        return;
    }
    t.touched.insert(e.sig);
    std::string action = d.kind == "handler" ? d.label.substr(8) + " runs" : d.kind == "ignored" ? "ignored" : "default action";
    if (d.kind == "default" && default_action(e.sig) == "terminate")
        action = "default action: the process ends";
    deliveries.push_back({t.p.pid, e.start, e.sig, e.code, action});
    // Only the clock's own signal stops the clock. A SIGALRM sent with kill() carries another code
    // and leaves the alarm running.
    if (e.sig == SIGALRM && e.code == "SI_KERNEL" && t.alarm.active) {
        t.p.alarms.push_back({t.alarm.set, e.start, "alarm", t.alarm.label, t.alarm.seconds});
        t.p.alarm_marks.push_back({e.start, "ring", "rings: SIGALRM"});
        // The signal is pending from when it was due, even if it was blocked and arrived later:
        // due at 3.0 and delivered at 4.2, it shows as pending for 1.20 s. The minimum keeps the
        // sending from falling after the delivery.
        sends.push_back({std::min(t.alarm.due, e.start), t.p.pid, SIGALRM, "the alarm clock"});
        note(e.start, t.p.lane, "the alarm clock set at " + fixed(t.alarm.set, 3) + " rings: SIGALRM");
        t.alarm.active = false;
    }
    if (d.kind == "handler") {
        // While the handler runs the kernel holds the current mask, the handler's sa_mask and,
        // without SA_NODEFER, the signal itself. During a sigsuspend the current mask is the one
        // it put in place.
        std::vector<int> mask = t.mask;
        mask.insert(mask.end(), d.mask.begin(), d.mask.end());
        if (!d.nodefer)
            mask.push_back(e.sig);
        set_mask(t, e.start, mask, "handler");
        ++t.handlers;
    }
}

void Deriver::on_exit(Tracker &t, const Entry &e)
{
    // `ended` is left unset here, so finish() treats the process as alive and runs its spans to
    // the end of the recording.
    if (e.start > s.end) {   // killed by the tool after the recording
        t.p.ending = "still running at " + fixed(s.end, 1) + " s";
        return;
    }
    t.p.ended = e.start;
    t.p.ending = e.sig != 0 ? "killed by " + signal_name(e.sig) : "exit " + std::to_string(e.status);
    // strace reports no signal stop for SIGKILL, only the death, so the delivery is recorded here.
    // Other deadly signals have come through on_signal() already.
    if (e.sig == SIGKILL) {
        t.touched.insert(SIGKILL);
        deliveries.push_back({t.p.pid, e.start, SIGKILL, "", "cannot be caught: the process ends"});
    }
    note(e.start, t.p.lane, "ends: " + t.p.ending);
}
// What the scenario did from outside: Ctrl-C on the terminal, a shell's
// kill, keys typed.
void Deriver::outside_actions()
{
    // Must run before resolve(): without these sends, a Ctrl-C or a shell's kill would be put down
    // to the kernel or to another process.
    for (const auto &d : run.done) {
        std::string lane;
        for (const auto &p : run.programs)
            if (p.pid == d.target)
                lane = p.lane;
        std::string source = "keyboard", label, said;
        int sig = 0;
        if (d.action.kind == "ctrl-c") {
            source = "terminal";
            sig = SIGINT;
            label = "Ctrl-C";
            said = "Ctrl-C typed: the terminal sends SIGINT to its foreground job, " + lane;
        } else if (d.action.kind == "kill") {
            source = "shell";
            sig = signal_number(d.action.arg);
            // Drops "SIG" from the name, so SIGTERM to pid 1234 reads "kill -TERM 1234", as one
            // would type it.
            label = "kill -" + d.action.arg.substr(3) + " " + std::to_string(d.target);
            said = label + ": " + d.action.arg + " sent to " + lane + " from outside";
        } else {
            // The newline at the end is the Enter key, which the label spells out, so it is taken
            // off the text.
            std::string typed = d.action.arg;
            while (!typed.empty() && typed.back() == '\n')
                typed.pop_back();
            label = "types " + typed + " Enter";
            said = label + " on " + lane + "'s terminal";
        }
        // Typed text has `sig` 0: it gets an arrow and a note but no entry among the sends.
        if (sig != 0)
            sends.push_back({d.at, d.target, sig, source == "terminal" ? "the terminal (Ctrl-C)" : "a shell's kill"});
        story.arrows.push_back({d.at, source, d.target, sig, label});
        if (std::find(story.sources.begin(), story.sources.end(), source) == story.sources.end())
            story.sources.push_back(source);
        note(d.at, source, said);
    }
}

// A delivered signal was pending from its sending (the latest one not yet
// matched) to now.
void Deriver::resolve(const Delivery &d)
{
    Tracker &t = procs.at(d.pid);
    Send *from = nullptr;
    // The 0.01 s allows for small differences between the clocks of the tool and the trace. A send
    // stamped 2.004 can match a delivery at 2.000, and the minimum below then starts the span at
    // 2.000 so that it cannot run backwards. Deliveries to one pid must come in order of time, or
    // a later one would use up the sends of an earlier one.
    for (auto &s : sends)
        if (!s.used && s.to == d.pid && s.sig == d.sig && s.at <= d.at + 0.01 && (!from || s.at > from->at))
            from = &s;
    std::string source = from ? from->source : d.code == "SI_KERNEL" ? "the kernel" : "another process";
    const double sent = from ? std::min(from->at, d.at) : d.at;
    if (from)
        for (auto &s : sends)
            if (s.to == d.pid && s.sig == d.sig && s.at <= d.at + 0.01)
                s.used = true;   // standard signals do not queue: one delivery takes them all
    t.p.pending[d.sig].push_back({sent, d.at, "pending", "pending " + ms(d.at - sent)});
    t.p.deliveries[d.sig].push_back({d.at, d.action.rfind("default", 0) == 0 || d.sig == SIGKILL ? "fatal" : "caught",
                                     d.action});
    note(d.at, t.p.lane,
         signal_name(d.sig) + " delivered (from " + source + ", pending " + ms(d.at - sent) + "): " + d.action);
}

void Deriver::finish(Tracker &t)
{
    // A negative `ended` means the process outlived the recording, and its spans then run to the
    // scenario's end.
    const double end = t.p.ended >= 0 ? t.p.ended : s.end;
    // Signals that were only blocked, and SIGKILL, have no disposition yet; they had the default
    // for the whole life. This must come before the next loop, which closes the last span of every
    // disposition.
    for (int sig : t.touched)
        if (!t.disp.count(sig))
            t.disp[sig] = {"default", "default: " + default_action(sig) + (sig == SIGKILL ? ", cannot be caught" : " (inherited)"), t.p.born, {}, false};
    for (auto &[sig, d] : t.disp)
        t.p.disposition[sig].push_back({d.since, end, d.kind, d.label});
    // The indexes hold because waits have only been appended so far; clip(), which erases some,
    // must come after. "sleep 5 s: cut short by the end" keeps its part before the colon and gets
    // the ending that turned out true. The kind changes last, since the label's test reads it.
    for (size_t i : t.open_waits) {
        t.p.waits[i].to = end;
        if (t.p.waits[i].kind == "sleep-cut")
            t.p.waits[i].label = t.p.waits[i].label.substr(0, t.p.waits[i].label.find(':')) +
                                 (t.p.ended >= 0 ? ": cut by its death" : ": still sleeping at the end");
        if (t.p.ended < 0 && t.p.waits[i].kind == "sleep-cut")
            t.p.waits[i].kind = "sleep";
    }
    if (t.alarm.active) {
        // A clock still running is drawn until it was due or the process ended, whichever came
        // first.
        t.p.alarms.push_back({t.alarm.set, std::min(end, t.alarm.due), "alarm", t.alarm.label, t.alarm.seconds});
        if (t.p.ended >= 0 && t.alarm.due > end)
            note(end, t.p.lane, "its alarm never rings: the process ended first");
    }
    blocked_spans(t);
    for (int sig : t.touched)
        if (sig != SIGCHLD || t.disp.count(sig))
            t.p.signals.push_back(sig);
    // The row is also needed without any kill() of its own if text was typed to this process.
    t.p.sends_row = !t.p.sends.empty() ||
                    std::any_of(run.done.begin(), run.done.end(), [&](const Done &d) {
                        return d.target == t.p.pid && d.action.kind == "type";
                    });
}
// Words a block by what began it, then by what ended it, then by its length if under 10 ms. A
// sigprocmask block of 4 ms that ends in a sigsuspend reads "blocked by sigprocmask until
// sigsuspend (4.0 ms)".
std::string block_label(const std::string &reason, const std::string &ended_by, double length)
{
    std::string label = reason == "handler"     ? "held while the handler runs"
                        : reason == "sigreturn"  ? "blocked again: the mask from before the handler"
                        : reason == "sigsuspend" ? "blocked during sigsuspend"
                        : reason == "inherited"  ? "blocked (inherited)"
                                                 : "blocked by sigprocmask";
    if (ended_by == "sigsuspend" && reason != "handler")
        label += " until sigsuspend";
    return label + (length < 0.01 ? " (" + fixed(length * 1000, 1) + " ms)" : "");
}

// Each signal's blocked spans, from the changes of the mask. A block made
// with sigprocmask for a write and lifted right after it, with no signal
// waiting on it, is too short to draw: it is counted instead.
void Deriver::blocked_spans(Tracker &t)
{
    const double end = t.p.ended >= 0 ? t.p.ended : s.end;
    for (int sig : t.touched) {
        // An empty `reason` means the signal is not blocked at this point of the walk; otherwise a
        // span is open since `since`.
        std::string reason;
        double since = 0;
        int brief = 0;
        double first = -1;
        auto close = [&](double at, const std::string &by) {
            const auto &w = t.p.writes;
            const auto &p = t.p.pending[sig];
            const bool for_write = std::any_of(w.begin(), w.end(), [&](const Mark &m) { return m.at > since && m.at < at; });
            const bool waited = std::any_of(p.begin(), p.end(), [&](const Span &x) { return x.to >= since && x.from <= at; });
            // Every condition counts: a block that held a signal back is what the drawing is meant
            // to show, so one with a pending span touching it is drawn however short it is.
            if (reason == "sigprocmask" && by == "sigprocmask" && at - since < 0.005 && for_write && !waited) {
                first = first < 0 ? since : first;
                ++brief;
                return;
            }
            t.p.blocked[sig].push_back({since, at, reason == "handler" ? "held" : "blocked", block_label(reason, by, at - since)});
            // Handler spans get no notes, as the delivery and the handler's return are told
            // already.
            if (reason != "handler") {
                note(since, t.p.lane, signal_name(sig) + " " + block_label(reason, by, at - since));
                note(at, t.p.lane, signal_name(sig) + " unblocked (" + by + ")");
            }
        };
        // A span ends when the signal leaves the mask or the reason changes; in the second case a
        // new one opens at the same moment. Blocked at 1.0, let through by sigsuspend at 2.0,
        // caught at 3.0 and returned from at 3.1, a signal is blocked from 1.0 to 2.0, held from
        // 3.0 to 3.1 and blocked again from 3.1.
        for (const auto &c : t.masks) {
            const bool in = has(c.mask, sig);
            // close() reads `reason`, so it has to be cleared after the call, not before.
            if (!reason.empty() && (!in || c.reason != reason))
                close(c.at, c.reason), reason.clear();
            if (in && reason.empty())
                reason = c.reason, since = c.at;
        }
        if (!reason.empty())
            close(end, "its end");
        if (brief > 0) {
            t.p.brief.push_back(signal_name(sig) + " is blocked around each of " + std::to_string(brief) +
                                " writes, for well under a millisecond each (sigprocmask; too short to draw)");
            note(first, t.p.lane, t.p.brief.back());
        }
    }
}

void Deriver::number_writes()
{
    // The writes were gathered trace by trace, so they are put in order of time across processes
    // first. Numbers start at 1 and are given only to writes up to the end; equal times keep the
    // order they were read in.
    timeline::stable_sort(writes, [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
    int n = 0;
    for (const auto &[at, lane, text, error] : writes)
        if (at <= s.end)
            story.printed.push_back({++n, at, lane, text, error});
}

// Spans and marks after the end are not drawn; spans are cut at it.
void clip(Process &p, double end)
{
    // Needs the open spans closed by finish() first: an end of -1 would survive the minimum. A
    // span that starts exactly at the end stays, with no length.
    auto spans = [&](std::vector<Span> &v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](const Span &x) { return x.from > end; }), v.end());
        for (auto &x : v)
            x.to = std::min(x.to, end);
    };
    auto marks = [&](std::vector<Mark> &v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](const Mark &m) { return m.at > end; }), v.end());
    };
    spans(p.waits);
    spans(p.alarms);
    marks(p.writes);
    marks(p.alarm_marks);
    marks(p.sends);
    for (auto *m : {&p.disposition, &p.blocked, &p.pending})
        for (auto &[sig, v] : *m)
            spans(v);
    for (auto &[sig, v] : p.deliveries)
        marks(v);
}

}  // namespace

// Turns a scenario and its recorded run into the story to draw. All traces are read before any
// delivery is resolved, since a signal's sender may be in a later trace than its receiver.
Story derive(const Scenario &s, const Run &run)
{
    // The values go to the members by position, so a member added to Deriver must be matched here.
    // It holds references to `s` and `run`, which outlive it.
    Deriver d{s, run, {}, {}, {}, {}, {}, {}, {}};
    d.story.title = s.title;
    d.story.end = s.end;
    for (const auto &r : run.programs)
        for (const auto &e : parse_trace(r.trace, run.real_offset + run.start))
            d.entry(e, r);
    d.outside_actions();
    for (const auto &del : d.deliveries)
        d.resolve(del);
    for (pid_t pid : d.order) {
        d.finish(d.procs.at(pid));
        clip(d.procs.at(pid).p, s.end);
        // Copies the process, so finish() and clip() must be done with it by now.
        d.story.processes.push_back(d.procs.at(pid).p);
    }
    d.number_writes();
    // Gives each write mark the number of its printed line. Comparing times with == works because
    // both were copied from the same entry's start.
    for (auto &p : d.story.processes)
        for (auto &w : p.writes)
            for (const auto &pr : d.story.printed)
                if (pr.at == w.at && pr.lane == p.lane)
                    w.number = pr.number;
    // Notes come in grouped by pass and process, some of them made ahead of their time. The stable
    // sort puts them in order of time and leaves those of the same moment in the order they were
    // made.
    timeline::stable_sort(d.story.notes, [](const Note &a, const Note &b) { return a.at < b.at; });
    return d.story;
}

}  // namespace timeline
