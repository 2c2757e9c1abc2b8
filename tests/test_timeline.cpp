// sinais-timeline run as a user runs it: on small programs of each kind
// (tests/timeline_fixtures) and on one of ours, checking what --json and the
// transcript say happened and when; and its command line, good and bad.
#include "checks.h"
#include "runner.h"
#include "temp_dir.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct Result {
    runner::End end;
    std::string out, err;
};

Result tool(const std::vector<std::string> &args, double timeout = 90)
{
    std::vector<std::string> argv = {TIMELINE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    runner::Options o;
    o.standard_preload = false;
    runner::Program p(argv, o);
    const auto end = p.wait_end(timeout);
    EXPECT_TRUE(end) << "sinais-timeline did not end";
    return {end.value_or(runner::End{}), p.output(), p.errors()};
}

std::string fixture(const std::string &name) { return std::string(FIXTURES_DIR) + "/fx_" + name; }

// What the run's --json says; the test fails on a bad status or bad JSON.
json model(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--json", "-"});
    const Result r = tool(args);
    EXPECT_EQ(r.end, runner::exited(0)) << r.err;
    json m = json::object();
    try {
        m = json::parse(r.out);
    } catch (const json::exception &e) {
        ADD_FAILURE() << e.what() << "\n" << r.out;
    }
    // Nothing said on stderr, but one line where the tool cut the run at --end.
    if (m.value("cut", false))
        EXPECT_TRUE(r.err.rfind("sinais-timeline: ", 0) == 0 && r.err.find(" (--end): ") != std::string::npos &&
                    std::count(r.err.begin(), r.err.end(), '\n') == 1) << r.err;
    else
        EXPECT_EQ(r.err, "");
    return m;
}

std::vector<json> all(const json &m, const std::string &array, const std::string &kind, const std::string &sig = "")
{
    std::vector<json> out;
    for (const auto &x : m.value(array, json::array()))
        if (x["kind"] == kind && (sig.empty() || x["signal"] == sig))
            out.push_back(x);
    return out;
}

json one(const json &m, const std::string &array, const std::string &kind, const std::string &sig = "")
{
    const auto found = all(m, array, kind, sig);
    EXPECT_EQ(found.size(), 1U) << array << " " << kind << " " << sig << "\n" << m.dump(1);
    return found.empty() ? json::object() : found[0];
}

double num(const json &x) { return x.is_number() ? x.get<double>() : -1; }

// A loaded machine may take far longer than asked; never less.
constexpr double kLate = 2.0;

struct Case {
    const char *name;
    std::vector<std::string> args;
    void (*check)(const json &m);
};

void raise_blocked(const json &m)
{
    const json send = one(m, "events", "send", "SIGUSR1");
    EXPECT_EQ(send["call"], "tgkill");
    EXPECT_EQ(send["sender"], m["processes"][0]["pid"]);
    const json pending = one(m, "intervals", "pending", "SIGUSR1");
    EXPECT_DOUBLE_EQ(num(pending["start"]), num(send["t"]));
    EXPECT_GE(num(pending["end"]) - num(pending["start"]), 0.5 - 0.01);   // blocked through the sleep
    const json deliver = one(m, "events", "deliver", "SIGUSR1");
    EXPECT_DOUBLE_EQ(num(deliver["t"]), num(pending["end"]));
    EXPECT_EQ(deliver["effect"], "handler");
    const json handler = one(m, "intervals", "handler", "SIGUSR1");
    EXPECT_GE(num(handler["end"]), num(handler["start"]));
}

void alarm_pause(const json &m)
{
    const json alarm = one(m, "intervals", "alarm", "SIGALRM");
    EXPECT_EQ(alarm["how"], "rang");
    EXPECT_NEAR(num(alarm["end"]) - num(alarm["start"]), 1.0, 1e-6);
    const json deliver = one(m, "events", "deliver", "SIGALRM");
    EXPECT_EQ(deliver["sender"], "kernel");
    EXPECT_GE(num(deliver["t"]), num(alarm["end"]));
    const json wait = one(m, "intervals", "wait");
    EXPECT_EQ(wait["call"], "pause");
    EXPECT_EQ(wait["how"], "interrupted");
    EXPECT_LE(num(wait["end"]), num(deliver["t"]));
}

void zombie_late(const json &m)
{
    ASSERT_EQ(m["processes"].size(), 2U);
    const json &child = m["processes"][1];
    EXPECT_EQ(child["name"], "child1 of fx_zombie_late");
    EXPECT_EQ(child["how"], "exit 3");
    const json zombie = one(m, "intervals", "zombie");
    EXPECT_DOUBLE_EQ(num(zombie["start"]), num(child["end"]));
    EXPECT_DOUBLE_EQ(num(zombie["end"]), num(child["reaped"]));
    EXPECT_GE(num(zombie["end"]) - num(zombie["start"]), 1.0 - 0.05);
    EXPECT_LT(num(zombie["end"]) - num(zombie["start"]), 1.0 + kLate);
}

void sigchld_handler(const json &m)
{
    const json deliver = one(m, "events", "deliver", "SIGCHLD");
    EXPECT_EQ(deliver["effect"], "handler");
    const json reap = one(m, "events", "reap");
    const json handler = one(m, "intervals", "handler", "SIGCHLD");
    EXPECT_GT(num(reap["t"]), num(handler["start"]));
    EXPECT_LT(num(reap["t"]), num(handler["end"]));
}

void open_wait(const json &m)
{
    EXPECT_EQ(m["cut"], true);
    EXPECT_DOUBLE_EQ(num(m["end"]), 1.0);
    EXPECT_TRUE(m["processes"][0]["end"].is_null());
    const json wait = one(m, "intervals", "wait");
    EXPECT_EQ(wait["how"], "open");
    EXPECT_TRUE(wait["end"].is_null());
}

void quit_ignored(const json &m)
{
    const json ignored = one(m, "events", "ignore", "SIGQUIT");
    EXPECT_EQ(ignored["sender"], "sinais-timeline");
    const json term = one(m, "events", "deliver", "SIGTERM");
    EXPECT_EQ(term["effect"], "terminate");
    EXPECT_GE(num(term["t"]), 1.0);
    EXPECT_LT(num(term["t"]), 1.0 + kLate);
    EXPECT_EQ(m["processes"][0]["how"], "killed by SIGTERM");
    const auto waits = all(m, "intervals", "wait");
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back()["how"], "death");
    EXPECT_DOUBLE_EQ(num(waits.back()["end"]), num(m["processes"][0]["end"]));
}

