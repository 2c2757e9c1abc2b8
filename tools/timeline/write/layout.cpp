// The layout in stages: the rows each lane needs, the arrows between rows,
// the labelled marks (and which of them crowd into an inset), then the rows
// placed top to bottom with their labels, the axis, the insets, the texts
// printed and the legend.
#include "layout.h"
#include "../stable_sort.h"
#include "repeats.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <map>
#include <set>

namespace timeline {

namespace {

constexpr double kLeft = 10, kPlot = 165, kRight = 885, kFont = 12, kLine = 15;
constexpr double kClose = 10;   // pixels: marks nearer than this cannot be told apart
constexpr double kGap = 6;      // pixels between two labels on a line
constexpr double kApart = 12;   // pixels between two arrows at one moment: more than a head's width

enum class RowKind { terminal, tool, header, output, waits, sends, signal, alarm };

struct Row {
    RowKind kind;
    pid_t pid = 0;
    int signal = 0;
    double top = 0, body = 0;   // its place, once laid out: the body's top and height
};

struct Arrow {
    double t;
    size_t from, to;   // rows
    Mark mark;
    double x = 0;      // at its time, or within 10 ms of it beside an arrow it would hide
    const Event *send = nullptr;
};

// A mark's words, in its row, beside it.
struct Item {
    double t;        // as measured: the order in an inset
    double at;       // rounded: the place
    size_t row;
    Mark mark;
    Atom text;       // a storm's labels are one text many times over
    int cluster = -1;
    bool listed = false;   // told only in the list of a crowd it falls in: its words are drawn elsewhere
    // The same label again, each within 10 ms of the one before it, counted
    // into this one as it came: how many more, and the last one's time.
    size_t more = 0;
    double last = 0;
};

// A bar on a row: its words inside when they fit, else beside its start.
struct Bar {
    size_t row;
    double from, to;   // seconds
    double dy, h;      // within the row's body
    Mark mark;
    std::string text;
    bool inherited = false;
    bool inside = false;
    double label_t = 0;   // where its words are told when beside it
};

struct Cluster {
    double from, to;   // rounded times
    std::string letter;
};

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fill_in(std::string s, const std::vector<std::string> &args)
{
    for (size_t i = args.size(); i-- > 0;) {
        const std::string key = "%" + std::to_string(i + 1);
        for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + args[i].size())) {
            s.replace(at, key.size(), args[i]);
        }
    }
    return s;
}

// The call a student wrote, for the kernel's name of it.
std::string call_word(const std::string &call)
{
    static const std::map<std::string, std::string> words = {
        {"nanosleep", "sleep"},      {"clock_nanosleep", "sleep"}, {"rt_sigsuspend", "sigsuspend"},
        {"rt_sigtimedwait", "sigwait"}, {"wait4", "wait"},
        {"rt_sigprocmask", "sigprocmask"}, {"rt_sigreturn", "sigreturn"}, {"rt_sigaction", "sigaction"},
        {"clone", "fork"},           {"clone3", "fork"}, {"rt_sigqueueinfo", "sigqueue"},
        {"rt_tgsigqueueinfo", "sigqueue"}, {"waitid", "waitid"}, {"tgkill", "pthread_kill"}};
    const auto w = words.find(call);
    return w == words.end() ? call : w->second;
}

// "1.50" as "1.5", "2.00" as "2".
std::string trimmed(std::string s)
{
    const size_t sep = s.find_first_of(".,");
    if (sep == std::string::npos)
        return s;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.' || s.back() == ',')
        s.pop_back();
    return s;
}

// A, B ... Z, then AA, AB ...
std::string letter(size_t n)
{
    const std::string one(1, static_cast<char>('A' + n % 26));
    return n < 26 ? one : letter(n / 26 - 1) + one;
}

class Layout {
public:
    Layout(const Model &m, const Words &w) : m_(m), w_(w), lang_(w.lang()) {}
    Drawing run();

private:
    const Model &m_;
    const Words &w_;
    Lang lang_;
    Drawing d_;
    std::vector<Row> rows_;
    std::vector<Arrow> arrows_;
    std::set<const Event *> hidden_sends_;   // an arrow with no room within 10 ms of its time
    std::vector<Item> items_;
    struct OpenLabel {
        size_t last = 0;     // its latest item
        size_t in_row = 0;   // how many in a row that one ends
    };
    std::map<std::tuple<size_t, Mark, uint32_t, bool>, OpenLabel> open_labels_;
    std::vector<Bar> bars_;
    std::vector<Cluster> clusters_;
    std::set<Mark> used_;
    std::vector<std::vector<std::pair<double, double>>> lines_;   // the label lines being filled
    double y_ = 0;
    // What the stages look things up by, made once: linear in the model.
    std::map<std::pair<pid_t, int>, std::vector<const Interval *>> handlers_;   // by start
    std::map<std::pair<pid_t, double>, std::vector<const Interval *>> blocked_until_;
    std::map<std::pair<pid_t, int>, std::vector<const Interval *>> blocked_;
    std::map<std::pair<pid_t, double>, std::string> mask_calls_;   // the call that set a lane's mask at t
    std::map<pid_t, std::vector<const Event *>> dispositions_, suspends_;
    std::map<pid_t, const Process *> processes_;
    std::map<long, const Event *> sends_;
    std::set<std::pair<size_t, double>> sent_;   // a send's label: one a call, though it reaches a group
    std::map<std::tuple<double, double, Mark>, size_t> last_box_;   // a row's strip, to widen
    std::set<std::tuple<long, long, Mark>> ticks_, glyphs_;         // a tick, a glyph drawn once a place
    std::map<pid_t, std::string> lanes_;
    std::map<std::tuple<RowKind, pid_t, int>, size_t> row_index_;
    std::string example_ = "SIGUSR1";
    struct Told {   // a write that tells a run of the same: how many, the run's last write like it, its time
        size_t count, last;
        double to;
    };
    std::map<size_t, Told> told_;
    std::vector<bool> folded_;          // writes told by an earlier one   // the legend's example: a signal of the picture's

    double x(double t) const { return d_.left + round10(t) * d_.scale; }
    double end_of(const Interval &i) const { return i.end.value_or(m_.end); }
    std::string lane(pid_t pid) const;
    std::string sig(int s) const { return w_.signals({s}); }
    std::string say(Term t, const std::vector<std::string> &args = {}) const { return fill_in(term(t, lang_), args); }
    std::optional<size_t> row(RowKind k, pid_t pid = 0, int signal = 0) const;

    void index();
    void plan_rows();
    void fold();
    void plan_arrows();
    std::optional<size_t> arrow_source(const Event &e) const;
    void item(double t, size_t row, Mark mark, const std::string &text, bool listed = false);
    void unblock_items(const Event &mask);
    void plan_items();
    void event_items(const Event &e);
    void send_item(const Event &e);
    void send_marks(const Event &e);
    void hidden_item(const Event &e);
    std::string handler_at(const Event &e) const;
    const Interval *handler_from(pid_t pid, int signal, double t) const;
    bool started_by_tool(const Event &exec) const;
    std::string unseen_sender(const Event &delivery) const;
    const Event *send_of(long id) const;
    void bar(Bar b, double label_t);
    void bar_labels();
    void disposition_bars();
    std::string disposition_words(const Event &e) const;
    void interval_items(const Interval &i);
    void clock_items(const Interval &i, size_t row);
    bool blocked_at(pid_t pid, int signal, double t) const;
    bool guard(const Interval &blocked) const;
    void input_items();
    void find_clusters();

    bool crossed(double x0, double x1, size_t row, bool inside) const;
    std::vector<double> own_lines(const Row &r) const;
    struct Spot {
        double x;
        size_t line;
    };
    std::vector<double> starts(double mark, double w, size_t row) const;
    std::optional<double> beside(double mark, double w, size_t row) const;
    Spot place(double mark, const std::string &text, size_t row, const std::vector<double> &ticks);
    double labels(size_t row, double first_baseline, std::vector<std::pair<double, std::string>> extra = {});
    std::string handler_running(const Interval &blocked) const;
    std::string suspend_mask(const Interval &wait) const;
    void text(double x0, double baseline, const std::string &s, Drawing::Tone tone = Drawing::Tone::plain,
              bool bold = false, double size = kFont);
    void box(double x0, double y0, double w, double h, Mark mark);
    void stroke(double x1, double y1, double x2, double y2, Mark mark);
    void glyph(double cx, double y0, Mark mark, const std::string &letter = "");

