// The model as the step-through page holds it: compact JSON of only the
// fields the page reads, under the names --json gives them, and a run of
// the same event repeated, each within 10 ms of the one before it (a loop
// of kills, a handler run ten thousand times), kept once, as the picture
// and the lists draw it: from its first time ("t", for an interval
// "start") to its last ("to"; "end"), with its count ("n"). What a
// program printed is kept whole: the page's terminal shows all of it.
#include "page_json.h"

#include "writers.h"

#include "../signals.h"
#include "../stable_sort.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace timeline {

namespace {

constexpr double kRepeat = 0.01;   // the picture's own: a label again within 10 ms is one label
constexpr int kFolded = 3;         // as the page says it: "×3" and more; two stay two

// Seconds to the microsecond, without the zeros that say nothing: 1.5, 0.000125.
void time(std::string &o, double t)
{
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%.6f", t);
    while (n > 1 && buf[n - 1] == '0')
        --n;
    if (n > 1 && buf[n - 1] == '.')
        --n;
    o.append(buf, static_cast<size_t>(n));
}

void key(std::string &o, const char *k)
{
    o += ",\"";
    o += k;
    o += "\":";
}

void quoted(std::string &o, const char *k, std::string_view value)
{
    key(o, k);
    json_quote(o, value);
}

void number(std::string &o, const char *k, long value)
{
    key(o, k);
    o += std::to_string(value);
}

void signal(std::string &o, const char *k, int sig)
{
    if (sig != 0)
        quoted(o, k, signal_name(sig));
}

void sender(std::string &o, const Sender &s)
{
    const char *names[] = {nullptr, "terminal", "kernel", "sinais-timeline"};
    if (s.kind == Sender::Kind::process)
        number(o, "sender", s.pid);
    else
        quoted(o, "sender", names[static_cast<int>(s.kind)]);
}

void send_body(std::string &o, const Event &e)
{
    sender(o, e.sender);
    number(o, "target", e.target);
    if (!e.call.empty())
        quoted(o, "call", e.call.str());
    if (!e.error.empty())
        quoted(o, "error", e.error.str());
    if (e.value)
        number(o, "value", *e.value);
    if (e.outcome == Outcome::merged)
        quoted(o, "outcome", "merged");
}

void disposition_body(std::string &o, const Event &e)
{
    quoted(o, "action", json_name(e.action));
    if (!e.handler.empty())
        quoted(o, "handler", e.handler.str());
    key(o, "flags");
    o += '[';
    const char *sep = "";
    for (const Flag f : {restart, resethand, nodefer, siginfo})
        if ((e.flags & f) != 0) {
            o += sep;
            json_quote(o, f == restart ? "SA_RESTART" : f == resethand ? "SA_RESETHAND" : f == nodefer ? "SA_NODEFER" : "SA_SIGINFO");
            sep = ",";
        }
    o += ']';
}

// An event less its time: what must be the same for two to be one.
std::string event_body(const Event &e)
{
    using K = Event::Kind;
    std::string o;
    number(o, "pid", e.pid);
    quoted(o, "kind", json_name(e.kind));
    signal(o, "signal", e.signal);
    if (e.kind == K::send)
        send_body(o, e);
    if (e.kind == K::deliver) {
        quoted(o, "effect", json_name(e.effect));
        if (e.value)
            number(o, "value", *e.value);
    }
    if (e.kind == K::handler_enter && !e.handler.empty())
        quoted(o, "handler", e.handler.str());
    if (e.kind == K::disposition)
        disposition_body(o, e);
    if (e.kind == K::mask) {
        key(o, "mask");
        o += '[';
        for (int sig : e.mask) {
            o += o.back() == '[' ? "" : ",";
            json_quote(o, signal_name(sig));
        }
        o += ']';
    }
    if (e.kind == K::exec) {
        quoted(o, "path", e.handler.str());
        quoted(o, "call", e.call.str());
    }
    if (e.kind == K::fork || e.kind == K::reap || e.kind == K::report)
        number(o, "child", e.child);
    if (e.kind == K::report)
        quoted(o, "state", e.state == ChildState::stopped ? "stopped" : e.state == ChildState::continued ? "continued" : "ended");
    if (e.kind == K::exit) {
        if (e.status >= 0)
            number(o, "status", e.status);
        key(o, "core");
        o += e.core ? "true" : "false";
    }
    return o;
}

std::string interval_body(const Interval &i)
{
    using K = Interval::Kind;
    std::string o;
    number(o, "pid", i.pid);
    quoted(o, "kind", json_name(i.kind));
    if (i.kind != K::wait && i.kind != K::zombie)
        signal(o, "signal", i.signal);
    if (i.kind == K::wait) {
        quoted(o, "call", i.call.str());
        quoted(o, "how", json_name(i.how));
        if (i.how == WaitEnd::interrupted)
            quoted(o, "error", i.error.str());
    }
    if (i.kind == K::handler)
        quoted(o, "handler", i.handler.str());
    if (i.kind == K::alarm) {
        quoted(o, "how", json_name(i.rang));
        key(o, "asked");
        time(o, i.asked);
        key(o, "left");
        time(o, i.left);
    }
    return o;
}

// A list's items, each a body and its times; a run of one body, each
// within kRepeat of the one before, counted into one.
class Folder {
public:
    explicit Folder(bool spans) : spans_(spans) {}
    void add(double t, std::optional<double> end, std::string body);
    // Each as JSON, by time: {"t":..} or, with spans, {"start":..,"end":..}.
    std::vector<std::string> items() const;

private:
    struct Run {
        double t, to;
        std::optional<double> end;   // the latest end of its members; none while one is open
        std::string body;
        long n;
        std::vector<std::pair<double, std::optional<double>>> first;   // its members while too few to fold
    };
    std::string item(double t, std::optional<double> end, const Run &r, bool folded) const;
    bool spans_;
    std::vector<Run> runs_;
    std::map<std::string, size_t> open_;
};

void Folder::add(double t, std::optional<double> end, std::string body)
{
    const auto open = open_.find(body);
    if (open != open_.end() && t - runs_[open->second].to < kRepeat) {
        Run &r = runs_[open->second];
        r.to = t;
        r.end = r.end && end ? std::optional<double>(std::max(*r.end, *end)) : std::nullopt;
        if (++r.n < kFolded)
            r.first.push_back({t, end});
        return;
    }
    open_[body] = runs_.size();
    runs_.push_back({t, t, end, std::move(body), 1, {{t, end}}});
}

std::string Folder::item(double t, std::optional<double> end, const Run &r, bool folded) const
{
    std::string o = spans_ ? "{\"start\":" : "{\"t\":";
    time(o, t);
    if (spans_) {
        key(o, "end");
        if (end)
            time(o, *end);
        else
            o += "null";
    }
    if (folded) {
        key(o, "to");
        time(o, r.to);
        number(o, "n", r.n);
    }
    return o + r.body + "}";
}

std::vector<std::string> Folder::items() const
{
    std::vector<std::pair<double, std::string>> out;
    for (const Run &r : runs_) {
        if (r.n >= kFolded) {
            out.push_back({r.t, item(r.t, r.end, r, true)});
            continue;
        }
        for (const auto &[t, end] : r.first)
            out.push_back({t, item(t, end, r, false)});
    }
    timeline::stable_sort(out, [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (auto &[t, text] : out)
        texts.push_back(std::move(text));
    return texts;
}

void list(std::string &o, const char *name, const std::vector<std::string> &items)
{
    key(o, name);
    o += '[';
    for (size_t k = 0; k < items.size(); ++k)
        o += (k ? "," : "") + items[k];
    o += ']';
}

std::string process(const Process &p)
{
    std::string o = "{\"pid\":" + std::to_string(p.pid);
    quoted(o, "name", p.name);
    key(o, "parent");
    o += p.parent != 0 ? std::to_string(p.parent) : "null";
    if (p.group != 0)
        number(o, "group", p.group);
    key(o, "start");
    time(o, p.start);
    key(o, "end");
    p.end ? time(o, *p.end) : (void)(o += "null");
    key(o, "reaped");
    p.reaped ? time(o, *p.reaped) : (void)(o += "null");
    return o + "}";
}

std::vector<std::string> plain(const Model &m)
{
    std::vector<std::string> out;
    for (const Output &p : m.output) {
        std::string o = "{\"t\":";
        time(o, p.t);
        number(o, "pid", p.pid);
        number(o, "fd", p.fd);
        quoted(o, "text", p.text);
        out.push_back(o + "}");
    }
    return out;
}

std::vector<std::string> typed(const Model &m)
{
    std::vector<std::string> out;
    for (const Input &i : m.input) {
        std::string o = "{\"t\":";
        time(o, i.t);
        quoted(o, "kind", json_name(i.kind));
        if (i.kind == Input::Kind::type)
            quoted(o, "text", i.text);
        signal(o, "signal", i.signal);
        number(o, "target", i.target);
        out.push_back(o + "}");
    }
    return out;
}

std::vector<std::string> asked(const Model &m)
{
    std::vector<std::string> out;
    for (const Question &q : m.questions) {
        std::string o = "{\"t\":";
        time(o, q.t);
        quoted(o, "text", q.text);
        out.push_back(o + "}");
    }
    return out;
}

}  // namespace

std::string write_page_json(const Model &m)
{
    Folder events(false), intervals(true);
    for (const Event &e : m.events)
        events.add(e.t, std::nullopt, event_body(e));
    for (const Interval &i : m.intervals)
        intervals.add(i.start, i.end, interval_body(i));
    std::vector<std::string> processes;
    for (const Process &p : m.processes)
        processes.push_back(process(p));
    std::string o = "{\"end\":";
    time(o, m.end);
    list(o, "processes", processes);
    list(o, "events", events.items());
    list(o, "intervals", intervals.items());
    list(o, "output", plain(m));
    list(o, "input", typed(m));
    list(o, "questions", asked(m));
    return o + "}";
}

}  // namespace timeline