// The tool's kill reaches a child by its lane's name.
void kill_child(const json &m)
{
    ASSERT_EQ(m["processes"].size(), 2U);
    const json &child = m["processes"][1];
    EXPECT_EQ(child["how"], "killed by SIGTERM");
    const json deliver = one(m, "events", "deliver", "SIGTERM");
    EXPECT_EQ(deliver["pid"], child["pid"]);
    EXPECT_EQ(deliver["sender"], "sinais-timeline");
    EXPECT_EQ(one(m, "input", "kill")["target"], child["pid"]);
}

// SIGCHLD is ignored by default: dropped at the tool's send, alvo's sleep
// goes on untouched whatever strace made of it.
void chld_ignored(const json &m)
{
    const json ignored = one(m, "events", "ignore", "SIGCHLD");
    EXPECT_EQ(ignored["sender"], "sinais-timeline");
    EXPECT_GE(num(ignored["t"]), 1.0);
    EXPECT_LT(num(ignored["t"]), 1.0 + kLate);
    EXPECT_TRUE(all(m, "events", "deliver", "SIGCHLD").empty());
    EXPECT_TRUE(all(m, "intervals", "pending", "SIGCHLD").empty());
    const auto waits = all(m, "intervals", "wait");
    ASSERT_EQ(waits.size(), 2U);   // the first sleep whole, the second open at the end
    EXPECT_EQ(waits[0]["how"], "returned");
    EXPECT_LT(num(waits[0]["start"]), 1.0);
    EXPECT_GE(num(waits[0]["end"]), 2.0);
    EXPECT_EQ(waits[1]["how"], "open");
}

// A real-time signal kills as any other, and is named.
void rt_killed(const json &m)
{
    EXPECT_EQ(m["processes"][0]["how"], "killed by SIGRTMIN");
    EXPECT_EQ(one(m, "events", "deliver", "SIGRTMIN")["effect"], "terminate");
    EXPECT_EQ(one(m, "intervals", "wait")["how"], "death");
}

// The handlers of a program exec'd in the run are named from that program.
void exec_named(const json &m)
{
    bool after_exec = false, named = false;
    for (const json &e : m["events"]) {
        after_exec = after_exec || e["kind"] == "exec";
        if (after_exec && e["kind"] == "disposition" && e["signal"] == "SIGUSR1") {
            EXPECT_EQ(e["handler"], "noted");
            named = true;
        }
    }
    EXPECT_TRUE(named);
}

// The handlers' names, read from the program's own file, however it was built.
std::string handler_of(const json &m, const std::string &sig)
{
    for (const json &e : m["events"])
        if (e["kind"] == "disposition" && e["signal"] == sig && e["action"] == "handler")
            return e.value("handler", "");
    return "";
}

void named_c(const json &m)
{
    EXPECT_EQ(handler_of(m, "SIGUSR1"), "caught");
    EXPECT_EQ(handler_of(m, "SIGUSR2"), "other");
    EXPECT_EQ(one(m, "intervals", "handler", "SIGUSR1")["handler"], "caught");
}

void named_stripped(const json &m)
{
    EXPECT_EQ(handler_of(m, "SIGUSR1").rfind("0x", 0), 0U) << handler_of(m, "SIGUSR1");
    EXPECT_NE(handler_of(m, "SIGUSR1"), handler_of(m, "SIGUSR2"));
}

void named_cpp(const json &m) { EXPECT_EQ(handler_of(m, "SIGUSR1"), "lesson::caught"); }