    void title();
    void draw_rows();
    void draw_bars(size_t r);
    void draw_header(size_t r);
    void draw_source(size_t r);
    void draw_output(size_t r);
    void output_runs();
    void draw_plain_row(size_t r, Term name, double body);
    void draw_signal(size_t r);
    void draw_strips(size_t r);
    void draw_alarm(size_t r);
    bool only_alarms(pid_t pid) const;
    void swatch(Mark mark, double x0, double y0);
    void draw_arrows();
    void axis();
    void insets();
    void printed();
    std::vector<std::string> pieces(const std::string &text) const;
    void legend(const std::set<Mark> &drawn);
    void paragraph(const std::string &s, double indent, Drawing::Tone tone = Drawing::Tone::plain, bool bold = false);
};

std::string Layout::lane(pid_t pid) const
{
    const auto it = lanes_.find(pid);
    return it != lanes_.end() ? it->second : w_.lane(m_, pid);
}

void Layout::index()
{
    for (const auto &p : m_.processes) {
        processes_[p.pid] = &p;
        lanes_[p.pid] = w_.lane(m_, p.pid);
    }
    for (const auto &i : m_.intervals)
        if (i.kind == Interval::Kind::handler)
            handlers_[{i.pid, i.signal}].push_back(&i);
        else if (i.kind == Interval::Kind::blocked) {
            blocked_[{i.pid, i.signal}].push_back(&i);
            if (i.end)
                blocked_until_[{i.pid, *i.end}].push_back(&i);
        }
    for (const auto &e : m_.events)
        if (e.kind == Event::Kind::disposition)
            dispositions_[e.pid].push_back(&e);
        else if (e.kind == Event::Kind::send && e.id != 0)
            sends_[e.id] = &e;
        else if (e.kind == Event::Kind::mask && e.call == "rt_sigsuspend")
            suspends_[e.pid].push_back(&e);
    for (const auto &e : m_.events)
        if (e.kind == Event::Kind::mask)
            mask_calls_[{e.pid, e.t}] = e.call;
    for (const auto &e : m_.events)
        if (e.kind == Event::Kind::disposition && e.action == Action::handler && !e.mask.empty()) {
            example_ = sig(e.mask.first());
            break;
        }
}

