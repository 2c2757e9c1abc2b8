// The model as JSON: times in seconds from the traced program's start, to
// the microsecond; enums by name; signals by name ("SIGUSR1"); a sender as
// a pid, or "terminal", "kernel", "sinais-timeline"; null for what is open.
// Every item is appended to the sink's text as it is made.
#include "writers.h"

#include "../trace.h"

#include <charconv>
#include <cstdio>

namespace timeline {

namespace {

// One UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_length(std::string_view s, size_t i)
{
    // Taken as unsigned because char may be signed, and then a byte of 0x80 or more would be
    // negative and fail the range tests below.
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xc3 gives 2, 0xe2 gives 3, 0xf0 gives 4. A stray
    // continuation byte such as 0x80, or 0xc0 and 0xc1, which could only begin an overlong form,
    // gives 0.
    const size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    // Tested before the loop so that it stays inside s: 0xe2 as the last byte asks for 3 where 1
    // is left, and counts as no sequence.
    if (n == 0 || i + n > s.size())
        return 0;
    // The bytes after the lead must have 10 as their top two bits.
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    return n;
}

void text(std::string &o, std::string_view s) { o.append(s); }

void integer(std::string &o, long n)
{
    // The longest 64-bit long, with its sign, takes 20 characters. to_chars writes no terminating
    // zero, so the length comes from the pointer it returns.
    char buf[24];
    o.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

// 0 stands for no signal here, so it is written as null and not looked up as a name.
void signal_or_null(std::string &o, int sig)
{
    if (sig == 0)
        text(o, "null");
    else
        json_quote(o, signal_name(sig));
}

void optional_time(std::string &o, const std::optional<double> &t)
{
    if (t)
        json_time(o, *t);
    else
        text(o, "null");
}

void signals(std::string &o, SigSet set)
{
    o += '[';
    // The separator is empty before the first name and a comma after it, so an empty set gives []
    // and no comma trails.
    const char *sep = "";
    for (int sig : set) {
        text(o, sep);
        json_quote(o, signal_name(sig));
        sep = ", ";
    }
    o += ']';
}

void flags(std::string &o, unsigned f)
{
    // Names come out in the order of these rows, whatever the bits' values. A bit without a row is
    // left out of the list, so a new flag needs a row here.
    const std::pair<Flag, const char *> rows[] = {
        {restart, "SA_RESTART"}, {resethand, "SA_RESETHAND"}, {nodefer, "SA_NODEFER"}, {siginfo, "SA_SIGINFO"}};
    o += '[';
    const char *sep = "";
    for (const auto &[bit, name] : rows)
        if ((f & bit) != 0) {
            text(o, sep);
            json_quote(o, name);
            sep = ", ";
        }
    o += ']';
}

void sender(std::string &o, const Sender &s)
{
    switch (s.kind) {
    case Sender::Kind::process: integer(o, s.pid); return;
    case Sender::Kind::terminal: text(o, "\"terminal\""); return;
    case Sender::Kind::kernel: text(o, "\"kernel\""); return;
    case Sender::Kind::tool: text(o, "\"sinais-timeline\""); return;
    }
    // Reached when the kind is none of the four above, as each of them returns.
    text(o, "null");
}

// Gives finished JSON, either a quoted string or a bare null, so process() pastes it in without
// quoting it again.
std::string how(const Process &p)
{
    if (!p.how)
        return "null";
    // The signal is tested before the status, so a process with a signal is told by it whatever
    // its status holds. A negative status without a signal still means a killing, by a signal not
    // known; a status of 3 gives "exit 3".
    if (p.how->signal != 0)
        return json_quote("killed by " + signal_name(p.how->signal) + (p.how->core ? " (core dumped)" : ""));
    if (p.how->status < 0)
        return json_quote("killed by a signal");
    return json_quote("exit " + std::to_string(p.how->status));
}

void process(std::string &o, const Process &p)
{
    text(o, "{\"pid\": ");
    integer(o, p.pid);
    text(o, ", \"name\": ");
    json_quote(o, p.name);
    text(o, ", \"program\": ");
    json_quote(o, p.program);
    text(o, ", \"parent\": ");
    // A parent of 0 means none is known, and null keeps a reader from taking 0 for a pid.
    p.parent != 0 ? integer(o, p.parent) : text(o, "null");
    text(o, ", \"start\": ");
    json_time(o, p.start);
    text(o, ", \"end\": ");
    optional_time(o, p.end);
    text(o, ", \"how\": " + how(p) + ", \"reaped\": ");
    optional_time(o, p.reaped);
    // These two keys are left out, not null, when the thread number is 0, so a reader must test
    // for their presence.
    if (p.thread > 0) {
        text(o, ", \"group\": ");
        integer(o, p.group);
        text(o, ", \"thread\": ");
        integer(o, p.thread);
    }
    o += '}';
}

// The enum's number is the index, so the names must stand in the order of its declaration. A value
// added there needs its name at the same place here, or the lookup gives a wrong name or reads
// past the table.
const char *cause_name(Cause c)
{
    const char *names[] = {"none", "clock", "child", "fault", "limit", "call"};
    return names[static_cast<int>(c)];
}

const char *outcome_name(Outcome o)
{
    const char *names[] = {"delivered", "discarded", "merged", "accepted", "ended-pending", "open", "failed", "unseen"};
    return names[static_cast<int>(o)];
}

const char *state_name(ChildState c)
{
    const char *names[] = {"stopped", "continued", "ended"};
    return names[static_cast<int>(c)];
}

// A key and its value: `, "key": `, then what `value` appends.
template <typename F>
void put(std::string &o, const char *key, F value)
{
    // The comma comes first, so the object must already hold a member. That is why event(),
    // interval() and the others write their first key by hand before calling put().
    text(o, ", \"");
    text(o, key);
    text(o, "\": ");
    value();
}

// The value goes out between quotes without escaping, which is enough for the fixed names of the
// tables in this file. Text from the traced program has to go through json_quote.
void name(std::string &o, const char *key, const char *value)
{
    put(o, key, [&] {
        o += '"';
        text(o, value);
        o += '"';
    });
}

// A send's number, what became of it, and why the kernel sent it.
void send_extra(std::string &o, const Event &e)
{
    put(o, "id", [&] { integer(o, e.id); });
    name(o, "outcome", outcome_name(e.outcome));
    // For a merged send, e.send is the number of the send it merged into, to be matched with that
    // one's "id".
    if (e.outcome == Outcome::merged)
        put(o, "into", [&] { integer(o, e.send); });
    if (e.cause != Cause::none)
        name(o, "cause", cause_name(e.cause));
    if (e.cause == Cause::child) {
        put(o, "child", [&] { integer(o, e.child); });
        name(o, "state", state_name(e.state));
    }
    if (e.cause == Cause::fault)
        put(o, "code", [&] { json_quote(o, e.code.str()); });
}

// What only some kinds carry.
void event_extra(std::string &o, const Event &e)
{
    using K = Event::Kind;
    if (e.kind == K::send) {
        put(o, "target", [&] { integer(o, e.target); });
        send_extra(o, e);
    }
    // The number links a delivery to the "id" of its send; 0 means no send is known, and the key
    // is left out.
    if ((e.kind == K::deliver || e.kind == K::ignore) && e.send != 0)
        put(o, "send", [&] { integer(o, e.send); });
    // This tests that a value is there, not what it is, so a value of 0 is still written.
    if ((e.kind == K::send || e.kind == K::deliver) && e.value)
        put(o, "value", [&] { integer(o, *e.value); });
    if (e.kind == K::report)
        name(o, "state", state_name(e.state));
    if (!e.error.empty())
        put(o, "error", [&] { json_quote(o, e.error.str()); });
    if (e.kind == K::deliver || e.kind == K::ignore)
        name(o, "effect", json_name(e.effect));
    if (e.kind == K::disposition) {
        name(o, "action", json_name(e.action));
        put(o, "flags", [&] { flags(o, e.flags); });
    }
    if (e.kind == K::disposition || e.kind == K::mask) {
        put(o, "mask", [&] { signals(o, e.mask); });
        name(o, "origin", json_name(e.origin));
    }
    // One field serves two keys: on an exec it holds the path, on other kinds the handler's name.
    if (!e.handler.empty())
        put(o, e.kind == K::exec ? "path" : "handler", [&] { json_quote(o, e.handler.str()); });
    if (e.kind == K::fork || e.kind == K::reap || e.kind == K::report)
        put(o, "child", [&] { integer(o, e.child); });
    if (e.kind == K::exit) {
        // A negative status means the process did not exit by itself, the same rule as in how(),
        // and is written as null.
        put(o, "status", [&] { e.status >= 0 ? integer(o, e.status) : text(o, "null"); });
        put(o, "core", [&] { text(o, e.core ? "true" : "false"); });
    }
}

void event(std::string &o, const Event &e)
{
    // The keys written here appear for every kind, with null where they do not apply;
    // event_extra() then adds those that depend on the kind.
    const bool with_sender = e.kind == Event::Kind::send || e.kind == Event::Kind::deliver ||
                             e.kind == Event::Kind::ignore;
    const bool with_result = e.kind == Event::Kind::send || e.kind == Event::Kind::fork || e.kind == Event::Kind::exec;
    text(o, "{\"t\": ");
    json_time(o, e.t);
    put(o, "pid", [&] { integer(o, e.pid); });
    name(o, "kind", json_name(e.kind));
    put(o, "signal", [&] { signal_or_null(o, e.signal); });
    put(o, "sender", [&] { with_sender ? sender(o, e.sender) : text(o, "null"); });
    put(o, "call", [&] { e.call.empty() ? text(o, "null") : json_quote(o, e.call.str()); });
    // Without a call there is no result to tell, and null keeps the field's number from being read
    // as one.
    put(o, "result", [&] { with_result && !e.call.empty() ? integer(o, e.result) : text(o, "null"); });
    event_extra(o, e);
    o += '}';
}

void alarm_extra(std::string &o, const Interval &i)
{
    const char *clocks[] = {"real", "virtual", "profiling", "timer"};
    name(o, "how", json_name(i.rang));
    put(o, "asked", [&] { json_time(o, i.asked); });
    name(o, "clock", clocks[static_cast<int>(i.clock)]);
    put(o, "period", [&] { json_time(o, i.period); });
    put(o, "rearmed", [&] { text(o, i.rearmed ? "true" : "false"); });
    if (i.clock == Clock::timer)
        put(o, "timer", [&] { integer(o, i.timer); });
    // Time left and the call that took it away make sense just for a clock ended before it rang.
    if (i.rang == AlarmEnd::replaced || i.rang == AlarmEnd::cancelled) {
        put(o, "left", [&] { json_time(o, i.left); });
        put(o, "until", [&] { json_quote(o, i.until.str()); });
    }
}

void interval(std::string &o, const Interval &i)
{
    using K = Interval::Kind;
    text(o, "{\"pid\": ");
    integer(o, i.pid);
    name(o, "kind", json_name(i.kind));
    // A wait or a zombie belongs to no signal, so null is forced whatever the field holds.
    put(o, "signal", [&] { signal_or_null(o, i.kind == K::wait || i.kind == K::zombie ? 0 : i.signal); });
    put(o, "call", [&] { i.call.empty() ? text(o, "null") : json_quote(o, i.call.str()); });
    put(o, "start", [&] { json_time(o, i.start); });
    put(o, "end", [&] { optional_time(o, i.end); });
    if (i.kind == K::wait) {
        name(o, "how", json_name(i.how));
        // A wait without a time limit has 0 here and gets no key, while alarm_extra() writes
        // "asked" even when it is 0.
        if (i.asked > 0)
            put(o, "asked", [&] { json_time(o, i.asked); });
        if (i.how == WaitEnd::interrupted) {
            put(o, "error", [&] { json_quote(o, i.error.str()); });
            put(o, "left", [&] { json_time(o, i.left); });
        }
    }
    if (i.kind == K::alarm)
        alarm_extra(o, i);
    if (i.kind == K::handler)
        put(o, "handler", [&] { json_quote(o, i.handler.str()); });
    if (i.kind == K::blocked)
        name(o, "origin", json_name(i.origin));
    o += '}';
}

void output(std::string &o, const Output &out)
{
    text(o, "{\"t\": ");
    json_time(o, out.t);
    put(o, "pid", [&] { integer(o, out.pid); });
    put(o, "fd", [&] { integer(o, out.fd); });
    put(o, "text", [&] { json_quote(o, out.text); });
    // The count cannot be had from "text", where a byte that is not UTF-8 has become a replacement
    // character.
    put(o, "bytes", [&] { integer(o, static_cast<long>(out.bytes)); });
    o += '}';
}

void input(std::string &o, const Input &i)
{
    text(o, "{\"t\": ");
    json_time(o, i.t);
    name(o, "kind", json_name(i.kind));
    // Text is given for typed input alone; a key such as Ctrl-C is told by its kind.
    put(o, "text", [&] { i.kind == Input::Kind::type ? json_quote(o, i.text) : text(o, "null"); });
    put(o, "signal", [&] { signal_or_null(o, i.signal); });
    put(o, "target", [&] { i.target != 0 ? integer(o, i.target) : text(o, "null"); });
    put(o, "done", [&] { text(o, i.missed ? "false" : "true"); });
    o += '}';
}

void question(std::string &o, const Question &q)
{
    text(o, "{\"t\": ");
    json_time(o, q.t);
    put(o, "text", [&] { json_quote(o, q.text); });
    o += '}';
}

// `,\n  "key": [` and each item on a line of its own, handed on as it grows.
template <typename T, typename F>
void array(Sink &out, const char *key, const std::vector<T> &items, F one)
{
    // This reference is used across the calls of piece(), so the sink must keep appending to the
    // same string.
    std::string &o = out.text();
    text(o, ",\n  \"");
    text(o, key);
    text(o, "\": [");
    for (size_t i = 0; i < items.size(); ++i) {
        text(o, i ? ",\n    " : "\n    ");
        one(o, items[i]);
        // Called after a whole item, so the text need not grow to the size of the model before
        // some of it is handed on.
        out.piece();
    }
    text(o, items.empty() ? "]" : "\n  ]");
}

}  // namespace

// As printf's %.6f, faster: the model holds millions of times.
void json_time(std::string &out, double t)
{
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317.
    char buf[400];   // room for any double, fixed
    // to_chars ignores the locale, so 1.5 gives 1.500000 even where printf would write a comma,
    // which JSON does not allow.
    out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 6).ptr - buf));
}