// A write longer than the trace keeps: its start, and how long it was.
void long_write(const json &m)
{
    ASSERT_EQ(m["output"].size(), 1U);
    EXPECT_EQ(m["output"][0]["text"], std::string(4096, 'x'));
    EXPECT_EQ(m["output"][0]["bytes"], 5001);
}

const std::string escaped_sleep = checks::own_sleep("600.125"), orphan_sleep = checks::own_sleep("600.0625");

// A child that leaves the program's group and session and ignores the
// hangup, still running at --end: killed with the rest, and said so.
void escaped(const json &m)
{
    EXPECT_EQ(m["cut"], true);
    EXPECT_GE(m["processes"].size(), 2U);
    EXPECT_FALSE(checks::running_with(escaped_sleep)) << "a process of the run outlived the tool";
}

// The program kills its own parent, the terminal's shell: it dies with it,
// and what was traced is drawn at once.
void parent_killed(const json &m)
{
    EXPECT_EQ(m["cut"], false);
    EXPECT_FALSE(m["processes"][0]["how"].is_null());
    EXPECT_LT(num(m["end"]), 5.0);
    EXPECT_FALSE(checks::running_with(orphan_sleep));
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// An action whose target has ended is not done, and says so.
void missed(const json &m)
{
    const json kill = one(m, "input", "kill");
    EXPECT_EQ(kill["done"], false);
    EXPECT_EQ(kill["target"], m["processes"][1]["pid"]);
    EXPECT_TRUE(all(m, "events", "deliver", "SIGTERM").empty());
}

// The parent stops its child, continues it, ends it: three waits tell of
// it, one reaps; the child is stopped from its stop to the SIGCONT's send
// and prints nothing in between.
void stop_continue(const json &m)
{
    ASSERT_EQ(m["processes"].size(), 2U);
    const json &child = m["processes"][1];
    EXPECT_EQ(all(m, "events", "report").size(), 3U);
    EXPECT_EQ(one(m, "events", "reap")["child"], child["pid"]);
    const json stopped = one(m, "intervals", "stopped");
    const json cont = one(m, "events", "send", "SIGCONT");
    EXPECT_DOUBLE_EQ(num(stopped["end"]), num(cont["t"]));
    for (const json &o : m["output"]) {
        if (o["pid"] == child["pid"]) {
            EXPECT_FALSE(num(o["t"]) > num(stopped["start"]) && num(o["t"]) < num(stopped["end"])) << o;
        }
    }
}

// A child that blocks SIGCONT goes on at its send, prints, and has it
// delivered at its unblock; one that ignores it has it discarded at once.
void cont_held(const json &m)
{
    ASSERT_EQ(m["processes"].size(), 3U);
    const json &held = m["processes"][1];
    json cont, stopped;
    for (const json &e : all(m, "events", "send", "SIGCONT"))
        if (e["pid"] == held["pid"])
            cont = e;
    for (const json &i : all(m, "intervals", "stopped"))
        if (i["pid"] == held["pid"])
            stopped = i;
    ASSERT_FALSE(cont.is_null() || stopped.is_null());
    EXPECT_DOUBLE_EQ(num(stopped["end"]), num(cont["t"]));
    EXPECT_EQ(cont["outcome"], "delivered");
    size_t after = 0;
    for (const json &o : m["output"])
        after += o["pid"] == held["pid"] && num(o["t"]) > num(cont["t"]) && o["text"] == "held\n";
    EXPECT_GE(after, 3U);
    for (const json &e : all(m, "events", "send", "SIGCONT")) {
        if (e["pid"] == m["processes"][2]["pid"]) {
            EXPECT_EQ(e["outcome"], "discarded");
        }
    }
}

// Stopped in its sleeps: three cut by the first handler after the continue,
// each at that handler, one restarted through the stop to its end.
void stopped_wait(const json &m)
{
    std::vector<json> sleeps;
    for (const json &i : all(m, "intervals", "wait"))
        if (i["pid"] == m["processes"][0]["pid"] && i["call"] == "clock_nanosleep")
            sleeps.push_back(i);
    ASSERT_EQ(sleeps.size(), 7U);
    const auto handled = all(m, "events", "handler-enter");
    ASSERT_EQ(handled.size(), 3U);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(sleeps[2 * k]["how"], "interrupted") << sleeps[2 * k];
        EXPECT_NEAR(num(sleeps[2 * k]["end"]), num(handled[k]["t"]), 1e-3);
        EXPECT_EQ(sleeps[2 * k + 1]["how"], "returned");
    }
    EXPECT_EQ(sleeps[6]["how"], "returned");
    EXPECT_GT(num(sleeps[6]["end"]) - num(sleeps[6]["start"]), 0.99);
}

// Sent three times while blocked: SIGUSR1 delivered once, SIGRTMIN three
// times with its values.
void merged_queued(const json &m)
{
    const auto usr1 = all(m, "events", "send", "SIGUSR1");
    ASSERT_EQ(usr1.size(), 3U);
    EXPECT_EQ(usr1[1]["outcome"], "merged");
    EXPECT_EQ(usr1[2]["into"], usr1[0]["id"]);
    EXPECT_EQ(all(m, "events", "deliver", "SIGUSR1").size(), 1U);
    const auto rt = all(m, "events", "deliver", "SIGRTMIN");
    ASSERT_EQ(rt.size(), 3U);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rt[i]["value"], i + 1);
}

