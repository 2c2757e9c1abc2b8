// The model as JSON: times in seconds from the traced program's start, to
// the microsecond; enums by name; signals by name ("SIGUSR1"); a sender as
// a pid, or "terminal", "kernel", "sinais-timeline"; null for what is open.
#include "writers.h"

#include "../trace.h"

#include <cstdio>

namespace timeline {

namespace {

std::string number(double t)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.6f", t);
    return buf;
}

// One UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_length(const std::string &s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    return n;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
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
            out += s.substr(i, n);
            i += n - 1;
        } else {
            out += "\\ufffd";
        }
    }
    return out + "\"";
}

std::string signal_or_null(int sig) { return sig == 0 ? "null" : quote(signal_name(sig)); }

std::string optional_time(const std::optional<double> &t) { return t ? number(*t) : "null"; }

std::string signals(const std::vector<int> &set)
{
    std::string out = "[";
    for (size_t i = 0; i < set.size(); ++i)
        out += (i ? ", " : "") + quote(signal_name(set[i]));
    return out + "]";
}

std::string flags(unsigned f)
{
    const std::pair<Flag, const char *> rows[] = {
        {restart, "SA_RESTART"}, {resethand, "SA_RESETHAND"}, {nodefer, "SA_NODEFER"}, {siginfo, "SA_SIGINFO"}};
    std::string out = "[";
    for (const auto &[bit, name] : rows)
        if ((f & bit) != 0)
            out += (out.size() > 1 ? ", " : "") + quote(name);
    return out + "]";
}

std::string sender(const Sender &s)
{
    switch (s.kind) {
    case Sender::Kind::process: return std::to_string(s.pid);
    case Sender::Kind::terminal: return "\"terminal\"";
    case Sender::Kind::kernel: return "\"kernel\"";
    case Sender::Kind::tool: return "\"sinais-timeline\"";
    }
    return "null";
}

std::string how(const Process &p)
{
    if (!p.how)
        return "null";
    if (p.how->signal != 0)
        return quote("killed by " + signal_name(p.how->signal) + (p.how->core ? " (core dumped)" : ""));
    if (p.how->status < 0)
        return quote("killed by a signal");
    return quote("exit " + std::to_string(p.how->status));
}

std::string process(const Process &p)
{
    std::string out = "{\"pid\": " + std::to_string(p.pid) + ", \"name\": " + quote(p.name) + ", \"program\": " +
                      quote(p.program) + ", \"parent\": " + (p.parent != 0 ? std::to_string(p.parent) : "null") +
                      ", \"start\": " + number(p.start) + ", \"end\": " + optional_time(p.end) + ", \"how\": " +
                      how(p) + ", \"reaped\": " + optional_time(p.reaped);
    if (p.thread > 0)
        out += ", \"group\": " + std::to_string(p.group) + ", \"thread\": " + std::to_string(p.thread);
    return out + "}";
}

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

// A send's number, what became of it, and why the kernel sent it.
std::string send_extra(const Event &e)
{
    std::string out = ", \"id\": " + std::to_string(e.id) + ", \"outcome\": \"" + outcome_name(e.outcome) + "\"";
    if (e.outcome == Outcome::merged)
        out += ", \"into\": " + std::to_string(e.send);
    if (e.cause != Cause::none)
        out += std::string(", \"cause\": \"") + cause_name(e.cause) + "\"";
    if (e.cause == Cause::child)
        out += ", \"child\": " + std::to_string(e.child) + ", \"state\": \"" + state_name(e.state) + "\"";
    if (e.cause == Cause::fault)
        out += ", \"code\": " + quote(e.code);
    return out;
}

// What only some kinds carry.
std::string event_extra(const Event &e)
{
    using K = Event::Kind;
    std::string out;
    if (e.kind == K::send)
        out += ", \"target\": " + std::to_string(e.target) + send_extra(e);
    if ((e.kind == K::deliver || e.kind == K::ignore) && e.send != 0)
        out += ", \"send\": " + std::to_string(e.send);
    if ((e.kind == K::send || e.kind == K::deliver) && e.value)
        out += ", \"value\": " + std::to_string(*e.value);
    if (e.kind == K::report)
        out += std::string(", \"state\": \"") + state_name(e.state) + "\"";
    if (!e.error.empty())
        out += ", \"error\": " + quote(e.error);
    if (e.kind == K::deliver || e.kind == K::ignore)
        out += std::string(", \"effect\": \"") + json_name(e.effect) + "\"";
    if (e.kind == K::disposition)
        out += std::string(", \"action\": \"") + json_name(e.action) + "\", \"flags\": " + flags(e.flags) +
               ", \"mask\": " + signals(e.mask) + ", \"origin\": \"" + json_name(e.origin) + "\"";
    if (e.kind == K::mask)
        out += ", \"mask\": " + signals(e.mask) + ", \"origin\": \"" + json_name(e.origin) + "\"";
    if (!e.handler.empty())
        out += std::string(", \"") + (e.kind == K::exec ? "path" : "handler") + "\": " + quote(e.handler);
    if (e.kind == K::fork || e.kind == K::reap || e.kind == K::report)
        out += ", \"child\": " + std::to_string(e.child);
    if (e.kind == K::exit)
        out += ", \"status\": " + (e.status >= 0 ? std::to_string(e.status) : std::string("null")) +
               ", \"core\": " + (e.core ? "true" : "false");
    return out;
}