void json_quote(std::string &out, std::string_view s)
{
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        // As a signed char, a byte of 0x80 or more would be below 0x20 and be escaped as a control
        // character.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const size_t n = utf8_length(s, i); n > 0) {
            out.append(s.substr(i, n));
            // The loop adds the last 1 itself: after a sequence of 3 bytes, i moves on by 2 here
            // and by 1 there.
            i += n - 1;
        } else {
            out += "\\ufffd";
        }
    }
    out += '"';
}

std::string json_quote(std::string_view s)
{
    std::string out;
    json_quote(out, s);
    return out;
}

void write_json(const Model &m, Sink &out)
{
    std::string &o = out.text();
    text(o, "{\n  \"title\": ");
    json_quote(o, m.title);
    text(o, ",\n  \"command\": [");
    for (size_t i = 0; i < m.command.size(); ++i) {
        text(o, i ? ", " : "");
        json_quote(o, m.command[i]);
    }
    text(o, "],\n  \"end\": ");
    json_time(o, m.end);
    text(o, ",\n  \"cut\": ");
    text(o, m.cut ? "true" : "false");
    array(out, "processes", m.processes, process);
    array(out, "events", m.events, event);
    array(out, "intervals", m.intervals, interval);
    array(out, "output", m.output, output);
    array(out, "input", m.input, input);
    array(out, "questions", m.questions, question);
    text(out.text(), "\n}\n");
    // Hands on the tail, which no call of piece() follows.
    out.flush();
}