// A thread in sigwait takes SIGUSR1; the other thread handles SIGUSR2.
void threads(const json &m)
{
    ASSERT_EQ(m["processes"].size(), 3U);
    EXPECT_EQ(m["processes"][1]["name"], "thread 2 of fx_threads");
    EXPECT_EQ(m["processes"][2]["group"], m["processes"][0]["pid"]);
    for (const json &e : all(m, "events", "deliver", "SIGUSR1")) {
        EXPECT_EQ(e["pid"], m["processes"][1]["pid"]);
        EXPECT_EQ(e["effect"], "accepted");
    }
    for (const json &e : all(m, "events", "deliver", "SIGUSR2"))
        EXPECT_EQ(e["pid"], m["processes"][2]["pid"]);
    EXPECT_EQ(all(m, "events", "deliver", "SIGUSR2").size(), 2U);
}

class TimelineRun : public testing::TestWithParam<Case> {};

TEST_P(TimelineRun, JsonShowsEachEventAtItsTime)
{
    const Case &c = GetParam();
    SCOPED_TRACE(c.name);
    const json m = model(c.args);
    ASSERT_TRUE(m.contains("processes") && m.contains("events") && m.contains("intervals"));
    c.check(m);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TimelineRun,
    testing::Values(Case{"raise_blocked", {fixture("raise_blocked")}, raise_blocked},
                    Case{"alarm_pause", {fixture("alarm_pause")}, alarm_pause},
                    Case{"zombie_late", {fixture("zombie_late")}, zombie_late},
                    Case{"sigchld_handler", {fixture("sigchld_handler")}, sigchld_handler},
                    Case{"open_wait", {"--end", "1", fixture("open_wait")}, open_wait},
                    Case{"quit_ignored", {"--at", "0.5", "kill:QUIT", "--at", "1", "kill:SIGTERM", fixture("quit_ignored")},
                         quit_ignored},
                    Case{"kill_child", {"--at", "1", "kill:15:child1", "--end", "2", "pai_e_filho"}, kill_child},
                    Case{"chld_ignored", {"--at", "1", "kill:CHLD", "--end", "2.5", "alvo"}, chld_ignored},
                    Case{"rt_killed", {"--at", "0.2", "kill:34", fixture("open_wait")}, rt_killed},
                    Case{"exec_named", {"--end", "1", "sh", "-c", "exec \"$0\"", fixture("restart_read")}, exec_named},
                    Case{"missed", {"--at", "0.5", "kill:TERM:child1", fixture("zombie_late")}, missed},
                    Case{"stop_continue", {fixture("stop_continue")}, stop_continue},
                    Case{"cont_held", {fixture("cont_held")}, cont_held},
                    Case{"stopped_wait", {fixture("stopped_wait")}, stopped_wait},
                    Case{"merged_queued", {fixture("merged_queued")}, merged_queued},
                    Case{"threads", {fixture("threads")}, threads},
                    Case{"named_pie", {fixture("named_pie")}, named_c},
                    Case{"named_fixed", {fixture("named_fixed")}, named_c},
                    Case{"named_stripped", {fixture("named_stripped")}, named_stripped},
                    Case{"named_cpp", {fixture("named_cpp")}, named_cpp},
                    Case{"long_write", {fixture("long_write")}, long_write},
                    Case{"escaped", {"--end", "1", "sh", "-c",
                                     "setsid sh -c 'trap \"\" HUP; exec sleep " + escaped_sleep + "' & exec sleep " + escaped_sleep},
                         escaped},
                    Case{"parent_killed", {"sh", "-c", "kill -KILL $PPID; exec sleep " + orphan_sleep}, parent_killed}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

struct Drawn {
    std::string svg;
};

struct Box {
    double x0, y0, x1, y1;
    std::string text;
};

std::string unescape(std::string s)
{
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                   {"&amp;", "&"}})
        for (size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, from.size(), to);
    return s;
}

// The value of attribute `name` of the tag that begins at `tag`, or "".
std::string attribute(const std::string &svg, size_t tag, const std::string &name)
{
    const size_t end = svg.find('>', tag);
    const size_t at = svg.find(" " + name + "=\"", tag);
    if (at == std::string::npos || at > end)
        return "";
    const size_t from = at + name.size() + 3;
    return svg.substr(from, svg.find('"', from) - from);
}

