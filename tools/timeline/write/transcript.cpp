// The timed transcript: every text written and every event of the kernel's,
// one line each, "SECONDS LANE: what happened", in time order. Times are
// rounded to 10 ms and processes named by their lanes, never their pids, so
// that a rerun of the same scenario writes the same lines.
#include "writers.h"

#include "../stable_sort.h"
#include "../trace.h"
#include "repeats.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace timeline {

namespace {

using Say = Words::Say;

// At one time: a send first, then a delivery (it is the cause), then what
// it ends, then a process's end, then the rest; a signal dropped at its
// send after the send.
enum Rank { sending, delivery, ending, dying, other, dropped };

// A storm's lines are the same few texts many times over: each kept once.
struct Line {
    // Kept unrounded: sorting and folding compare the exact time, and rounding happens when the
    // line is printed.
    double t;
    Rank rank;
    // told() compares lines by the ids of these two, not by their characters.
    Atom who, text;
};

// Text as strace showed it: C escapes, in quotes.
std::string escaped(const std::string &text)
{
    // Newline, quote, backslash and tab are escaped; other bytes pass through as they are. Without
    // the newline's escape one output would spread over several lines of the transcript.
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? "\\n" : c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\t' ? "\\t" : std::string(1, c);
    return out + "\"";
}

// Gathers lines in whatever order the model's lists give them, then sorts, folds and prints them.
// write() appends to lines_, so an object serves for one call, and the model and the words must
// outlive it.
class Transcript {
public:
    Transcript(const Model &m, const Words &w) : m_(m), w_(w) {}
    std::string write();

private:
    const Model &m_;
    const Words &w_;
    std::vector<Line> lines_;
    // Each process's signal mask as of the event being told, kept up to date by event() as it
    // walks the events in order.
    std::map<pid_t, SigSet> mask_;
    // Lanes already asked for; mutable so that the const name() can fill it.
    mutable std::map<pid_t, std::string> names_;
    // Filled by write() before the events are told. The end time is part of the key and is matched
    // exactly, so a delivery finds its span when both carry the very same double.
    std::map<std::tuple<pid_t, int, double>, double> pending_;   // (pid, signal, end) -> start