std::optional<size_t> Layout::row(RowKind k, pid_t pid, int signal) const
{
    const auto it = row_index_.find({k, pid, signal});
    return it == row_index_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

// ---- what there is to draw ---------------------------------------------------

// What each lane has to draw, read in one pass.
struct Has {
    bool output = false, waits = false, sends = false, clocks = false;
    std::set<int> signals;
};

void Layout::plan_rows()
{
    bool keys = false, kills = false;
    for (const auto &in : m_.input)
        (in.kind == Input::Kind::kill ? kills : keys) = true;
    std::map<pid_t, Has> has;
    for (const auto &o : m_.output)
        has[o.pid].output = true;
    for (const auto &i : m_.intervals) {
        Has &h = has[i.pid];
        h.waits = h.waits || i.kind == Interval::Kind::wait;
        h.clocks = h.clocks || i.kind == Interval::Kind::alarm;
        if (i.signal != 0 && i.kind != Interval::Kind::wait && i.kind != Interval::Kind::stopped)
            h.signals.insert(i.signal);
    }
    for (const auto &e : m_.events) {
        if (e.kind == Event::Kind::send) {
            keys = keys || e.sender.kind == Sender::Kind::terminal;
            kills = kills || e.sender.kind == Sender::Kind::tool;
            if (e.sender.kind == Sender::Kind::process)
                has[e.sender.pid].sends = true;
        }
        if (e.signal != 0 && e.kind != Event::Kind::exit && e.kind != Event::Kind::resume &&
            (e.kind != Event::Kind::send || e.error.empty()) && (e.kind != Event::Kind::send || e.outcome != Outcome::unseen))
            has[e.pid].signals.insert(e.signal);
    }
    if (keys)
        rows_.push_back({RowKind::terminal});
    if (kills)
        rows_.push_back({RowKind::tool});
    for (const auto &p : m_.processes) {
        const Has &h = has[p.pid];
        rows_.push_back({RowKind::header, p.pid});
        if (h.output)
            rows_.push_back({RowKind::output, p.pid});
        if (h.waits)
            rows_.push_back({RowKind::waits, p.pid});
        if (h.sends)
            rows_.push_back({RowKind::sends, p.pid});
        for (int sg : h.signals)
            rows_.push_back({RowKind::signal, p.pid, sg});
        if (h.clocks)
            rows_.push_back({RowKind::alarm, p.pid});
    }
    for (size_t i = 0; i < rows_.size(); ++i)
        row_index_[{rows_[i].kind, rows_[i].pid, rows_[i].signal}] = i;
}

// Where a signal's arrow starts: the sender's row of sends, the terminal,
// this tool, the clock that rang, or the child that stopped, went on or ended.
std::optional<size_t> Layout::arrow_source(const Event &e) const
{
    switch (e.sender.kind) {
    case Sender::Kind::process:
        return row(RowKind::sends, e.sender.pid);
    case Sender::Kind::terminal:
        return row(RowKind::terminal);
    case Sender::Kind::tool:
        return row(RowKind::tool);
    case Sender::Kind::kernel:
        break;
    }
    if (e.cause == Cause::clock)
        return row(RowKind::alarm, e.pid);
    if (e.cause == Cause::child)
        return row(RowKind::header, e.child);
    return std::nullopt;
}

// Arrows of one moment along the same rows stand a head's width apart, but
// never further from their time than 10 ms: one that finds no room there is
// not drawn, and the list of its moment's crowd tells it instead.
void Layout::plan_arrows()
{
    std::vector<Arrow> wanted;
    for (const auto &e : m_.events) {
        if (e.kind != Event::Kind::send || !e.error.empty())
            continue;
        const auto from = arrow_source(e);
        const auto to = row(RowKind::signal, e.pid, e.signal);
        if (from && to && *from != *to)
            wanted.push_back({e.t, *from, *to, Mark::arrow, 0, &e});
    }
    for (const auto &in : m_.input) {
        if (in.kind != Input::Kind::type || in.missed)
            continue;
        auto to = row(RowKind::waits, in.target);
        if (!to)
            to = row(RowKind::header, in.target);
        const auto from = row(RowKind::terminal);
        if (from && to)
            wanted.push_back({in.t, *from, *to, Mark::keys, 0, nullptr});
    }
    // Signals first: where a key's text and the signal it makes cannot both
    // stand apart, the signal's arrow is drawn, and the key's words say it.
    timeline::stable_sort(wanted, [](const Arrow &a, const Arrow &b) {
        return (a.mark == Mark::arrow) != (b.mark == Mark::arrow) ? a.mark == Mark::arrow : a.t < b.t;
    });
    std::vector<std::set<double>> taken(rows_.size() + 1);   // each row's arrows, by x
    for (Arrow &a : wanted) {
        const size_t lo = std::min(a.from, a.to), hi = std::max(a.from, a.to);
        a.x = x(a.t);
        for (bool moved = true; moved && a.x <= x(a.t) + 0.01 * d_.scale + 0.5;) {
            moved = false;
            for (size_t r = lo; r <= hi && !moved; ++r) {
                const auto near = taken[r].lower_bound(a.x - kApart + 1e-9);
                if (near != taken[r].end() && *near < a.x + kApart - 1e-9) {
                    a.x = *near + kApart;
                    moved = true;
                }
            }
        }
        if (a.x > x(a.t) + 0.01 * d_.scale + 0.5) {
            hidden_sends_.insert(a.send);
            continue;
        }
        for (size_t r = lo; r <= hi; ++r)
            taken[r].insert(a.x);
        arrows_.push_back(a);
    }
}

// A label that comes a third time and more in a row, each within 10 ms of
// the one before it (a storm's, ten thousand times), is counted into the
// third as it comes, and fold() makes one label of them all; the first
// ones stay items, as fold() wants of a pair, which it leaves apart.
void Layout::item(double t, size_t row, Mark mark, const std::string &text, bool listed)
{
    const Atom words(text);
    OpenLabel &open = open_labels_[std::make_tuple(row, mark, words.id(), listed)];
    if (open.in_row > 0) {
        Item &last = items_[open.last];
        const double was = last.more > 0 ? last.last : last.t;
        const bool close = t >= was && t - was < 0.01;
        if (close && open.in_row >= 3) {
            ++last.more;
            last.last = t;
            return;
        }
        open.in_row = close ? open.in_row + 1 : 0;
    }
    open.in_row = std::max<size_t>(open.in_row, 1);
    open.last = items_.size();
    items_.push_back({t, round10(t), row, mark, words, -1, listed});
}

void Layout::send_item(const Event &e)
{
    if (e.sender.kind != Sender::Kind::process)
        return;   // the terminal's and this tool's sends are labelled in their rows
    const auto r = row(RowKind::sends, e.sender.pid);
    if (!r || !sent_.insert({*r, e.t}).second)
        return;   // kill(0, ...) reaches a group: one label for the call
    const bool self = e.target == e.sender.pid;
    const bool raise = self && (e.call == "tgkill" || e.call == "tkill");   // as raise() does it
    std::string s = (raise ? "raise" : call_word(e.call)) + " " + sig(e.signal);
    if (e.value)
        s += say(Term::value, {std::to_string(*e.value)});
    s += " → ";
    s += self ? say(Term::itself) : e.target == 0 || e.target == -1 ? std::to_string(e.target) : lane(e.target);
    if (!e.error.empty())
        s += ": -1 " + e.error.str();
    if (e.outcome == Outcome::merged)
        s += say(Term::merged);
    item(e.t, *r, Mark::send, s);
}

// A send's own marks in its signal's row: merged into the copy pending; or,
// for one the kernel raised for what the process did, its cause.
void Layout::send_marks(const Event &e)
{
    const auto srow = row(RowKind::signal, e.pid, e.signal);
    if (!srow || !e.error.empty())
        return;
    if (e.outcome == Outcome::merged)
        item(e.t, *srow, Mark::merged, say(Term::merged).substr(2), true);
    if (e.sender.kind == Sender::Kind::kernel && (e.cause == Cause::fault || e.cause == Cause::call || e.cause == Cause::limit))
        item(e.t, *srow, Mark::kernel_send, say(Term::sent_kernel, {w_.why(e)}));
}

// A kernel's send whose arrow found no room, and that has no label of its
// own: its moment's list tells it, in its place among the events.
void Layout::hidden_item(const Event &e)
{
    if (e.sender.kind != Sender::Kind::kernel || hidden_sends_.count(&e) == 0)
        return;
    const auto to = row(RowKind::signal, e.pid, e.signal);
    if (to)
        item(e.t, *to, Mark::arrow, w_.say(Words::Say::sent_for, {sig(e.signal), w_.why(e, e.child != 0 ? lane(e.child) : "")}),
             true);
}

void Layout::event_items(const Event &e)
{
    const auto header = row(RowKind::header, e.pid);
    const auto srow = row(RowKind::signal, e.pid, e.signal);
    const std::string value = e.value ? say(Term::value, {std::to_string(*e.value)}) : "";
    switch (e.kind) {
    case Event::Kind::send:
        send_item(e);
        send_marks(e);
        hidden_item(e);
        break;
    case Event::Kind::deliver:
        if (srow)
            item(e.t, *srow, Mark::deliver,
                 (e.effect == Effect::handler ? say(Term::delivered_handler, {handler_at(e)})
                                              : say(Term::delivered, {w_.effect(e.effect)})) + value + unseen_sender(e));
        break;
    case Event::Kind::ignore:
        if (srow)
            item(e.t, *srow, Mark::discard, say(Term::discarded) + unseen_sender(e));
        break;
    case Event::Kind::handler_exit:
        if (srow)
            item(e.t, *srow, Mark::handler_running, say(Term::handler_returns), true);
        break;
    case Event::Kind::fork:
        if (header)
            item(e.t, *header, Mark::fork, "fork → " + lane(e.child));
        break;
    case Event::Kind::exec:   // not the one this tool made to start it
        if (header && e.error.empty() && !started_by_tool(e))
            item(e.t, *header, Mark::exec, "exec " + base_name(e.handler));
        break;
    case Event::Kind::reap:
        if (header)
            item(e.t, *header, Mark::reap, say(Term::reaps, {lane(e.child), call_word(e.call)}));
        break;
    case Event::Kind::report:
        if (header)
            item(e.t, *header, Mark::report, say(Term::reported, {lane(e.child), w_.child_state(e.state)}));
        break;
    case Event::Kind::mask:
        unblock_items(e);
        break;
    case Event::Kind::exit:
        if (header)
            item(e.t, *header, Mark::end, w_.end(End{e.status, e.signal, e.core}));
        break;
    default:
        break;
    }
}

// Who sent a signal no arrow comes from (a fault, a process outside the
// run), in words: "" when an arrow shows it.
std::string Layout::unseen_sender(const Event &delivery) const
{
    const Event *send = delivery.send != 0 ? send_of(delivery.send) : nullptr;
    Event as_sent = send != nullptr ? *send : delivery;
    as_sent.kind = Event::Kind::send;
    if (arrow_source(as_sent) || (send != nullptr && send->cause != Cause::none && send->cause != Cause::clock &&
                                  send->cause != Cause::child))
        return "";   // an arrow shows it, or the kernel's own mark beside its send
    return " (" + w_.sender(delivery.sender) + ")";
}

bool Layout::started_by_tool(const Event &exec) const
{
    const auto p = processes_.find(exec.pid);
    return p != processes_.end() && p->second->parent == 0 && exec.t - p->second->start < 0.005;
}

const Event *Layout::send_of(long id) const
{
    const auto it = sends_.find(id);
    return it == sends_.end() ? nullptr : it->second;
}

// The handler interval of (pid, sig) that starts at t, or the first after it.
const Interval *Layout::handler_from(pid_t pid, int signal, double t) const
{
    const auto list = handlers_.find({pid, signal});
    if (list == handlers_.end())
        return nullptr;
    const auto it = std::lower_bound(list->second.begin(), list->second.end(), t - 1e-6,
                                     [](const Interval *i, double w) { return i->start < w; });
    return it == list->second.end() ? nullptr : *it;
}

std::string Layout::handler_at(const Event &e) const
{
    const Interval *h = handler_from(e.pid, e.signal, e.t);
    return h != nullptr ? h->handler : "";
}

// A bar's words go inside it when they fit there whole, on a plain fill,
// with no line across them; else beside its start.
void Layout::bar(Bar b, double label_t)
{
    const LegendRow &style = legend_row(b.mark);
    const double x0 = x(b.from) + 3, x1 = x0 + text_width(b.text, kFont);
    b.inside = !b.text.empty() && !b.inherited && style.pattern != Pattern::hatch && style.pattern != Pattern::dots &&
               style.pattern != Pattern::cross && x1 + 3 <= x(b.to) && !crossed(x0, x1, b.row, true);
    b.label_t = label_t;
    bars_.push_back(b);
}

// Bars of one row that follow one another with the same words (a loop's
// sleep, a handler set again at each delivery), where three and more have
// no room for them inside: one label beside the first tells them all, with
// their count and span, as repeats are told, rather than a stair of the
// same words beside each; those with room keep theirs inside. Else each
// bar's words, inside or beside it.
void Layout::bar_labels()
{
    constexpr size_t kFewest = 3;
    std::map<size_t, std::vector<size_t>> rows;   // a row -> its bars with words, by start
    for (size_t i = 0; i < bars_.size(); ++i)
        if (!bars_[i].text.empty())
            rows[bars_[i].row].push_back(i);
    for (auto &[r, in_row] : rows) {
        timeline::stable_sort(in_row, [&](size_t a, size_t b) { return bars_[a].from < bars_[b].from; });
        for (size_t first = 0, next; first < in_row.size(); first = next) {
            const Bar &head = bars_[in_row[first]];
            size_t cramped = 0;
            for (next = first; next < in_row.size() && bars_[in_row[next]].text == head.text; ++next)
                cramped += !bars_[in_row[next]].inside;
            for (size_t k = first; k < next; ++k) {
                const Bar &b = bars_[in_row[k]];
                if (b.inside || cramped < kFewest)
                    item(b.label_t, r, b.mark, b.text, b.inside);
            }
            if (cramped < kFewest)
                continue;
            const double last = bars_[in_row[next - 1]].label_t;
            item(head.label_t, r, head.mark,
                 say(Term::repeated, {head.text, std::to_string(next - first), w_.seconds(head.label_t),
                                      w_.seconds_unit(last)}));
        }
    }
}

std::string Layout::disposition_words(const Event &e) const
{
    std::string s = e.action == Action::handler ? e.handler.str() : w_.action(e.action);
    for (const Flag f : {restart, resethand, nodefer, siginfo})   // they matter to a handler only
        if (e.action == Action::handler && (e.flags & f))
            s += " " + w_.flag(f);
    if (e.action == Action::handler && !e.mask.empty())
        s += " +[" + w_.signals(e.mask) + "]";
    if (e.origin != Origin::call)
        s += ", " + w_.origin(e.origin);
    return s;
}

// Each signal's dispositions, one after the other, from each change to the
// next or to the process's end; a thread's are its process's.
void Layout::disposition_bars()
{
    for (const auto &p : m_.processes) {
        const double end = p.end.value_or(m_.end);
        const auto found = dispositions_.find(p.group != 0 ? p.group : p.pid);
        if (found == dispositions_.end())
            continue;
        const std::vector<const Event *> &changes = found->second;
        std::map<int, double> next;   // signal -> its next change, read from the end back
        std::vector<double> until(changes.size(), end);
        for (size_t i = changes.size(); i-- > 0;) {
            const auto n = next.find(changes[i]->signal);
            if (n != next.end())
                until[i] = n->second;
            next[changes[i]->signal] = changes[i]->t;
        }
        for (size_t i = 0; i < changes.size(); ++i) {
            const Event &e = *changes[i];
            const auto r = row(RowKind::signal, p.pid, e.signal);
            if (!r || e.t > end)
                continue;
            const Mark mark = e.action == Action::handler ? Mark::disp_handler
                              : e.action == Action::ign   ? Mark::disp_ignored
                                                          : Mark::disp_default;
            const bool inherited = e.origin == Origin::exec || e.origin == Origin::fork;
            if (e.action == Action::handler && !e.mask.empty())
                used_.insert(Mark::handler_mask);   // its words say "+[...]"
            // A thread's are its process's, told in the process's lane.
            bar({*r, e.t, std::max(std::min(until[i], end), e.t), 6, 14, mark, p.group != 0 ? "" : disposition_words(e), inherited},
                e.t);
        }
    }
}

// A clock's span: its call's words where it was set, how it ended.
void Layout::clock_items(const Interval &i, size_t r)
{
    bar({r, i.start, end_of(i), 2, 16, Mark::alarm, ""}, i.start);
    std::string set;
    if (i.call == "alarm" || i.call.empty())
        set = "alarm(" + std::to_string(static_cast<long>(std::lround(i.asked))) + ")";
    else
        set = call_word(i.call) + " " + trimmed(w_.seconds(i.asked)) + " s" +
              (i.period > 0 ? say(Term::every, {trimmed(w_.seconds(i.period)) + " s"}) : "") +
              (i.clock == Clock::timer && i.signal != 0 ? " (" + sig(i.signal) + ")" : "");
    if (!i.rearmed)
        item(i.start, r, Mark::alarm, set);
    if (i.rang == AlarmEnd::replaced)
        item(end_of(i), r, Mark::alarm_gone, say(Term::replaced, {w_.seconds_unit(i.left)}));
    else if (i.rang == AlarmEnd::cancelled)
        item(end_of(i), r, Mark::alarm_gone, w_.alarm_end(i.rang));
    else if (i.rang == AlarmEnd::rang)
        item(end_of(i), r, Mark::alarm_ring, w_.alarm_end(i.rang));
}

void Layout::interval_items(const Interval &i)
{
    const auto srow = row(RowKind::signal, i.pid, i.signal);
    if (i.kind == Interval::Kind::wait) {
        const auto r = row(RowKind::waits, i.pid);
        const Mark marks[] = {Mark::wait_returned, Mark::wait_interrupted, Mark::wait_restarted, Mark::wait_death,
                              Mark::wait_open};
        const Mark mark = marks[static_cast<int>(i.how)];
        std::string s = call_word(i.call);
        if (i.asked > 0)
            s += " " + trimmed(w_.seconds(i.asked)) + " s";
        if (i.call == "rt_sigsuspend")
            s += ", " + suspend_mask(i);
        bar({*r, i.start, end_of(i), 2, 16, mark, s}, i.start);
        if (i.how != WaitEnd::returned && i.how != WaitEnd::death)
            item(end_of(i), *r, mark, w_.wait_end(i.how));
    } else if (i.kind == Interval::Kind::alarm) {
        clock_items(i, *row(RowKind::alarm, i.pid));
    } else if (i.kind == Interval::Kind::zombie) {
        bar({*row(RowKind::header, i.pid), i.start, end_of(i), 3, 14, Mark::zombie, say(Term::zombie)}, i.start);
    } else if (i.kind == Interval::Kind::stopped) {
        bar({*row(RowKind::header, i.pid), i.start, end_of(i), 3, 14, Mark::stopped, say(Term::stopped, {sig(i.signal)})},
            i.start);
    } else if (i.kind == Interval::Kind::pending && srow && blocked_at(i.pid, i.signal, i.start)) {
        item(i.start, *srow, Mark::pending_blocked, say(Term::pending_blocked), true);
    } else if (i.kind == Interval::Kind::blocked && srow && !guard(i)) {
        // A block too short to see is drawn, and told only in the list of
        // the moment it falls in; one around a write is drawn, not told.
        std::string why = i.origin == Origin::delivery ? say(Term::blocked_handler, {handler_running(i)})
                          : i.origin == Origin::call   ? say(Term::blocked_by, {call_word(i.call)})
                                                       : say(Term::blocked_by, {w_.origin(i.origin)});
        item(i.start, *srow, Mark::blocked, why, round10(end_of(i)) <= round10(i.start));
    }
}

// A program's guard around a write: sigprocmask blocks, sigprocmask puts
// the mask back, within a millisecond.
bool Layout::guard(const Interval &blocked) const
{
    if (blocked.origin != Origin::call || blocked.call != "rt_sigprocmask" || !blocked.end ||
        *blocked.end - blocked.start >= 0.001)
        return false;
    const auto ended = mask_calls_.find({blocked.pid, *blocked.end});
    return ended != mask_calls_.end() && ended->second == "rt_sigprocmask";
}

// Whether sig was blocked in pid's lane at t: a blocked span holds it.
bool Layout::blocked_at(pid_t pid, int signal, double t) const
{
    const auto spans = blocked_.find({pid, signal});
    if (spans == blocked_.end())
        return false;
    // A lane's spans of one signal follow one another: the last begun by t.
    const auto after = std::upper_bound(spans->second.begin(), spans->second.end(), t + 1e-6,
                                        [](double w, const Interval *b) { return w < b->start; });
    return after != spans->second.begin() && end_of(**std::prev(after)) > t + 1e-6;
}

// A call that took signals out of the mask: drawn as their strips' ends,
// told only in a crowd's list, before what it lets through.
void Layout::unblock_items(const Event &mask)
{
    const auto ended = blocked_until_.find({mask.pid, mask.t});
    if (ended == blocked_until_.end())
        return;
    for (const Interval *i : ended->second) {
        const auto srow = row(RowKind::signal, i->pid, i->signal);
        if (srow && !guard(*i) && std::find(mask.mask.begin(), mask.mask.end(), i->signal) == mask.mask.end())
            item(mask.t, *srow, Mark::blocked, say(Term::unblocked_by, {call_word(mask.call)}), true);
    }
}

std::string Layout::handler_running(const Interval &blocked) const
{
    const Interval *h = handler_from(blocked.pid, blocked.signal, blocked.start);
    if (h != nullptr && std::fabs(h->start - blocked.start) < 1e-6)
        return h->handler;
    for (const auto &[key, list] : handlers_)   // the handler of another signal, whose sa_mask holds this one
        if (key.first == blocked.pid)
            for (const Interval *i : list)
                if (std::fabs(i->start - blocked.start) < 1e-6)
                    return i->handler;
    return "";
}

// sigsuspend's own mask, as the kernel took it.
std::string Layout::suspend_mask(const Interval &wait) const
{
    const auto list = suspends_.find(wait.pid);
    if (list == suspends_.end())
        return "";
    const auto it = std::lower_bound(list->second.begin(), list->second.end(), wait.start - 0.001,
                                     [](const Event *e, double w) { return e->t < w; });
    if (it != list->second.end() && std::fabs((*it)->t - wait.start) < 0.001)
        return say(Term::mask, {w_.signals((*it)->mask)});
    return "";
}

void Layout::input_items()
{
    for (const auto &in : m_.input) {
        const bool kill = in.kind == Input::Kind::kill;
        const auto r = row(kill ? RowKind::tool : RowKind::terminal);
        if (!r)
            continue;
        std::string s = w_.input(in.kind);
        if (in.kind == Input::Kind::type)
            s += " \"" + in.text + "\"";
        else if (in.kind == Input::Kind::ctrl_d)
            s += " → " + lane(in.target);
        else
            s += " " + sig(in.signal) + " → " + lane(in.target);
        if (in.missed)
            s += " (" + say(Term::missed) + ")";
        const bool keys = in.kind == Input::Kind::type || in.kind == Input::Kind::ctrl_d;   // no signal
        item(in.t, *r, kill ? Mark::arrow : keys ? Mark::keys : Mark::arrow, s);
    }
}

void Layout::plan_items()
{
    input_items();   // a key comes before what it makes, at the same time
    for (const auto &e : m_.events)
        event_items(e);
    disposition_bars();
    for (const auto &i : m_.intervals)
        interval_items(i);
    bar_labels();
    for (const auto &p : m_.processes) {
        const auto r = row(RowKind::header, p.pid);
        if (p.parent != 0)
            item(p.start, *r, Mark::fork, say(Term::forked, {w_.seconds_unit(p.start)}));
        else if (round10(p.start) > 0)
            item(p.start, *r, Mark::exec, say(Term::started, {w_.seconds_unit(p.start)}));
        if (!p.end)
            item(m_.end, *r, Mark::running, say(Term::still_running));
    }
    timeline::stable_sort(items_, [](const Item &a, const Item &b) { return a.t < b.t; });
    fold();
}

// A run of the same label in a row, again and again within 10 ms (a loop
// of kills, a handler run ten thousand times), is one label: its count and
// span. Each label's repeats are counted apart, whatever comes between
// them; the marks stay, each at its own time.
void Layout::fold()
{
    constexpr size_t kFewest = 3;
    std::map<std::tuple<size_t, Mark, uint32_t>, size_t> open;   // a label -> its run
    std::vector<size_t> run_of(items_.size());
    struct Span {
        size_t head, count;
        double from, to;
    };
    std::vector<Span> runs;
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item &it = items_[i];
        const auto key = std::make_tuple(it.row, it.mark, it.text.id());
        const auto found = open.find(key);
        const double last = it.more > 0 ? it.last : it.t;
        if (found != open.end() && it.t - runs[found->second].to < 0.01) {
            Span &r = runs[found->second];
            r.count += 1 + it.more;
            r.to = std::max(r.to, last);
            run_of[i] = found->second;
            continue;
        }
        open[key] = runs.size();
        run_of[i] = runs.size();
        runs.push_back({i, 1 + it.more, it.t, last});
    }
    std::vector<Item> kept;
    for (size_t i = 0; i < items_.size(); ++i) {
        const Span &r = runs[run_of[i]];
        if (r.count < kFewest || r.head == i) {
            kept.push_back(std::move(items_[i]));
            if (r.count >= kFewest)
                kept.back().text = say(Term::repeated, {kept.back().text, std::to_string(r.count), w_.seconds(r.from),
                                                        w_.seconds_unit(r.to)});
        }
    }
    items_ = std::move(kept);
}