// Each <text>'s box by monospace metrics: 0.6 em a character, from 0.8 em
// above the baseline to 0.2 em below it.
std::vector<Box> text_boxes(const std::string &svg)
{
    std::vector<Box> boxes;
    for (size_t at = 0; (at = svg.find("<text ", at)) != std::string::npos; ++at) {
        const std::string xs = attribute(svg, at, "x"), ys = attribute(svg, at, "y");
        const std::string sizes = attribute(svg, at, "font-size");
        if (xs.empty() || ys.empty() || sizes.empty())
            continue;
        const double x = std::stod(xs), y = std::stod(ys), size = std::stod(sizes);
        const size_t open = svg.find('>', at) + 1;
        const std::string t = unescape(svg.substr(open, svg.find("</text>", open) - open));
        boxes.push_back({x, y - 0.8 * size, x + 0.6 * size * static_cast<double>(t.size()), y + 0.2 * size, t});
    }
    return boxes;
}

bool overlap(const Box &a, const Box &b)
{
    return a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
}

// Where each of `wanted` first occurs, each after the one before.
void expect_in_order(const std::string &text, const std::vector<std::string> &wanted)
{
    size_t at = 0;
    for (const auto &w : wanted) {
        const size_t found = text.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << w << "\n" << text;
        at = found + w.size();
    }
}

TEST(Timeline, TellsTheKernelsEventsInOrder)
{
    const Result r = tool({"--lang", "en", "--at", "1.5", "ctrl-c", "--at", "3", "ctrl-c", "resiste_interrupcao"});
    ASSERT_EQ(r.end, runner::exited(0)) << r.err;
    expect_in_order(r.out, {"resiste_interrupcao: SIGINT: handler ouch",
                            "prints \"" + texts::resiste::kNarration + "\\n\"",
                            "terminal: Ctrl-C typed",
                            "SIGINT delivered (from the terminal",
                            "): its handler runs",
                            "prints \"" + texts::resiste::kOuch1 + "\\n\"",
                            "SIGINT: SIG_DFL (default action)",
                            "the handler of SIGINT returns (rt_sigreturn)",
                            "terminal: Ctrl-C typed",
                            "SIGINT delivered (from the terminal",
                            "): the process ends",
                            "clock_nanosleep ends: cut by the death of the process",
                            "resiste_interrupcao: ends: killed by SIGINT"});
    // Times are rounded to 10 ms: two digits after the point, never more.
    const size_t first = r.out.find(" terminal: Ctrl-C typed");
    ASSERT_NE(first, std::string::npos);
    const std::string stamp = r.out.substr(r.out.rfind('\n', first) + 1, first - r.out.rfind('\n', first) - 1);
    EXPECT_EQ(stamp.size(), 4U) << stamp;
    EXPECT_GE(std::stod(stamp), 1.5);
    EXPECT_LT(std::stod(stamp), 1.5 + kLate);
}

TEST(Timeline, SpeaksPortuguese)
{
    const Result r = tool({"--lang", "pt", "--at", "0.5", "ctrl-c", fixture("open_wait")});
    ASSERT_EQ(r.end, runner::exited(0)) << r.err;
    EXPECT_NE(r.out.find("terminal: Ctrl-C digitado"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("termina: morto por SIGINT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0,5"), std::string::npos) << r.out;
}

TEST(Timeline, PictureTextsNeitherOverlapNorTurnNorGetCut)
{
    const Result r = tool({"--svg", "-", "--at", "1.5", "ctrl-c", "--at", "3", "ctrl-c", "resiste_interrupcao"});
    if (r.err.find("not built yet") != std::string::npos)
        GTEST_SKIP() << r.err;   // until the picture's writer is in
    ASSERT_EQ(r.end, runner::exited(0)) << r.err;
    const Drawn d{r.out};
    ASSERT_FALSE(d.svg.empty());
    EXPECT_EQ(d.svg.find("rotate"), std::string::npos);
    const size_t svg = d.svg.find("<svg ");
    ASSERT_NE(svg, std::string::npos);
    const double width = std::stod("0" + attribute(d.svg, svg, "width"));
    const double height = std::stod("0" + attribute(d.svg, svg, "height"));
    EXPECT_EQ(width, 900);
    const auto boxes = text_boxes(d.svg);
    size_t texts = 0;
    for (size_t at = 0; (at = d.svg.find("<text ", at)) != std::string::npos; ++at)
        ++texts;
    EXPECT_EQ(boxes.size(), texts) << "every text has x, y and font-size first";
    ASSERT_GT(boxes.size(), 20U);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box &a = boxes[i];
        EXPECT_TRUE(a.x0 >= 0 && a.x1 <= width && a.y0 >= 0 && a.y1 <= height) << "cut: " << a.text;
        EXPECT_GE(a.y1 - a.y0, 10.0) << "too small at 900 px: " << a.text;
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(overlap(a, boxes[j])) << '"' << a.text << "\" over \"" << boxes[j].text << '"';
    }
}

struct Bad {
    std::vector<std::string> args;
    int status;
    std::string said;
};