std::string event(const Event &e)
{
    const bool with_sender = e.kind == Event::Kind::send || e.kind == Event::Kind::deliver ||
                             e.kind == Event::Kind::ignore;
    const bool with_result = e.kind == Event::Kind::send || e.kind == Event::Kind::fork || e.kind == Event::Kind::exec;
    return "{\"t\": " + number(e.t) + ", \"pid\": " + std::to_string(e.pid) + ", \"kind\": \"" + json_name(e.kind) +
           "\", \"signal\": " + signal_or_null(e.signal) + ", \"sender\": " + (with_sender ? sender(e.sender) : "null") +
           ", \"call\": " + (e.call.empty() ? "null" : quote(e.call)) +
           ", \"result\": " + (with_result && !e.call.empty() ? std::to_string(e.result) : "null") + event_extra(e) + "}";
}

std::string interval(const Interval &i)
{
    using K = Interval::Kind;
    std::string out = "{\"pid\": " + std::to_string(i.pid) + ", \"kind\": \"" + json_name(i.kind) +
                      "\", \"signal\": " + signal_or_null(i.kind == K::wait || i.kind == K::zombie ? 0 : i.signal) +
                      ", \"call\": " + (i.call.empty() ? "null" : quote(i.call)) + ", \"start\": " + number(i.start) +
                      ", \"end\": " + optional_time(i.end);
    if (i.kind == K::wait) {
        out += std::string(", \"how\": \"") + json_name(i.how) + "\"";
        if (i.asked > 0)
            out += ", \"asked\": " + number(i.asked);
        if (i.how == WaitEnd::interrupted)
            out += ", \"error\": " + quote(i.error) + ", \"left\": " + number(i.left);
    }
    if (i.kind == K::alarm) {
        const char *clocks[] = {"real", "virtual", "profiling", "timer"};
        out += std::string(", \"how\": \"") + json_name(i.rang) + "\", \"asked\": " + number(i.asked) +
               ", \"clock\": \"" + clocks[static_cast<int>(i.clock)] + "\", \"period\": " + number(i.period) +
               ", \"rearmed\": " + (i.rearmed ? "true" : "false");
        if (i.clock == Clock::timer)
            out += ", \"timer\": " + std::to_string(i.timer);
        if (i.rang == AlarmEnd::replaced || i.rang == AlarmEnd::cancelled)
            out += ", \"left\": " + number(i.left) + ", \"until\": " + quote(i.until);
    }
    if (i.kind == K::handler)
        out += ", \"handler\": " + quote(i.handler);
    if (i.kind == K::blocked)
        out += std::string(", \"origin\": \"") + json_name(i.origin) + "\"";
    return out + "}";
}

std::string input(const Input &i)
{
    return "{\"t\": " + number(i.t) + ", \"kind\": \"" + json_name(i.kind) + "\", \"text\": " +
           (i.kind == Input::Kind::type ? quote(i.text) : "null") + ", \"signal\": " + signal_or_null(i.signal) +
           ", \"target\": " + (i.target != 0 ? std::to_string(i.target) : "null") +
           ", \"done\": " + (i.missed ? "false" : "true") + "}";
}

template <typename T, typename F>
std::string array(const std::vector<T> &items, F one)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += std::string(i ? ",\n    " : "\n    ") + one(items[i]);
    return out + (items.empty() ? "]" : "\n  ]");
}

}  // namespace

std::string write_json(const Model &m)
{
    std::string command = "[";
    for (size_t i = 0; i < m.command.size(); ++i)
        command += (i ? ", " : "") + quote(m.command[i]);
    command += "]";
    std::string out = "{\n  \"title\": " + quote(m.title) + ",\n  \"command\": " + command +
                      ",\n  \"end\": " + number(m.end) + ",\n  \"cut\": " + (m.cut ? "true" : "false");
    out += ",\n  \"processes\": " + array(m.processes, process);
    out += ",\n  \"events\": " + array(m.events, event);
    out += ",\n  \"intervals\": " + array(m.intervals, interval);
    out += ",\n  \"output\": " + array(m.output, [](const Output &o) {
        return "{\"t\": " + number(o.t) + ", \"pid\": " + std::to_string(o.pid) + ", \"fd\": " + std::to_string(o.fd) +
               ", \"text\": " + quote(o.text) + ", \"bytes\": " + std::to_string(o.bytes) + "}";
    });
    out += ",\n  \"input\": " + array(m.input, input);
    out += ",\n  \"questions\": " + array(m.questions, [](const Question &q) {
        return "{\"t\": " + number(q.t) + ", \"text\": " + quote(q.text) + "}";
    });
    return out + "\n}\n";
}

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

const char *json_name(WaitEnd e)
{
    const char *names[] = {"returned", "interrupted", "restarted", "death", "open"};
    return names[static_cast<int>(e)];
}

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

const char *json_name(Input::Kind k)
{
    const char *names[] = {"ctrl-c", "ctrl-backslash", "ctrl-z", "type", "kill", "ctrl-d"};
    return names[static_cast<int>(k)];
}

std::string json_quote(const std::string &s) { return quote(s); }

}  // namespace timeline