// Labels whose marks are nearer than kClose on the page, whatever their
// rows, are told apart in an inset instead: never one alone.
void Layout::find_clusters()
{
    std::vector<size_t> order;
    for (size_t i = 0; i < items_.size(); ++i)   // what is still open when the run ends is no event to put in order
        if (items_[i].mark != Mark::running && items_[i].mark != Mark::wait_open && !items_[i].listed)
            order.push_back(i);
    timeline::stable_sort(order, [&](size_t a, size_t b) { return items_[a].at < items_[b].at; });
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && x(items_[order[j + 1]].at) - x(items_[order[j]].at) < kClose)
            ++j;
        if (j > i) {
            clusters_.push_back({items_[order[i]].at, items_[order[j]].at, letter(clusters_.size())});
            for (size_t k = i; k <= j; ++k)
                items_[order[k]].cluster = static_cast<int>(clusters_.size() - 1);
        }
        i = j + 1;
    }
    // What is drawn without a label of its own still belongs in the list of
    // the crowd it happened in.
    size_t c = 0;
    std::vector<size_t> listed;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].listed)
            listed.push_back(i);
    timeline::stable_sort(listed, [&](size_t a, size_t b) { return items_[a].at < items_[b].at; });
    for (size_t i : listed) {
        Item &it = items_[i];
        while (c < clusters_.size() && x(clusters_[c].to) + kClose <= x(it.at))
            ++c;
        if (c < clusters_.size() && x(it.at) > x(clusters_[c].from) - kClose)
            it.cluster = static_cast<int>(c);
    }
}