// One line that names the fault, and the status: 2 for bad input, 1 for a
// run that could not be made. Nothing on standard output.
std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// What the tool says on stderr, in the user's words: with no --end and
// every output a file, what it waits for, at the start; where it cut the
// run at --end, that it did; each file once it is written (but --quiet);
// nothing of standard output, and nothing on it.
TEST(Timeline, StderrSaysHowLongItMayTakeWhereItCutAndWhatItWrote)
{
    const TempDir dir("sinais-timeline");
    const std::string file = (dir / "m.json").string(), svg = (dir / "p.svg").string();
    const std::string zombie = fixture("zombie_late"), sleeper = fixture("open_wait");
    const std::string said = "sinais-timeline: tracing " + zombie + " until it ends, at most 30 s (--end S to change)\n";
    const std::string wrote = "sinais-timeline: wrote " + file + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--lang", "en", "--json", file, zombie}, said + wrote},
        {{"--lang", "en", "--json", file, "--end", "5", zombie}, wrote},
        {{"--lang", "en", "--json", file, "--txt", "-", zombie}, wrote},
        {{"--lang", "en", "--quiet", "--json", file, zombie}, said},
        {{"--lang", "pt", "--json", file, "--svg", svg, zombie},
         "sinais-timeline: rastreando " + zombie + " até que termine, no máximo 30 s (--end S para mudar)\n"
         "sinais-timeline: escreveu " + file + "\nsinais-timeline: escreveu " + svg + "\n"},
        {{"--lang", "en", "--json", file, "--end", "0.5", sleeper},
         "sinais-timeline: 0.5 s passed, the run's end (--end): what still ran was killed\n" + wrote},
        {{"--lang", "pt", "--quiet", "--json", file, "--end", "0.5", sleeper},
         "sinais-timeline: passaram-se 0,5 s, o fim da execução (--end): o que ainda executava foi morto\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[c.args.size() - 2]);
        const Result r = tool(c.args);
        EXPECT_EQ(r.end, runner::exited(0)) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("sinais-timeline"), std::string::npos);
        EXPECT_FALSE(json::parse(read_file(file)).is_null());
        std::remove(file.c_str());
        std::remove(svg.c_str());
    }
}

TEST(Timeline, BadInputGetsOneLineAndItsStatus)
{
    const Bad cases[] = {
        {{"--bogus", "alvo"}, 2, "unknown option: --bogus"},
        {{"--at", "abc", "ctrl-c", "alvo"}, 2, "not a time in seconds: abc"},
        {{"--at", "-1", "ctrl-c", "alvo"}, 2, "not a time in seconds: -1"},
        {{"--end", "soon", "alvo"}, 2, "not a time in seconds: soon"},
        {{"--at", "1", "ctrl-q", "alvo"}, 2, "unknown action: ctrl-q"},
        {{"--at", "1", "kill:SIGFOO", "alvo"}, 2, "unknown signal: SIGFOO"},
        {{"--at", "1", "kill:99", "alvo"}, 2, "unknown signal: 99"},
        {{"--at", "1", "kill:TERM:nowhere", "alvo"}, 2, "no lane nowhere"},
        {{"--end", "0.5", "--at", "0.2", "kill:TERM:child3", fixture("open_wait")}, 2, "no lane child3 in this run"},
        {{"--lang", "fr", "alvo"}, 2, "--lang: not en or pt: fr"},
        {{"--json"}, 2, "option --json needs a value"},
        {{}, 2, "no program to run"},
        {{"/x/y"}, 1, "sinais-timeline: /x/y: No such file or directory"},
        {{"--txt", "/dev/null", "/x/y"}, 1, "sinais-timeline: /x/y: No such file or directory"},   // no "tracing" first
        {{"--txt", "/dev/null", "/etc/passwd"}, 1, "sinais-timeline: /etc/passwd: Permission denied"},
        {{"/"}, 1, "sinais-timeline: /: Is a directory"},
        {{"no-such-program-here"}, 1, "sinais-timeline: no-such-program-here: No such file or directory"},
        {{"--json", "/x/y.json", "alvo"}, 1, "sinais-timeline: /x/y.json: No such file or directory"},
        {{"--scenario", "/x/y.scenario"}, 2, "/x/y.scenario: cannot be read: No such file or directory"},
        {{"--txt", "/x/y.txt", "--svg", "-", "alvo"}, 1, "sinais-timeline: /x/y.txt: No such file or directory"},
        {{"--svg", "/", "alvo"}, 1, "sinais-timeline: /: Is a directory"},
        {{"--svg", "-", "--json", "-", "alvo"}, 2, "--json and --svg name the same file (standard output)"},
        {{"--end", "0", "alvo"}, 2, "--end 0: a run must last more than 0 s"},
        {{"--end", "1", "--at", "1.5", "ctrl-c", "alvo"}, 2, "an action at 1.5 s comes after the run's end (--end)"},
        {{"--at", "31", "ctrl-c", "alvo"}, 2, "an action at 31 s comes after the longest run, 30 s"},
        {{"--at", "1", "type:" + std::string(5000, 'a'), "alvo"}, 2, "a line of 5000 characters: a terminal's line holds 4095"},
        {{"--at", "1", std::string(100000, 'j'), "alvo"}, 2, "unknown action: \"jjjjjjjjjj"},
    };
    for (const Bad &c : cases) {
        std::string line;
        for (const auto &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = tool(c.args);
        EXPECT_EQ(r.end, runner::exited(c.status)) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("sinais-timeline: ", 0), 0U) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(r.err.size(), 300U) << "outside text quoted and cut";
        EXPECT_EQ(r.out, "");
    }
}