    std::string name(pid_t pid) const;
    std::string from(const Sender &s) const;
    void add(double t, pid_t pid, const std::string &text, Rank r = other) { lines_.push_back({t, r, name(pid), text}); }
    // For lines that belong to no process: the terminal, the tool itself, or an empty name for a
    // question.
    void add(double t, const std::string &who, const std::string &text) { lines_.push_back({t, other, who, text}); }
    std::string disposition(const Event &e) const;
    double pending(const Event &e) const;
    void event(size_t i);
    void send(const Event &e);
    void interval(const Interval &i);
    void clock(const Interval &i);
    void input(const Input &in);
    std::string told() const;
};

std::string Transcript::name(pid_t pid) const
{
    const auto it = names_.find(pid);
    return it != names_.end() ? it->second : names_[pid] = w_.lane(m_, pid);
}

std::string Transcript::from(const Sender &s) const
{
    // A sending process with a known pid is named by its lane; pid 0 and the other kinds of sender
    // are left to the words.
    return w_.say(Say::from, {s.kind == Sender::Kind::process && s.pid != 0 ? name(s.pid) : w_.sender(s)});
}

std::string Transcript::disposition(const Event &e) const
{
    const std::string action = e.action == Action::handler ? w_.handler(e.handler) : w_.action(e.action);
    std::string more;
    for (Flag f : {restart, resethand, nodefer, siginfo})
        if ((e.flags & f) != 0)
            more += ", " + w_.flag(f);
    if (e.action == Action::handler) {
        // While a handler runs, the kernel blocks the signal that started it as well as those in
        // its mask, unless SA_NODEFER is set. A SIGINT handler with an empty mask is thus told as
        // holding SIGINT.
        SigSet held = e.mask;
        if ((e.flags & nodefer) == 0)
            held.insert(e.signal);
        more += w_.say(Say::holds, {w_.signals(held)});
    }
    // A disposition that no call set is told as given, with where it came from in place of the
    // call.
    if (e.origin != Origin::call)
        return w_.say(Say::given, {signal_name(e.signal), action, more, w_.origin(e.origin)});
    return w_.say(Say::disposition, {signal_name(e.signal), action, more, w_.called(e)});
}

// How long the delivered signal was pending: the span that ends here.
double Transcript::pending(const Event &e) const
{
    // With no matching span the wait is told as 0 seconds. A span from 1.20 to a delivery at 1.50
    // gives 0.3.
    const auto it = pending_.find({e.pid, e.signal, e.t});
    return it == pending_.end() ? 0 : e.t - it->second;
}

void Transcript::send(const Event &e)
{
    const std::string sig = signal_name(e.signal);
    const std::string value = e.value ? w_.say(Say::with_value, {std::to_string(*e.value)}) : "";
    const std::string outcome = w_.outcome(e.outcome);
    const Sender::Kind k = e.sender.kind;
    if (k == Sender::Kind::kernel && e.cause != Cause::none) {   // a child's SIGCHLD after what the child did
        // SIGCHLD for a child ranks as other, behind dying, so at an equal time the child's end is
        // printed before the signal it caused. Other causes rank as a send, ahead of the delivery.
        add(e.t, e.pid, w_.say(Say::sent_for, {sig, w_.why(e, e.child != 0 ? name(e.child) : "")}) + outcome,
            e.cause == Cause::child ? other : sending);
        return;
    }
    if (e.call.empty()) {   // no call of a traced process: the kernel's, or from outside the run
        if (k == Sender::Kind::kernel || k == Sender::Kind::process)
            add(e.t, e.pid, w_.say(Say::sent_by, {sig, w_.sender(e.sender)}) + value + outcome, sending);
        else if (!outcome.empty())   // the keys and the tool's kills have their own lines
            add(e.t, e.pid, w_.say(Say::outcome_of, {sig, w_.sender(e.sender)}) + outcome, sending);
        return;
    }
    // The process aimed at: its lane, or "pid 13" outside the run.
    const std::string to = e.target > 0 ? name(e.outcome == Outcome::unseen ? e.target : e.pid) : std::to_string(e.target);
    // The C library's raise() shows up as tgkill or tkill aimed at the caller itself, so such a
    // call is told as a raise. A plain kill() of one's own pid stays an ordinary send.
    const bool raise = e.target == e.sender.pid && (e.call == "tgkill" || e.call == "tkill");
    // A failed send is told with its error alone: neither the value nor an outcome is added, since
    // nothing was sent.
    if (!e.error.empty())
        add(e.t, e.sender.pid, w_.say(Say::send_failed, {sig, to, w_.called(e), e.error}), sending);
    else if (raise)
        add(e.t, e.sender.pid, w_.say(Say::raises, {sig, e.call, std::to_string(e.result)}) + outcome, sending);
    else
        add(e.t, e.sender.pid, w_.say(Say::sends, {sig, to, w_.called(e), std::to_string(e.result)}) + value + outcome, sending);
}

void Transcript::event(size_t i)
{
    const Event &e = m_.events[i];
    const std::string sig = signal_name(e.signal);
    using K = Event::Kind;
    // Lines that give no rank are "other", and so follow sends, deliveries, endings and deaths at
    // the same time.
    switch (e.kind) {
    case K::send: send(e); break;
    case K::deliver:
        // An accepted signal was taken by a call, so its line names that call and says nothing of
        // a handler, a sender or how long it was pending.
        if (e.effect == Effect::accepted)
            add(e.t, e.pid, w_.say(Say::accepted, {sig, e.call}));
        else
            add(e.t, e.pid, w_.say(Say::delivered, {sig, w_.effect(e.effect), w_.seconds_unit(pending(e)), from(e.sender)}),
                delivery);
        break;
    case K::ignore: add(e.t, e.pid, w_.say(Say::ignored, {sig, from(e.sender)}), dropped); break;
    case K::handler_enter: {
        // The mask set by the delivery is an event of its own that can come after this one at the
        // same time, when mask_ still holds the old set. The loop looks ahead through the events
        // of this instant and takes the last match; it relies on the events being in time order.
        SigSet now = mask_[e.pid];
        for (size_t j = i + 1; j < m_.events.size() && m_.events[j].t == e.t; ++j)
            if (m_.events[j].kind == K::mask && m_.events[j].pid == e.pid && m_.events[j].origin == Origin::delivery)
                now = m_.events[j].mask;
        add(e.t, e.pid, w_.say(Say::handler_enter, {w_.handler(e.handler, true), sig, w_.signals(now)}));
        break;
    }
    case K::handler_exit: {
        // The same look ahead for the way out: rt_sigreturn restores the mask, and its event may
        // follow the exit, so the set held on return is taken from there, or from mask_ if none is
        // found.
        SigSet now = mask_[e.pid];
        for (size_t j = i + 1; j < m_.events.size() && m_.events[j].t == e.t; ++j)
            if (m_.events[j].kind == K::mask && m_.events[j].pid == e.pid && m_.events[j].call == "rt_sigreturn")
                now = m_.events[j].mask;
        add(e.t, e.pid, w_.say(Say::handler_exit, {sig, w_.signals(now)}));
        break;
    }
    case K::disposition: add(e.t, e.pid, disposition(e)); break;
    case K::mask:
        // Recorded even when no line is written, since later handler lines start from it. Changes
        // made by a delivery or by rt_sigreturn get no line here: the handler's enter and exit
        // lines already tell the set.
        mask_[e.pid] = e.mask;
        if (e.origin != Origin::delivery && e.call != "rt_sigreturn")
            add(e.t, e.pid, w_.say(Say::mask, {w_.signals(e.mask), e.origin == Origin::call ? e.call.str() : w_.origin(e.origin)}));
        break;
    case K::exec: add(e.t, e.pid, w_.say(Say::execs, {e.handler})); break;
    case K::fork: add(e.t, e.pid, w_.say(Say::forks, {name(e.child)})); break;
    case K::exit: break;   // with the process
    case K::reap: add(e.t, e.pid, w_.say(Say::reaped, {name(e.child), e.call})); break;
    case K::report: add(e.t, e.pid, w_.say(Say::reported, {"wait", name(e.child), w_.child_state(e.state), e.call})); break;
    case K::resume: add(e.t, e.pid, w_.say(Say::resumed)); break;
    }
}

void Transcript::interval(const Interval &i)
{
    using K = Interval::Kind;
    if (i.kind == K::wait) {
        add(i.start, i.pid, w_.say(Say::wait_start, {i.call, i.asked > 0 ? " (" + w_.seconds_unit(i.asked) + ")" : ""}));
        // A wait that is still open is closed at the run's end for the telling, with the time
        // waited so far: started at 2 in a run cut at 10, it is told as 8 seconds. Either way it
        // ranks as an ending, after the delivery that may have caused it.
        if (i.end)
            add(*i.end, i.pid, w_.say(Say::wait_end, {i.call, w_.wait_end(i.how), w_.seconds_unit(*i.end - i.start)}),
                ending);
        else
            add(m_.end, i.pid, w_.say(Say::wait_open, {i.call, w_.seconds_unit(m_.end - i.start)}), ending);
    } else if (i.kind == K::alarm) {
        clock(i);
    } else if (i.kind == K::zombie) {
        // The start alone is told; the zombie's end shows as the parent's reaping, an event of its
        // own.
        add(i.start, i.pid, w_.say(Say::zombie));
    } else if (i.kind == K::stopped) {
        add(i.start, i.pid, w_.say(Say::stops, {signal_name(i.signal)}), delivery);   // before what it causes
    }
}

// A clock armed, by a call or again by the kernel at its ring, and how it ended.
void Transcript::clock(const Interval &i)
{
    // The moment it should ring, on the run's clock: armed at 2 for 3 seconds, it is due at 5.
    const std::string due = w_.say(Say::alarm_due, {w_.seconds_unit(i.start + i.asked)});
    const std::string what = w_.clock(i.clock, i.timer);
    const std::string every = i.period > 0 ? w_.say(Say::every, {w_.seconds_unit(i.period)}) : "";
    // The kernel's own rearming is tested first, since no call made it. alarm() counts whole
    // seconds and is told so; the other clocks may have fractions and a period.
    if (i.rearmed)
        add(i.start, i.pid, w_.say(Say::rearmed, {what, w_.seconds_unit(i.asked), due}));
    else if (i.call == "alarm" || i.call.empty())
        add(i.start, i.pid, w_.say(Say::alarm_set, {std::to_string(static_cast<long>(i.asked)), due}));
    else
        add(i.start, i.pid, w_.say(Say::clock_set, {i.call, what, w_.seconds_unit(i.asked), every, due}));
    // A clock still running when the run ends gets no second line.
    if (!i.end || i.rang == AlarmEnd::open)
        return;
    std::string more;
    // Replaced or cancelled, a clock is told with the call that did it and the time it had left.
    // For alarm() the two cases differ in the argument: alarm(0) cancels, another value replaces.
    if (i.rang == AlarmEnd::replaced || i.rang == AlarmEnd::cancelled) {
        more = w_.say(Say::by_call, {i.until == "alarm" ? (i.rang == AlarmEnd::cancelled ? "alarm(0)" : "alarm()") : i.until.str() + "()"});
        more += i.until == "alarm" ? w_.say(Say::alarm_left, {std::to_string(static_cast<long>(i.left))})
                                   : w_.say(Say::clock_left, {w_.seconds_unit(i.left)});
    }
    add(*i.end, i.pid, w_.say(Say::alarm_end, {w_.alarm_end(i.rang), w_.seconds_unit(*i.end - i.start), what}) + more);
}

void Transcript::input(const Input &in)
{
    // Target 0 means that no process was aimed at, and is shown as "?".
    const std::string target = in.target != 0 ? name(in.target) : "?";
    std::string text;
    // Tested before the kinds, because a missed input of whatever kind gets the same line.
    if (in.missed)
        text = w_.say(Say::missed, {w_.input(in.kind), m_.processes.empty() ? "?" : target});
    else if (in.kind == Input::Kind::type)
        text = w_.say(Say::types, {in.text, target});
    else if (in.kind == Input::Kind::kill)
        text = w_.say(Say::tool_kill, {signal_name(in.signal), target});
    else if (in.kind == Input::Kind::ctrl_d)
        text = w_.say(Say::end_of_input, {w_.input(in.kind), target});
    else
        text = w_.say(Say::key, {w_.input(in.kind), signal_name(in.signal), target});
    add(in.t, in.kind == Input::Kind::kill ? "sinais-timeline" : "terminal", text);
}

std::string Transcript::write()
{
    // This must come before the events: a delivery looks up here how long its signal was pending,
    // and a span not yet entered would be told as 0. Spans still open have no delivery to match
    // and are left out.
    for (const Interval &i : m_.intervals)
        if (i.kind == Interval::Kind::pending && i.end)
            pending_.emplace(std::make_tuple(i.pid, i.signal, *i.end), i.start);
    // The order of the loops from here on matters: lines equal in time and rank stay in the order
    // they were added, so a process's start precedes what it does in the same instant.
    for (const Process &p : m_.processes)
        add(p.start, p.pid, p.thread > 0    ? w_.say(Say::thread_starts, {name(p.group)})
                            : p.parent == 0 ? w_.say(Say::starts)
                                            : w_.say(Say::forked, {name(p.parent)}));
    // By index, since event() reads ahead in the list from its own place.
    for (size_t i = 0; i < m_.events.size(); ++i)
        event(i);
    for (const Interval &i : m_.intervals)
        interval(i);
    // bytes is what was written and text what was kept of it, so a write of 5000 bytes with 200
    // kept gets a note with both numbers.
    for (const Output &o : m_.output)
        add(o.t, o.pid,
            w_.say(o.fd == 2 ? Say::prints_error : Say::prints, {escaped(o.text)}) +
                (o.bytes > o.text.size() ? w_.say(Say::cut_write, {std::to_string(o.text.size()), std::to_string(o.bytes)})
                                         : ""));
    for (const Input &in : m_.input)
        input(in);
    for (const Question &q : m_.questions)
        add(q.t, "", w_.say(Say::asks, {q.text}));   // no lane's: "question: ..." alone
    for (const Process &p : m_.processes) {   // after what ends with it
        if (p.end && p.how)
            add(*p.end, p.pid, w_.say(p.thread > 0 ? Say::thread_ends : Say::exits, {w_.end(*p.how)}), dying);
        else
            add(m_.end, p.pid, w_.say(Say::still_running));
    }
    if (m_.cut)
        add(m_.end, "sinais-timeline", w_.say(Say::run_cut, {w_.seconds_unit(m_.end)}));
    // The sort has to be stable: time and rank leave many ties, and those keep the order in which
    // the loops above added them. It must also come before told(), which needs the lines in time
    // order.
    timeline::stable_sort(lines_,
                          [](const Line &a, const Line &b) { return a.t < b.t || (a.t == b.t && a.rank < b.rank); });
    return "# " + m_.title + "\n# " + w_.say(Say::header) + "\n" + told();
}

// Every line in order; a run of the same lines again and again within
// 10 ms (a loop of kills) once, with how many times and over what span.
std::string Transcript::told() const
{
    std::vector<double> times;
    std::vector<uint64_t> says;
    for (const Line &l : lines_) {
        times.push_back(l.t);
        // Lane and text packed into one number, the lane's id in the upper half: ids 3 and 7 give
        // 0x300000007. Two lines are the same when both ids are. The text's id must fit in 32 bits
        // or it would run into the lane's.
        says.push_back(uint64_t{l.who.id()} << 32 | l.text.id());
    }
    const auto runs = repeats(times, says, 0.01);
    std::string out;
    const auto line = [&](const Line &l, const std::string &more) {
        out += w_.seconds(l.t) + " " + (l.who.empty() ? "" : l.who.str() + ": ") + l.text.str() + more + "\n";
    };
    // i is the first line not yet printed. The runs come in order and do not overlap, so one pass
    // covers the lines between them as well.
    size_t i = 0;
    for (const Run &r : runs) {
        for (; i < r.first; ++i)
            line(lines_[i], "");
        const std::string more = w_.say(Say::repeated, {std::to_string(r.count), w_.seconds(r.from), w_.seconds_unit(r.to)});
        // One round of the block is printed, with the count and span after each of its lines, as a
        // block may mix several texts.
        for (size_t k = 0; k < r.period; ++k)
            line(lines_[r.first + k], more);
        i = r.first + r.period * r.count;
    }
    // The lines after the last run, or the whole transcript when nothing repeats.
    for (; i < lines_.size(); ++i)
        line(lines_[i], "");
    return out;
}

}  // namespace

std::string write_transcript(const Model &m, const Words &w)
{
    return Transcript(m, w).write();
}

}  // namespace timeline