// ---- places --------------------------------------------------------------------

// Whether [x0, x1] on a row's label lines (or, inside, its body) would be
// crossed by an arrow passing there.
bool Layout::crossed(double x0, double x1, size_t r, bool inside) const
{
    for (const auto &a : arrows_) {
        const size_t lo = std::min(a.from, a.to), hi = std::max(a.from, a.to);
        const bool passes = inside ? lo < r && r < hi : lo <= r && r < hi;
        if (passes && a.x > x0 - 3 && a.x < x1 + 3)
            return true;
    }
    return false;
}

// The strokes across a lane's header, whose first line of labels is the
// header's own: fork, exec, reap, end.
std::vector<double> Layout::own_lines(const Row &r) const
{
    std::vector<double> ticks;
    if (r.kind != RowKind::header)
        return ticks;
    for (const auto &i : items_)
        if (&rows_[i.row] == &r && (i.mark == Mark::fork || i.mark == Mark::exec || i.mark == Mark::reap ||
                                    i.mark == Mark::end || i.mark == Mark::report))
            ticks.push_back(x(i.at));
    return ticks;
}

// Where a label may start beside its mark: right of it, so that it never
// stands under an earlier event; left of it only where the page ends there.
std::optional<double> Layout::beside(double mark, double w, size_t r) const
{
    const double x0 = mark + 5 + w > kRight ? mark - 5 - w : mark + 5;
    if (x0 >= kPlot - 4 && !crossed(x0, x0 + w, r, false))
        return x0;
    return std::nullopt;
}

// Where a label of width w may start: beside its mark, or where arrows
// leave it no room there (what has an inset never comes here), just past
// the nearest of them. No line but its own is ever crossed.
std::vector<double> Layout::starts(double mark, double w, size_t r) const
{
    const auto fits = [&](double x0) { return x0 >= kPlot - 4 && x0 + w <= kRight + 10 && !crossed(x0, x0 + w, r, false); };
    if (const auto x0 = beside(mark, w, r))
        return {*x0};
    double best = 1e9;
    for (const auto &a : arrows_)
        for (const double x0 : {a.x + 4, a.x - 4 - w})
            if (fits(x0) && std::fabs(x0 - mark) < std::fabs(best - mark))
                best = x0;
    return {best < 1e9 ? best : std::min(mark + 5, kRight - w)};
}