// A scenario's bad lines: named by file and line, quoted and cut; the same
// file named twice as outputs: refused, and nothing made of it.
TEST(Timeline, BadScenariosAndOutputsAreRefusedBeforeTheRun)
{
    const TempDir dir("sinais-timeline");
    const std::string scenario = (dir / "s").string(), out = (dir / "o.svg").string();
    const std::pair<std::string, std::string> cases[] = {
        {"program alvo\nignore KILL\n", ":2: ignore KILL: SIGKILL and SIGSTOP cannot be ignored"},
        {"program alvo\n" + std::string(1 << 20, '\x01') + "\n", ":2: unknown directive: \"\\x01\\x01"},
    };
    for (const auto &[text, said] : cases) {
        std::ofstream(scenario) << text;
        const Result r = tool({"--scenario", scenario});
        EXPECT_EQ(r.end, runner::exited(2)) << r.err;
        EXPECT_NE(r.err.find(scenario + said), std::string::npos) << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 300U);
    }
    const Result twice = tool({"--svg", out, "--txt", out, "alvo"});
    EXPECT_EQ(twice.end, runner::exited(2));
    EXPECT_NE(twice.err.find("--txt and --svg name the same file (" + out + ")"), std::string::npos) << twice.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "an empty output was left";
}

// --help in the words LANG (or LC_ALL, LC_MESSAGES, or --lang) asks for,
// naming every option in both.
TEST(Timeline, HelpAndVersion)
{
    const std::vector<std::string> options = {"--end", "--at", "ctrl-c", "ctrl-backslash", "ctrl-z", "kill:SIG:",
                                              "--scenario", "--svg", "--txt", "--json", "--html", "--trace-event",
                                              "--save-scenario", "--quiet", "--lang", "--title", "--help", "--version"};
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {{"LC_ALL=C", "LANG=C"}, {"--help"}, {"Usage: sinais-timeline", "type:TEXT", "Example", "Report"}},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=pt_BR.UTF-8"}, {"--help"}, {"Uso: sinais-timeline", "type:TEXTO", "Exemplo", "Relate"}},
        {{"LANG=C"}, {"--lang", "pt", "--help"}, {"Uso: sinais-timeline", "a língua das palavras"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.env.back());
        runner::Options o;
        o.standard_preload = false;
        std::vector<std::string> argv = {"env"};   // which sets them over what this test inherited
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.push_back(TIMELINE_PATH);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        runner::Program p(argv, o);
        ASSERT_EQ(p.wait_end(30), runner::exited(0));
        for (const std::string &w : options)
            EXPECT_NE(p.output().find(w), std::string::npos) << w;
        for (const std::string &w : c.words)
            EXPECT_NE(p.output().find(w), std::string::npos) << w << "\n" << p.output();
    }
    const Result version = tool({"--version"});
    EXPECT_EQ(version.end, runner::exited(0));
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "sinais-timeline (sinais) " SINAIS_VERSION);
}

TEST(Timeline, StopsClearlyWithoutStrace)
{
    runner::Options o;
    o.standard_preload = false;
    runner::Program p({"env", "PATH=/nonexistent", TIMELINE_PATH, "alvo"}, o);
    const auto end = p.wait_end(30.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_NE(p.errors().find("sinais-timeline: strace is not installed (it is the package strace"), std::string::npos)
        << p.errors();
    EXPECT_EQ(p.output(), "");
}

}  // namespace

namespace {

// The tool run live, as a user runs it at a terminal: its standard input
// is the runner's pseudo-terminal, with echo as a shell leaves it.
std::unique_ptr<runner::Program> live(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {TIMELINE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    runner::Options o;
    o.terminal = true;
    o.echo = true;
    o.standard_preload = false;
    return std::make_unique<runner::Program>(argv, o);
}

// The program's output shows as it comes, before it ends, and a line typed
// reaches it, and so does Ctrl-D; the transcript tells what was typed.
TEST(TimelineLive, OutputShowsAsItComesAndTypingReachesTheProgram)
{
    auto p = live({"--lang", "en", "sh", "-c", "echo ready; read line; echo \"got $line\"; read more || echo end of input"});
    ASSERT_TRUE(p->wait_for("ready", 20.0)) << p->output();   // the program's CR LF, and the user's CR before the LF
    p->type("abc\r");
    ASSERT_TRUE(p->wait_for("got abc", 10.0)) << p->output();
    p->type("\x04");
    ASSERT_TRUE(p->wait_for("end of input", 10.0)) << p->output();
    const auto end = p->wait_end(20.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0)) << p->errors();
    expect_in_order(p->output(), {"terminal: types abc and Enter", "terminal: Ctrl-D typed: the end of input"});
}

// Ctrl-C typed at the user's terminal reaches the program through its own,
// twice; the scenario saved from it replays the same run.
TEST(TimelineLive, CtrlCReachesTheProgramAndTheSavedScenarioReplaysIt)
{
    const TempDir folder("sinais-timeline");
    const std::string dir = folder.path().string();
    auto p = live({"--json", dir + "/live.json", "--save-scenario", dir + "/s", "resiste_interrupcao"});
    ASSERT_TRUE(p->wait_for(texts::resiste::kNarration, 20.0)) << p->output();
    p->collect(0.3);   // a replay's times are a live run's to a few ms: keys far from what they race
    p->interrupt();
    ASSERT_TRUE(p->wait_for(texts::resiste::kNarration, 10.0, 2)) << p->output();   // its handler has returned
    p->collect(0.3);
    p->interrupt();
    const auto end = p->wait_end(20.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0)) << p->errors();
    const json m = json::parse(read_file(dir + "/live.json"));
    EXPECT_EQ(m["processes"][0]["how"], "killed by SIGINT");
    ASSERT_EQ(all(m, "input", "ctrl-c").size(), 2U);
    const json again = model({"--scenario", dir + "/s"});
    ASSERT_EQ(all(again, "input", "ctrl-c").size(), 2U);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(num(all(again, "input", "ctrl-c")[i]["t"]), num(all(m, "input", "ctrl-c")[i]["t"]), 0.05);
    EXPECT_EQ(again["processes"][0]["how"], "killed by SIGINT");
    EXPECT_EQ(all(again, "events", "handler-enter", "SIGINT").size(), 1U);
}