std::string write_json(const Model &m)
{
    // Declared before the sink, whose function appends to it by reference, so it outlives the
    // sink. It is complete once the call below returns, since that call ends with the flush.
    std::string whole;
    Sink out([&](std::string_view piece) { whole.append(piece); });
    write_json(m, out);
    return whole;
}

// As with the tables above, the index is the enum's number, and this holds for each json_name
// below: reordering an enum in the model without its table changes the names in the output
// silently.
const char *json_name(Event::Kind k)
{
    const char *names[] = {"send", "deliver", "ignore", "handler-enter", "handler-exit", "disposition",
                           "mask", "exec",    "fork",   "exit",          "reap",         "report",
                           "resume"};
    return names[static_cast<int>(k)];
}

const char *json_name(Interval::Kind k)
{
    const char *names[] = {"pending", "blocked", "handler", "wait", "alarm", "zombie", "stopped"};
    return names[static_cast<int>(k)];
}

const char *json_name(Effect e)
{
    const char *names[] = {"handler", "ignored", "terminate", "core", "stop", "resume", "accepted"};
    return names[static_cast<int>(e)];
}

// "interrupted" is the ending for which interval() adds the error and the time left.
const char *json_name(WaitEnd e)
{
    const char *names[] = {"returned", "interrupted", "restarted", "death", "open"};
    return names[static_cast<int>(e)];
}

// "replaced" and "cancelled" are the endings for which alarm_extra() adds "left" and "until".
const char *json_name(AlarmEnd e)
{
    const char *names[] = {"rang", "replaced", "cancelled", "death", "open"};
    return names[static_cast<int>(e)];
}

const char *json_name(Action a)
{
    const char *names[] = {"SIG_DFL", "SIG_IGN", "handler"};
    return names[static_cast<int>(a)];
}

const char *json_name(Origin o)
{
    const char *names[] = {"call", "exec", "fork", "delivery", "thread"};
    return names[static_cast<int>(o)];
}

// "type" is the kind whose text input() writes.
const char *json_name(Input::Kind k)
{
    const char *names[] = {"ctrl-c", "ctrl-backslash", "ctrl-z", "type", "kill", "ctrl-d"};
    return names[static_cast<int>(k)];
}

}  // namespace timeline