// A label beside its mark, on the first line where no other label and no
// stroke of the row's first line is in the way.
Layout::Spot Layout::place(double mark, const std::string &s, size_t r, const std::vector<double> &ticks)
{
    const double w = text_width(s, kFont);
    const auto taken = [&](double x0, size_t line) {
        if (line == 0)
            for (double t : ticks)
                if (t > x0 - 3 && t < x0 + w + 3)
                    return true;
        for (const auto &[a, b] : lines_[line])
            if (x0 < b + kGap && x0 + w + kGap > a)
                return true;
        return false;
    };
    const auto where = starts(mark, w, r);
    for (size_t line = 0;; ++line) {
        if (line == lines_.size())
            lines_.emplace_back();
        for (double x0 : where)
            if (!taken(x0, line)) {
                lines_[line].push_back({x0, x0 + w});
                return {x0, line};
            }
    }
}

Drawing::Tone tone_of(Mark m)
{
    switch (m) {
    case Mark::send: case Mark::arrow: case Mark::deliver:
        return Drawing::Tone::signal;
    case Mark::keys:
        return Drawing::Tone::keys;
    case Mark::alarm: case Mark::alarm_ring: case Mark::alarm_gone:
        return Drawing::Tone::alarm;
    case Mark::write: case Mark::inset:
        return Drawing::Tone::number;
    case Mark::discard: case Mark::blocked: case Mark::zombie:
        return Drawing::Tone::muted;
    default:
        return Drawing::Tone::plain;
    }
}

// The row's labels, each beside its mark, on lines from `first` (a
// baseline) down. Returns how many lines they took.
double Layout::labels(size_t r, double first, std::vector<std::pair<double, std::string>> extra)
{
    struct Todo {
        double x;
        std::string text;
        Mark mark;
    };
    std::vector<Todo> todo;
    for (auto &[at, s] : extra)
        todo.push_back({at, s, Mark::write});
    for (const auto &i : items_)   // a crowd's words are in its inset
        if (i.row == r && i.cluster < 0 && !i.listed)
            todo.push_back({x(i.at), i.text, i.mark});
    timeline::stable_sort(todo, [](const Todo &a, const Todo &b) { return a.x < b.x; });
    const auto ticks = own_lines(rows_[r]);
    for (const auto &t : todo) {
        const Spot s = place(t.x, t.text, r, ticks);
        text(s.x, first + kLine * static_cast<double>(s.line), t.text, tone_of(t.mark), t.mark == Mark::end);
    }
    return static_cast<double>(lines_.size());
}

void Layout::text(double x0, double baseline, const std::string &s, Drawing::Tone tone, bool bold, double size)
{
    d_.texts.push_back({x0, baseline, s, tone, bold, size});
}

// A box that meets the one before it of its mark and height, where its
// row's strips run, widens that one: ten thousand strips a pixel apart are
// one, as they look.
void Layout::box(double x0, double y0, double w, double h, Mark mark)
{
    w = std::max(w, 2.0);
    used_.insert(mark);
    const auto key = std::make_tuple(y0, h, mark);
    if (const auto last = last_box_.find(key); last != last_box_.end()) {
        Drawing::Box &b = d_.boxes[last->second];
        if (x0 >= b.x - 0.01 && x0 <= b.x + b.w + 1) {
            b.w = std::max(b.w, x0 + w - b.x);
            return;
        }
    }
    last_box_[key] = d_.boxes.size();
    d_.boxes.push_back({x0, y0, w, h, mark});
}

// A tick drawn again at the same place (to half a pixel) is drawn once.
void Layout::stroke(double x1, double y1, double x2, double y2, Mark mark)
{
    used_.insert(mark);
    if (x1 == x2 && !ticks_.insert({std::lround(x1 * 2), std::lround(y1 * 2), mark}).second)
        return;
    d_.strokes.push_back({x1, y1, x2, y2, mark});
}

// A glyph drawn again at the same place (to half a pixel) is drawn once.
void Layout::glyph(double cx, double y0, Mark mark, const std::string &letter)
{
    used_.insert(mark);
    if (letter.empty() && !glyphs_.insert({std::lround(cx * 2), std::lround(y0 * 2), mark}).second)
        return;
    d_.glyphs.push_back({cx, y0, mark, letter});
}

void Layout::title()
{
    std::string t = m_.title;
    if (t.empty())
        for (const auto &a : m_.command)
            t += (t.empty() ? "" : " ") + a;
    d_.title = t;
    y_ = 6;
    paragraph(t, kLeft, Drawing::Tone::heading, true);
    y_ += 8;
}

// A text's characters (UTF-8 sequences), for counting and breaking.
std::vector<std::string> characters(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// Lines of at most `room` pixels, broken at a blank where there is one.
std::vector<std::string> wrap(const std::string &s, double room, double size)
{
    const auto most = static_cast<size_t>(std::max(1.0, std::floor(room / text_width("x", size))));
    const auto cs = characters(s);
    const auto join = [&](size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to; ++i)
            out += cs[i];
        return out;
    };
    std::vector<std::string> out;
    size_t start = 0;
    while (cs.size() - start > most) {
        size_t cut = start + most;
        while (cut > start && cs[cut] != " ")
            --cut;
        if (cut == start)
            cut = start + most;
        out.push_back(join(start, cut));
        start = cs[cut] == " " ? cut + 1 : cut;
    }
    out.push_back(join(start, cs.size()));
    return out;
}

void Layout::paragraph(const std::string &s, double indent, Drawing::Tone tone, bool bold)
{
    const double size = tone == Drawing::Tone::heading ? 15 : kFont;
    for (const auto &l : wrap(s, kRight - indent, size)) {
        y_ += size + 5;
        text(indent, y_ - 4, l, tone, bold, size);
    }
}

// A bar's fill, the hatch over it when inherited, and its words inside.
void Layout::draw_bars(size_t r)
{
    const double top = rows_[r].top;
    for (const auto &b : bars_) {
        if (b.row != r)
            continue;
        double w = x(b.to) - x(b.from);
        if (rows_[r].kind == RowKind::waits && w > 4)
            w -= 1.5;   // a gap, where one wait ends and the next begins
        box(x(b.from), top + b.dy, w, b.h, b.mark);
        if (b.inherited)
            box(x(b.from), top + b.dy, w, b.h, Mark::inherited);
        if (b.inside)
            text(x(b.from) + 3, top + b.dy + b.h - 3, b.text);
    }
}

void Layout::draw_header(size_t r)
{
    Row &row = rows_[r];
    row.body = 20;
    d_.bands.push_back({y_, 20});
    // The name in the margin, broken there if it is long: no mark or arrow
    // ever runs across it.
    const auto name = wrap(lane(row.pid), kPlot - kLeft - 8, kFont);
    for (size_t k = 0; k < name.size(); ++k)
        text(kLeft, y_ + 15 + kLine * static_cast<double>(k), name[k], Drawing::Tone::plain, true);
    for (const auto &i : items_)
        if (i.row == r && (i.mark == Mark::fork || i.mark == Mark::exec || i.mark == Mark::reap || i.mark == Mark::end ||
                           i.mark == Mark::report))
            stroke(x(i.at), y_, x(i.at), y_ + 20, i.mark);
        else if (i.row == r && i.mark == Mark::running)
            glyph(x(i.at), y_ + 5, Mark::running);
    draw_bars(r);
    lines_.clear();
    lines_.emplace_back();
    for (const auto &b : bars_)   // the zombie's hatch is on the first line
        if (b.row == r)
            lines_[0].push_back({x(b.from), x(b.to)});
    const double n = std::max(labels(r, y_ + 15), static_cast<double>(name.size()));
    y_ += 20 + kLine * std::max(0.0, n - 1) + 4;
}

void Layout::draw_source(size_t r)
{
    rows_[r].body = 20;
    const bool tool = rows_[r].kind == RowKind::tool;
    text(kLeft, y_ + 15, say(tool ? Term::tool : Term::terminal), tool ? Drawing::Tone::signal : Drawing::Tone::keys,
         true);
    lines_.clear();
    const double n = labels(r, y_ + 15);
    y_ += 20 + kLine * std::max(0.0, n - 1) + 4;
}