// Live, a run the tool cuts at --end says so as it ends, then the file it
// wrote; a program that cannot run is said alone, before anything of a
// run, and nothing is made for it.
TEST(TimelineLive, ACutRunSaysSoAndWhatItWroteAndAMissingProgramOnlyThat)
{
    const TempDir folder("sinais-timeline");
    const std::string svg = (folder.path() / "p.svg").string();
    const std::string sleep = checks::own_sleep("600.625");
    auto p = live({"--lang", "en", "--end", "1", "--svg", svg, "sh", "-c", "echo ready; exec sleep " + sleep});
    auto end = p->wait_end(30.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0)) << p->output();
    EXPECT_NE(p->output().find("ready"), std::string::npos) << p->output();
    EXPECT_EQ(p->errors(), "sinais-timeline: 1 s passed, the run's end (--end): what still ran was killed\n"
                           "sinais-timeline: wrote " + svg + "\n");
    EXPECT_FALSE(checks::running_with(sleep));
    std::remove(svg.c_str());
    p = live({"--svg", svg, "/x/nao_existe"});
    end = p->wait_end(30.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_EQ(p->errors(), "sinais-timeline: /x/nao_existe: No such file or directory\n");
    EXPECT_EQ(p->output(), "");
    EXPECT_NE(access(svg.c_str(), F_OK), 0);
}

class TimelineLiveEnd : public testing::TestWithParam<bool> {};

// The user's terminal as it was, after the program ends and after the tool
// itself is killed (SIGTERM): stty's settings before and after are the same.
TEST_P(TimelineLiveEnd, TheUsersTerminalIsRestored)
{
    const bool killed = GetParam();
    const std::string sleep = checks::own_sleep("600.375");
    std::vector<std::string> argv = {"sh", "-c", "stty -g; \"$0\" \"$@\"; echo status $?; stty -g", TIMELINE_PATH,
                                     "--txt", "/dev/null", "sh", "-c", "echo ready; exec sleep " + sleep};
    runner::Options o;
    o.terminal = true;
    o.standard_preload = false;
    auto p = std::make_unique<runner::Program>(argv, o);
    ASSERT_TRUE(p->wait_for("ready", 20.0)) << p->output();
    if (killed) {
        const pid_t tool = checks::child_of(p->pid());
        ASSERT_GT(tool, 0);
        kill(tool, SIGTERM);   // the test's own grandchild, unreaped while its shell waits
    } else {
        p->interrupt();   // Ctrl-C ends the sleep
    }
    ASSERT_TRUE(p->wait_end(30.0));
    const auto lines = p->texts();
    ASSERT_GE(lines.size(), 4U) << p->output();
    EXPECT_EQ(lines.front(), lines.back()) << p->output();
    EXPECT_NE(p->output().find(killed ? "status 143" : "status 0"), std::string::npos) << p->output();
    EXPECT_FALSE(checks::running_with(sleep));
}

INSTANTIATE_TEST_SUITE_P(After, TimelineLiveEnd, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "ItIsKilled" : "TheProgramEnds"; });

// Standard input not a terminal is the program's own input.
TEST(Timeline, AStandardInputThatIsNoTerminalIsTheProgramsInput)
{
    runner::Options o;
    o.standard_preload = false;
    runner::Program p({TIMELINE_PATH, "--json", "-", "sh", "-c", "read line; echo \"got $line\""}, o);
    p.type("from a pipe\n");
    p.close_input();
    const auto end = p.wait_end(30.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0)) << p.errors();
    const json m = json::parse(p.output());
    ASSERT_EQ(m["output"].size(), 1U);
    EXPECT_EQ(m["output"][0]["text"], "got from a pipe\n");
}

}  // namespace
