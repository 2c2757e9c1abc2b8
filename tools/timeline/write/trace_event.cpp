// The model in Chrome's Trace Event format, for the trace viewers engineers
// already use (chrome://tracing, Perfetto): a process is a pid; its
// intervals are complete ("X") slices on threads of their own, one track a
// kind, and more where slices of one kind overlap, so that no two slices on
// a thread ever overlap; its events and what it printed are instants ("i").
// Times in microseconds from the traced program's start.
#include "writers.h"

#include "../trace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace timeline {

namespace {

long long micro(double t) { return std::llround(t * 1e6); }

std::string head(const char *ph, const std::string &name, pid_t pid, int tid)
{
    return "{\"ph\": \"" + std::string(ph) + "\", \"name\": " + json_quote(name) + ", \"pid\": " +
           std::to_string(pid) + ", \"tid\": " + std::to_string(tid);
}

std::string slice_name(const Interval &i)
{
    std::string name = json_name(i.kind);
    if (i.signal != 0 && i.kind != Interval::Kind::wait && i.kind != Interval::Kind::zombie)
        name += " " + signal_name(i.signal);
    if (!i.call.empty() && i.kind == Interval::Kind::wait)
        name += " " + i.call.str();
    return name;
}

std::string event_name(const Event &e)
{
    std::string name = json_name(e.kind);
    if (e.signal != 0)
        name += " " + signal_name(e.signal);
    if (e.kind == Event::Kind::deliver)
        name += std::string(": ") + json_name(e.effect);
    return name;
}

// Tracks of one process: tid 1 holds the instants; each kind of interval
// gets the tids it needs, each new one only when every track of that kind
// is busy at the slice's start.
class Tracks {
public:
    int place(const Interval &i, double end)
    {
        auto &lanes = busy_[{i.pid, i.kind}];
        size_t lane = 0;
        while (lane < lanes.size() && lanes[lane] > i.start)
            ++lane;
        if (lane == lanes.size())
            lanes.push_back(end);
        lanes[lane] = end;
        const auto key = std::make_tuple(i.pid, i.kind, lane);
        if (tid_.count(key) == 0) {
            const int tid = static_cast<int>(tid_.size()) + 2;
            tid_[key] = tid;
            names_.push_back(head("M", "thread_name", i.pid, tid) + ", \"args\": {\"name\": " +
                             json_quote(std::string(json_name(i.kind)) + (lane ? " " + std::to_string(lane + 1) : "")) +
                             "}}");
            names_.push_back(head("M", "thread_sort_index", i.pid, tid) + ", \"args\": {\"sort_index\": " +
                             std::to_string(static_cast<int>(i.kind) * 100 + static_cast<int>(lane) + 2) + "}}");
        }
        return tid_[key];
    }
    const std::vector<std::string> &names() const { return names_; }

private:
    std::map<std::pair<pid_t, Interval::Kind>, std::vector<double>> busy_;
    std::map<std::tuple<pid_t, Interval::Kind, size_t>, int> tid_;
    std::vector<std::string> names_;
};

std::string time_args(long long ts, const std::string &args)
{
    return ", \"ts\": " + std::to_string(ts) + (args.empty() ? "" : ", \"args\": {" + args + "}") + "}";
}

// Each interval's track, in the model's order (by start): every track is
// named before the first slice is written.
std::vector<int> place_all(const Model &m, Tracks &tracks)
{
    std::vector<int> tids;
    tids.reserve(m.intervals.size());
    for (const auto &i : m.intervals)
        tids.push_back(tracks.place(i, std::max(i.start, i.end.value_or(m.end))));   // open: to the run's end
    return tids;
}

std::string slice(const Model &m, const Interval &i, int tid)
{
    const double end = std::max(i.start, i.end.value_or(m.end));
    return head("X", slice_name(i), i.pid, tid) + ", \"cat\": \"" + json_name(i.kind) +
           "\", \"dur\": " + std::to_string(micro(end) - micro(i.start)) +
           time_args(micro(i.start), std::string("\"open\": ") + (i.end ? "false" : "true"));
}

std::string instant(const std::string &name, pid_t pid, const char *cat, double t, const std::string &args)
{
    return head("i", name, pid, 1) + ", \"cat\": \"" + cat + "\", \"s\": \"t\"" + time_args(micro(t), args);
}

// Each item on a line of its own, handed on as the text grows.
class Items {
public:
    explicit Items(Sink &out) : out_(out) {}
    void add(const std::string &item)
    {
        out_.text() += (first_ ? "\n  " : ",\n  ") + item;
        first_ = false;
        out_.piece();
    }

private:
    Sink &out_;
    bool first_ = true;
};

void instants(const Model &m, Items &items)
{
    for (const auto &e : m.events)
        items.add(instant(event_name(e), e.pid, "event", e.t, e.call.empty() ? "" : "\"call\": " + json_quote(e.call.str())));
    for (const auto &i : m.input)
        if (i.target != 0)
            items.add(instant(std::string(json_name(i.kind)) + (i.signal ? " " + signal_name(i.signal) : ""), i.target,
                              "input", i.t, i.kind == Input::Kind::type ? "\"text\": " + json_quote(i.text) : ""));
    for (const auto &o : m.output)
        items.add(instant(o.fd == 2 ? "stderr" : "stdout", o.pid, "output", o.t, "\"text\": " + json_quote(o.text)));
}

}  // namespace

void write_trace_event(const Model &m, Sink &out)
{
    Tracks tracks;
    const std::vector<int> tids = place_all(m, tracks);
    out.text() += "{\"displayTimeUnit\": \"ms\", \"otherData\": {\"title\": " + json_quote(m.title) +
                  "},\n\"traceEvents\": [";
    Items items(out);
    for (const auto &p : m.processes) {
        items.add(head("M", "process_name", p.pid, 1) + ", \"args\": {\"name\": " + json_quote(p.name) + "}}");
        items.add(head("M", "thread_name", p.pid, 1) + ", \"args\": {\"name\": \"events\"}}");
    }
    for (const std::string &name : tracks.names())
        items.add(name);
    for (size_t k = 0; k < m.intervals.size(); ++k)
        items.add(slice(m, m.intervals[k], tids[k]));
    instants(m, items);
    out.text() += "\n]}\n";
    out.flush();
}

std::string write_trace_event(const Model &m)
{
    std::string whole;
    Sink out([&](std::string_view piece) { whole.append(piece); });
    write_trace_event(m, out);
    return whole;
}

}  // namespace timeline