// Runs of the same texts written again and again within 10 ms, in the
// order of all the run's output: the first block's writes tell the others.
void Layout::output_runs()
{
    std::vector<double> times;
    std::vector<uint64_t> says;
    for (const Output &o : m_.output) {
        times.push_back(o.t);
        says.push_back(uint64_t(static_cast<uint32_t>(o.pid)) << 32 | Atom(o.text).id());
    }
    folded_.assign(m_.output.size(), false);
    for (const Run &r : repeats(times, says, 0.01)) {
        const size_t last = r.first + r.period * r.count - 1;
        for (size_t k = 0; k < r.period; ++k)
            told_[r.first + k] = {r.count, last - (r.period - 1 - k), m_.output[last].t};
        for (size_t k = r.first + r.period; k <= last; ++k)
            folded_[k] = true;
    }
}

// The writes as ticks, numbered in the order of all the run's output; ticks
// too close to tell apart share one label, "3-5", and so does a run of the
// same text written again and again.
void Layout::draw_output(size_t r)
{
    rows_[r].body = 20;
    text(kLeft, y_ + 14, say(Term::output));
    std::vector<std::pair<double, std::string>> numbers;
    double last = -100;
    size_t first = 0;
    for (size_t k = 0; k < m_.output.size(); ++k) {
        const Output &o = m_.output[k];
        if (o.pid != rows_[r].pid)
            continue;
        const double at = x(o.t);
        stroke(at, y_ + 2, at, y_ + 18, Mark::write);
        if (folded_[k])
            continue;   // a run's label says it
        const auto run = told_.find(k);
        const size_t through = run != told_.end() ? run->second.last : k;
        if (at - last >= 4 || numbers.empty()) {
            numbers.push_back({at, std::to_string(k + 1)});
            first = k + 1;
            last = at;
        }
        if (through + 1 > first)
            numbers.back().second = std::to_string(first) + "-" + std::to_string(through + 1);
    }
    lines_.clear();
    const double n = labels(r, y_ + 32, numbers);
    y_ += 20 + kLine * n + 4;
}

void Layout::draw_plain_row(size_t r, Term name, double body)
{
    rows_[r].body = body;
    text(kLeft, y_ + 14, say(name));
    draw_bars(r);
    for (const auto &i : items_)
        if (i.row == r && i.mark == Mark::send)
            stroke(x(i.at), y_ + 2, x(i.at), y_ + 18, Mark::send);
    if (rows_[r].kind == RowKind::alarm)
        draw_alarm(r);
    lines_.clear();
    const double n = labels(r, y_ + body + 12);
    y_ += body + kLine * n + 4;
}

// Whether a lane's clock row holds alarm()'s and setitimer's real clock only.
bool Layout::only_alarms(pid_t pid) const
{
    return std::none_of(m_.intervals.begin(), m_.intervals.end(), [&](const Interval &i) {
        return i.kind == Interval::Kind::alarm && i.pid == pid && i.clock != Clock::real;
    });
}

// The seconds left, counted down inside each armed span where they fit, and
// how each ended.
void Layout::draw_alarm(size_t r)
{
    std::set<double> ends;   // where a span ended: the X an alarm set there keeps clear of
    for (const auto &i : m_.intervals)
        if (i.kind == Interval::Kind::alarm && i.pid == rows_[r].pid && i.end)
            ends.insert(round10(*i.end));
    for (const auto &i : m_.intervals) {
        if (i.kind != Interval::Kind::alarm || i.pid != rows_[r].pid)
            continue;
        const double end = end_of(i);
        const bool replaced = ends.count(round10(i.start)) != 0;
        const bool whole = i.call == "alarm" || i.call.empty();   // alarm()'s seconds, counted down
        for (int k = 0; whole && i.start + k < end; ++k) {
            const std::string left = std::to_string(std::lround(i.asked) - k);
            const double x0 = x(i.start + k) + (k == 0 && replaced ? 8 : 2), x1 = x0 + text_width(left, kFont);
            if (x1 + 2 <= x(end) && x(i.start + k + 1) - x(i.start + k) > x1 - x0 + 4 && !crossed(x0, x1, r, true))
                text(x0, y_ + 14, left, Drawing::Tone::alarm);
        }
        if (i.rang == AlarmEnd::rang)
            glyph(x(end), y_ + 4, Mark::alarm_ring);
        else if (i.rang == AlarmEnd::replaced || i.rang == AlarmEnd::cancelled || i.rang == AlarmEnd::death)
            glyph(x(end), y_ + 4, Mark::alarm_gone);
    }
}

// Pending on top (crossed where it is blocked too), blocked and the handler
// running below the disposition's bar.
void Layout::draw_strips(size_t r)
{
    const Row &row = rows_[r];
    const auto strip = [&](double from, double to, double dy, Mark mark) {
        box(x(from), row.top + dy, std::max(3.0, x(to) - x(from)), 5, mark);
    };
    std::vector<std::pair<double, double>> blocked;
    for (const auto &i : m_.intervals)
        if (i.pid == row.pid && i.signal == row.signal && i.kind == Interval::Kind::blocked) {
            blocked.push_back({i.start, end_of(i)});
            strip(i.start, end_of(i), 21, Mark::blocked);
        } else if (i.pid == row.pid && i.signal == row.signal && i.kind == Interval::Kind::handler) {
            strip(i.start, end_of(i), 27, Mark::handler_running);
        }
    for (const auto &i : m_.intervals) {
        if (i.pid != row.pid || i.signal != row.signal || i.kind != Interval::Kind::pending)
            continue;
        double from = i.start;
        const double to = end_of(i);
        // The row's blocked spans follow one another: from the first that ends after `from`.
        const auto first = std::upper_bound(blocked.begin(), blocked.end(), from,
                                            [](double t, const std::pair<double, double> &b) { return t < b.second; });
        for (auto b = first; b != blocked.end() && b->first < to; ++b) {
            const auto [b0, b1] = *b;
            if (b0 > from)
                strip(from, b0, 0, Mark::pending);
            strip(std::max(from, b0), std::min(to, b1), 0, Mark::pending_blocked);
            from = std::min(to, b1);
        }
        if (from < to || round10(from) == round10(i.start))
            strip(from, std::max(from, to), 0, Mark::pending);
    }
}

void Layout::draw_signal(size_t r)
{
    Row &row = rows_[r];
    row.body = 32;
    text(kLeft, y_ + 18, sig(row.signal), Drawing::Tone::plain, true);
    // What the process was given at its start, drawn where it shows
    // whatever came next: in the margin before the axis.
    for (const auto &b : bars_)
        if (b.row == r && b.inherited) {
            box(kPlot - 16, y_ + b.dy, 12, b.h, b.mark);
            box(kPlot - 16, y_ + b.dy, 12, b.h, Mark::inherited);
            break;
        }
    draw_bars(r);
    draw_strips(r);
    for (const auto &i : items_)
        if (i.row == r && (i.mark == Mark::deliver || i.mark == Mark::discard))
            glyph(x(i.at), y_, i.mark);
        else if (i.row == r && i.mark == Mark::merged)
            glyph(x(i.at), y_ + 6, i.mark);
        else if (i.row == r && i.mark == Mark::kernel_send)
            stroke(x(i.at), y_ + 2, x(i.at), y_ + 30, i.mark);
    lines_.clear();
    const double n = labels(r, y_ + 32 + 12);
    y_ += 32 + kLine * n + 4;
}

void Layout::draw_rows()
{
    for (size_t r = 0; r < rows_.size(); ++r) {
        rows_[r].top = y_;
        switch (rows_[r].kind) {
        case RowKind::terminal: case RowKind::tool:
            draw_source(r);
            break;
        case RowKind::header:
            if (r > 0)
                y_ += 6, rows_[r].top = y_;
            draw_header(r);
            break;
        case RowKind::output:
            draw_output(r);
            break;
        case RowKind::waits:
            draw_plain_row(r, Term::waits, 20);
            break;
        case RowKind::sends:
            draw_plain_row(r, Term::sends, 20);
            break;
        case RowKind::signal:
            draw_signal(r);
            break;
        case RowKind::alarm:
            draw_plain_row(r, only_alarms(rows_[r].pid) ? Term::alarm_clock : Term::clocks, 20);
            break;
        }
    }
}

// Each arrow from the middle of its source row to the top of the signal's
// row below (or the bottom of its bar, above).
void Layout::draw_arrows()
{
    for (const auto &a : arrows_) {
        const Row &from = rows_[a.from], &to = rows_[a.to];
        const double y0 = from.top + 10;
        const bool down = a.to > a.from;
        const double y1 = down ? to.top - 1 : to.top + to.body + 1;
        stroke(a.x, y0, a.x, y1, a.mark);
    }
}

void Layout::axis()
{
    y_ += 6;
    d_.bottom = y_;
    d_.strokes.push_back({kPlot, y_, kRight, y_, Mark::end, 1});
    double step = 0.5;
    for (double s : {0.5, 1.0, 2.0, 5.0, 10.0})
        if (s * d_.scale >= 50) {
            step = s;
            break;
        }
    for (int k = 0; k * step <= d_.seconds + 1e-9; ++k) {
        const double t = k * step;
        d_.strokes.push_back({x(t), y_, x(t), y_ + 4, Mark::end, 1});
        const std::string label = trimmed(w_.seconds(t));
        text(std::min(x(t) - text_width(label, kFont) / 2, kRight - text_width(label, kFont)), y_ + 17, label);
    }
    text(kLeft, y_ + 17, say(Term::seconds));
    lines_.clear();
    for (const auto &c : clusters_) {
        const Spot s = place(x(c.from) - 9, c.letter, rows_.size(), {});
        glyph(s.x + 4, y_ + 24 + 20 * static_cast<double>(s.line), Mark::inset, c.letter);
    }
    y_ += 30 + 20 * static_cast<double>(lines_.size());
}

// Blanks before (or after) a text, to `width` characters.
std::string pad(std::string s, size_t width, bool before)
{
    const size_t n = characters(s).size();
    const std::string blanks(width > n ? width - n : 0, ' ');
    return before ? blanks + s : s + blanks;
}

// A mark as the legend shows it, in the 30 by 12 pixels at (x0, y0).
void Layout::swatch(Mark mark, double x0, double y0)
{
    switch (legend_row(mark).shape) {
    case Shape::box:
        if (mark == Mark::inherited)
            box(x0, y0 + 1, 30, 11, Mark::disp_default);
        box(x0, y0 + 1, 30, 11, mark);
        break;
    case Shape::strip:
        box(x0, y0 + 4, 30, 5, mark);
        break;
    case Shape::tick:
        stroke(x0 + 15, y0, x0 + 15, y0 + 13, mark);
        break;
    case Shape::arrow:
        stroke(x0, y0 + 6, x0 + 28, y0 + 6, mark);
        break;
    default:
        glyph(x0 + 15, y0 + 1, mark, mark == Mark::inset ? "A" : "");
        break;
    }
}

// Each crowd of events, one a line in the order they happened, with the
// mark each has above.
void Layout::insets()
{
    size_t widest = 0;
    for (const auto &p : m_.processes)
        widest = std::max(widest, characters(lane(p.pid)).size());
    for (size_t c = 0; c < clusters_.size(); ++c) {
        const Cluster &k = clusters_[c];
        const std::string when = round10(k.from) == round10(k.to)
                                     ? w_.seconds_unit(k.from)
                                     : w_.seconds(k.from) + "–" + w_.seconds_unit(k.to);
        y_ += 4;
        paragraph(say(Term::inset, {k.letter, when}), kLeft, Drawing::Tone::plain, true);
        for (const auto &i : items_) {
            if (i.cluster != static_cast<int>(c))
                continue;
            const std::string who = rows_[i.row].pid != 0 ? lane(rows_[i.row].pid)
                              : say(rows_[i.row].kind == RowKind::tool ? Term::tool : Term::terminal);
            // A list has no signal rows: each line names its signal.
            const Row &row = rows_[i.row];
            const std::string what = row.kind == RowKind::signal && i.text.str().find(sig(row.signal)) == std::string::npos
                                         ? sig(row.signal) + ": " + i.text.str()
                                         : i.text.str();
            const std::string line = pad(w_.seconds(i.at), characters(w_.seconds(m_.end)).size(), true) + "  " +
                                     pad(who, widest, false) + "  " + what;
            swatch(i.mark, kLeft + 10, y_ + 3);
            paragraph(line, kLeft + 50, tone_of(i.mark));
        }
    }
    if (!clusters_.empty())
        y_ += 8;
}

// A write's lines, one a piece; an empty line said to be one, a last line
// with no newline said to keep the cursor.
std::vector<std::string> Layout::pieces(const std::string &text) const
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
        out.push_back(nl == from ? say(Term::empty_line) : text.substr(from, nl - from));
        from = nl + 1;
    }
    if (from < text.size())
        out.push_back(text.substr(from) + "   " + say(Term::no_newline));
    return out;
}

// The texts printed, whole, by their numbers, in columns: number, time,
// lane, and each line of the write one below the other.
void Layout::printed()
{
    if (m_.output.empty())
        return;
    y_ += 6;
    paragraph(say(Term::printed), kLeft, Drawing::Tone::plain, true);
    size_t widest = 0;
    for (const auto &p : m_.processes)
        widest = std::max(widest, characters(lane(p.pid)).size());
    const size_t when = characters(w_.seconds_unit(m_.end)).size();
    for (size_t k = 0; k < m_.output.size(); ++k) {
        const Output &o = m_.output[k];
        if (folded_[k])
            continue;   // said with the first of its run
        const std::string prefix = pad(std::to_string(k + 1), 3, true) + "  " + pad(w_.seconds_unit(o.t), when, true) +
                                   "  " + pad(lane(o.pid), widest, false) +
                                   (o.fd == 2 ? " " + say(Term::to_stderr) : "") + "  ";
        const double indent = kLeft + text_width(prefix, kFont);
        text(kLeft, y_ + kFont + 1, prefix, Drawing::Tone::number);
        for (const auto &piece : pieces(o.text)) {
            const bool said = piece == say(Term::empty_line);
            paragraph(piece, indent, said ? Drawing::Tone::muted : o.fd == 2 ? Drawing::Tone::error : Drawing::Tone::plain);
        }
        if (o.bytes > o.text.size())
            paragraph(say(Term::cut_write, {std::to_string(o.text.size()), std::to_string(o.bytes)}), indent,
                      Drawing::Tone::muted);
        if (const auto run = told_.find(k); run != told_.end())
            paragraph(say(Term::repeated, {"", std::to_string(run->second.count), w_.seconds(o.t), w_.seconds_unit(run->second.to)})
                          .substr(1),
                      indent, Drawing::Tone::muted);
    }
    y_ += 8;
}

void Layout::legend(const std::set<Mark> &drawn)
{
    paragraph(say(Term::legend), kLeft, Drawing::Tone::plain, true);
    for (const auto &row : legend_rows()) {
        if (!drawn.count(row.mark))
            continue;
        d_.legend.push_back(row.mark);
        swatch(row.mark, kLeft, y_ + 3);
        paragraph(meaning(row, lang_, example_), kLeft + 40);
    }
    if (m_.cut)
        paragraph(say(Term::cut_at_end, {w_.seconds_unit(m_.end)}), kLeft);
    paragraph(say(Term::timing), kLeft);
    y_ += 10;
}

}  // namespace

double round10(double t) { return std::round(t * 100) / 100; }

double text_width(const std::string &text, double size)
{
    return 0.602 * size * static_cast<double>(characters(text).size());
}

Drawing Layout::run()
{
    // A run cut at --end is drawn to that end; one that ended by itself, to
    // the next half second.
    d_.seconds = m_.cut ? std::max(0.1, round10(m_.end)) : std::max(0.5, std::ceil((round10(m_.end) + 0.05) * 2) / 2);
    d_.left = kPlot;
    d_.scale = (kRight - kPlot) / d_.seconds;
    index();
    output_runs();
    plan_rows();
    plan_arrows();
    plan_items();
    find_clusters();
    title();
    d_.top = y_;
    draw_rows();
    draw_arrows();
    axis();
    insets();
    printed();
    // The legend lists what was drawn; what the legend draws adds nothing.
    const std::set<Mark> drawn = used_;
    legend(drawn);
    d_.height = std::ceil(y_);
    return d_;
}

Drawing lay_out(const Model &m, const Words &w)
{
    return Layout(m, w).run();
}

}  // namespace timeline
