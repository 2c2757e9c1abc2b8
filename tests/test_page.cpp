// The step-through page in a real browser: a small program is traced by
// sinais-timeline into a page, the page is opened in headless Chromium at
// chosen moments (#t=S), and each process's panel must show what the kernel
// held then. Also: the page loads nothing from outside itself, and the
// trace-event form never overlaps two slices on one thread.
#include "runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return "";
}

// Chromium aborts with fewer open descriptors than this (128 is too few).
constexpr long kChromiumDescriptors = 1024;

// Chromium or a reason to go without: skipped on a developer's machine,
// a failure in CI, which installs it. Skipped too under a limit on open
// descriptors too low for any browser to start.
#define REQUIRE_CHROMIUM()                                                                            \
    do {                                                                                              \
        if (on_path("chromium").empty()) {                                                            \
            if (const char *ci = getenv("CI"); ci != nullptr && std::string(ci) == "true")            \
                FAIL() << "chromium is not installed, and CI must test the page in a browser";        \
            GTEST_SKIP() << "chromium is not installed (Debian: chromium): the page is not opened";   \
        }                                                                                             \
        if (const long allowed = runner::raise_open_files(kChromiumDescriptors);                      \
            allowed < kChromiumDescriptors)                                                           \
            GTEST_SKIP() << "chromium needs " << kChromiumDescriptors                                 \
                         << " open descriptors, and RLIMIT_NOFILE allows " << allowed;              \
    } while (0)

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

runner::Options plain()
{
    runner::Options o;
    o.standard_preload = false;
    return o;
}

// Traces the fixture in `mode` with the tool, writing each form asked for.
void trace(const std::string &mode, const std::vector<std::string> &actions, const std::vector<std::string> &outputs)
{
    std::vector<std::string> argv = {TIMELINE_PATH};
    argv.insert(argv.end(), actions.begin(), actions.end());
    argv.insert(argv.end(), outputs.begin(), outputs.end());
    if (!mode.empty())
        argv.insert(argv.end(), {"--", PAGE_FIXTURE_PATH, mode});
    runner::Program tool(argv, plain());
    const auto end = tool.wait_end(120.0);
    ASSERT_TRUE(end) << "sinais-timeline did not end";
    ASSERT_EQ(*end, runner::exited(0)) << tool.errors();
}

// Each browser run starts from a profile of its own: nothing one run left
// (its last address, a lock) reaches the next.
fs::path fresh_profile(const TempDir &dir)
{
    static int runs = 0;
    return dir / ("profile" + std::to_string(++runs));
}

// The page's DOM once its script has run, opened at moment t; with a
// budget, once that much time has passed on the page's own clock (virtual:
// as long as it takes the machine, never a wait of ours).
std::string dump_dom(const fs::path &page, const std::string &t, const TempDir &dir, int budget_ms = 0,
                     const std::string &window = "1280,900")
{
    std::vector<std::string> argv = {"chromium", "--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--window-size=" + window,
                                     "--user-data-dir=" + fresh_profile(dir).string()};
    if (geteuid() == 0)
        argv.push_back("--no-sandbox");
    if (budget_ms > 0)
        argv.push_back("--virtual-time-budget=" + std::to_string(budget_ms));
    argv.push_back("--dump-dom");
    argv.push_back("file://" + page.string() + "#t=" + t);
    runner::Program browser(argv, plain());
    const auto end = browser.wait_end(120.0);
    EXPECT_TRUE(end) << "chromium did not end";
    EXPECT_EQ(end.value_or(runner::End{}), runner::exited(0)) << browser.errors();
    return browser.output();
}

using Attributes = std::map<std::string, std::string>;

// The data- attributes of each state panel, in the page's order. Their
// values are signal names and numbers: nothing in them is escaped.
std::vector<Attributes> panels(const std::string &dom)
{
    std::vector<Attributes> found;
    for (size_t at = 0; (at = dom.find("<article class=\"panel\"", at)) != std::string::npos; ++at) {
        Attributes a;
        const size_t end = dom.find('>', at);
        for (size_t k = dom.find(" data-", at); k < end; k = dom.find(" data-", k + 1)) {
            const size_t eq = dom.find("=\"", k), close = dom.find('"', eq + 2);
            a[dom.substr(k + 1, eq - k - 1)] = dom.substr(eq + 2, close - eq - 2);
        }
        found.push_back(a);
    }
    return found;
}

// One moment of a run: what the panel of process `which` (0: the program,
// 1: its child) must hold. An attribute left out is not checked; alarm < 0:
// data-alarm must be empty.
struct Moment {
    std::string t;
    size_t which;
    Attributes expect;
    double alarm = -1;
};

struct Traced {
    std::string name, mode;
    std::vector<std::string> actions;
    std::vector<Moment> moments;
};

const Traced kRuns[] = {
    {"raise_while_blocked", "blocked", {},
     {{"0.5", 0, {{"data-state", "sleeping"}, {"data-blocked", "SIGUSR1 SIGUSR2"},
                  {"data-pending", "SIGUSR1 SIGUSR2"}, {"data-caught", "SIGUSR1 SIGUSR2"}}},
      {"30", 0, {{"data-state", "ended"}, {"data-pending", ""}, {"data-blocked", ""}}}}},
    {"alarm_then_pause", "alarm", {},
     {{"0.5", 0, {{"data-state", "sleeping"}, {"data-caught", "SIGALRM"}, {"data-pending", ""}}, 1.5},
      {"1.25", 0, {{"data-state", "sleeping"}}, 0.75},
      {"30", 0, {{"data-state", "ended"}}}}},
    {"zombie", "zombie", {},
     {{"0.5", 1, {{"data-state", "zombie"}, {"data-pending", ""}}},
      {"0.5", 0, {{"data-state", "sleeping"}}},
      {"1.5", 1, {{"data-state", "ended"}}},
      {"1.5", 0, {{"data-state", "sleeping"}}}}},
    {"quit_ignored", "quit", {"--at", "0.4", "kill:QUIT", "--at", "1.0", "kill:TERM"},
     {{"0.2", 0, {{"data-state", "sleeping"}, {"data-ignored", "SIGQUIT"}, {"data-pending", ""}}},
      {"0.7", 0, {{"data-state", "sleeping"}, {"data-ignored", "SIGQUIT"}, {"data-pending", ""}}},
      {"30", 0, {{"data-state", "ended"}}}}},
    {"in_a_handler", "handler", {},
     {{"0.5", 0, {{"data-state", "handler"}, {"data-blocked", "SIGUSR1"}, {"data-caught", "SIGUSR1"},
                  {"data-pending", ""}}},
      {"30", 0, {{"data-state", "ended"}}}}},
    // SIGCONT blocked: continued at the send all the same, printing on, the
    // signal pending until the unblock at 2 s.
    {"continued_while_blocked", "contheld", {"--at", "0.3", "kill:STOP", "--at", "0.8", "kill:CONT"},
     {{"0.5", 0, {{"data-state", "stopped"}, {"data-blocked", "SIGCONT"}, {"data-pending", ""}}},
      {"1.2", 0, {{"data-state", "sleeping"}, {"data-pending", "SIGCONT"}}},
      {"2.8", 0, {{"data-state", "sleeping"}, {"data-pending", ""}, {"data-blocked", ""}}}}},
    {"stopped_then_continued", "quit", {"--at", "0.5", "ctrl-z", "--at", "1.5", "kill:CONT", "--at", "2.5", "kill:TERM"},
     {{"1.0", 0, {{"data-state", "stopped"}, {"data-ignored", "SIGQUIT"}}},
      {"2.0", 0, {{"data-state", "sleeping"}}},
      {"30", 0, {{"data-state", "ended"}}}}},
};

void PrintTo(const Traced &run, std::ostream *os) { *os << run.name; }

class Page : public testing::TestWithParam<Traced> {};

TEST_P(Page, PanelsHoldWhatTheKernelHeld)
{
    REQUIRE_CHROMIUM();
    const Traced &run = GetParam();
    const TempDir dir;
    const fs::path page = dir / "page.html";
    ASSERT_NO_FATAL_FAILURE(trace(run.mode, run.actions, {"--end", "5", "--html", page.string()}));
    for (const Moment &m : run.moments) {
        SCOPED_TRACE(run.name + " at t=" + m.t);
        const auto found = panels(dump_dom(page, m.t, dir));
        ASSERT_GT(found.size(), m.which) << "no panel for process " << m.which;
        const Attributes &a = found[m.which];
        for (const auto &[name, value] : m.expect)
            EXPECT_EQ(a.count(name) ? a.at(name) : "(none)", value) << name;
        if (m.alarm < 0)
            EXPECT_EQ(a.count("data-alarm") ? a.at("data-alarm") : "(none)", "");
        else
            EXPECT_NEAR(std::stod(a.at("data-alarm")), m.alarm, 0.05) << "data-alarm";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Page, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Traced> &i) { return i.param.name; });

// A page of the blocked fixture with one question, at 0.3 s.
void page_with_question(const TempDir &dir, const fs::path &page)
{
    std::ofstream(dir / "run.scenario") << "title keys\nprogram \"" PAGE_FIXTURE_PATH "\" -- blocked\n"
                                        << "ask 0.3 Is SIGUSR1 lost, or pending?\nask-pt 0.3 O SIGUSR1 se perde?\n";
    ASSERT_NO_FATAL_FAILURE(
        trace("", {}, {"--lang", "en", "--scenario", (dir / "run.scenario").string(), "--html", page.string()}));
}

// The page with a probe of ours run after its script: it acts as a user
// would (keys, clicks) and notes what it saw in data-probe, in plain words
// that need no unescaping.
std::string probe(const fs::path &page, const std::string &script, const TempDir &dir, int budget_ms = 0)
{
    std::string html = slurp(page);
    const size_t body = html.rfind("</body>");
    html.insert(body, "<script>" + script + "</script>\n");
    std::ofstream(dir / "probed.html") << html;
    const std::string dom = dump_dom(dir / "probed.html", "0", dir, budget_ms);
    const size_t at = dom.find("data-probe=\"");
    return at == std::string::npos ? "" : dom.substr(at + 12, dom.find('"', at + 12) - at - 12);
}

// Keyboard only: End, Home, Right, Right, Left step through the moments,
// and the fragment follows the cursor.
TEST(Page, KeysStepThroughTheRun)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(page_with_question(dir, dir / "page.html"));
    const std::string seen = probe(dir / "page.html", R"(
        const log = [];
        for (const k of ["End", "Home", "ArrowRight", "ArrowRight", "ArrowLeft"]) {
            document.dispatchEvent(new KeyboardEvent("keydown", {key: k, bubbles: true}));
            log.push(location.hash.slice(3));
        }
        document.body.setAttribute("data-probe", log.join(" "));)", dir);
    std::vector<double> t;
    std::stringstream words(seen);
    for (std::string w; words >> w;)
        t.push_back(std::stod(w));
    ASSERT_EQ(t.size(), 5u) << "fragments: " << seen;
    EXPECT_GT(t[0], 0.9) << "End: the run lasts a second and more";
    EXPECT_EQ(t[1], 0) << "Home";
    EXPECT_GT(t[2], 0) << "Right from the start";
    EXPECT_GT(t[3], t[2]) << "Right again";
    EXPECT_EQ(t[4], t[2]) << "Left goes back";
}

// Predict, then reveal: at a question's moment the page asks it, hides
// what comes next until asked to show it, and veils the picture's future.
TEST(Page, AQuestionHidesWhatComesNext)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(page_with_question(dir, dir / "page.html"));
    const std::string seen = probe(dir / "page.html", R"(
        const shown = id => (document.getElementById(id).hidden ? "hidden" : "shown");
        const before = [shown("question"), shown("q-answer"), shown("veil")];
        document.dispatchEvent(new KeyboardEvent("keydown", {key: "Home", bubbles: true}));
        for (let k = 0; k < 50 && Math.abs(parseFloat(location.hash.slice(3)) - 0.3) > 1e-6; ++k)
            document.dispatchEvent(new KeyboardEvent("keydown", {key: "ArrowRight", bubbles: true}));
        const veil = getComputedStyle(document.getElementById("veil"));
        const opaque = veil.backgroundImage.startsWith("repeating") && !/rgba|transparent/.test(veil.backgroundImage) &&
                       veil.opacity === "1";
        const neutral = () => [...document.querySelectorAll("#stage svg rect.wait")].filter(r => r.style.fill).length;
        const asked = [shown("question"), shown("q-answer"), shown("veil"),
                       document.getElementById("q-text").textContent,
                       document.getElementById("q-list").textContent === "" ? "no answer yet" : "answer given away",
                       opaque ? "opaque" : "see-through", neutral() > 0 ? "neutral wait" : "wait told"];
        document.getElementById("q-reveal").click();
        const revealed = [shown("q-answer"), shown("veil"), document.getElementById("q-list").children.length > 0,
                          neutral()];
        document.body.setAttribute("data-probe", [...before, ...asked, ...revealed].join("|"));)", dir);
    EXPECT_EQ(seen, "hidden|hidden|hidden|shown|hidden|shown|Is SIGUSR1 lost, or pending?|no answer yet|opaque|"
                    "neutral wait|shown|hidden|true|0");
}

// "At this moment" lists what has happened, never what comes later in the
// same half millisecond: just before a write, the write is not in it. The
// first write: the fixture's second writes the same words a moment later.
TEST(Page, NowListsNothingAfterTheCursor)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    const fs::path page = dir / "page.html";
    ASSERT_NO_FATAL_FAILURE(trace("blocked", {}, {"--html", page.string()}));
    const std::string html = slurp(page);
    const std::string open = "<script type=\"application/json\" id=\"model\">";
    const size_t from = html.find(open) + open.size();
    const auto model = nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from));
    ASSERT_FALSE(model.at("output").empty());
    const auto &out = model.at("output").front();
    const double t = out.at("t");
    const std::string printed = out.at("text");
    const std::string text = "\u201c" + printed.substr(0, printed.find('\n'));   // as the list quotes it
    const auto now_list = [&](double at) {
        std::ostringstream s;
        s.precision(9);
        s << at;
        const std::string dom = dump_dom(page, s.str(), dir);
        const size_t list = dom.find("id=\"now-list\"");
        return list == std::string::npos ? std::string() : dom.substr(list, dom.find("</ul>", list) - list);
    };
    EXPECT_EQ(now_list(t - 0.0003).find(text), std::string::npos) << "listed before it is printed: " << text;
    const std::string at = now_list(t);
    EXPECT_NE(at.find(text), std::string::npos) << "not listed when printed: " << text << " in " << at;
}

// On a phone the lists and the legend under the axis are text that wraps
// to the screen, each legend line with its mark; on a wide screen the
// picture shows them itself.
TEST(Page, ListsWrapOnAPhone)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(trace("blocked", {}, {"--lang", "en", "--html", (dir / "page.html").string()}));
    const std::string phone = dump_dom(dir / "page.html", "0.5", dir, 0, "375,800");
    EXPECT_NE(phone.find("<body class=\"narrow\">"), std::string::npos);
    const size_t below = phone.find("<div id=\"below\">");
    ASSERT_NE(below, std::string::npos) << "no lists as text, or hidden";
    const std::string lists = phone.substr(below, phone.find("</div>", below) - below);
    EXPECT_NE(lists.find("How to read it:"), std::string::npos);
    EXPECT_NE(lists.find("<svg"), std::string::npos) << "the legend's marks";
    const std::string wide = dump_dom(dir / "page.html", "0.5", dir);
    EXPECT_EQ(wide.find("class=\"narrow\""), std::string::npos);
}

// Play moves the cursor as far as the clock went, times the speed, and
// stops at a question with the question shown. The probe holds the clock
// (performance.now): a browser's own clock runs apart from its timers when
// the machine is loaded, and with it any position read at a fixed moment.
TEST(Page, PlayRunsWithTheClockAndStopsAtAQuestion)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(page_with_question(dir, dir / "page.html"));
    const std::string seen = probe(dir / "page.html", R"(
        let clock = 1000;
        performance.now = () => clock;
        const log = [];
        const note = () => log.push(document.getElementById("slider").value + " " +
            (document.getElementById("question").hidden ? "hidden" : "asked") + " " +
            document.getElementById("b-play").getAttribute("aria-pressed"));
        const steps = [() => { document.getElementById("speed").value = "0.25";
                               document.getElementById("b-play").click(); },
                       () => { clock += 800; }, note,          // a quarter of 0.8 s
                       () => { clock += 2000; }, note,         // past the question at 0.3
                       () => { document.getElementById("speed").value = "1";
                               document.getElementById("b-play").click(); },
                       () => { clock += 250; }, note];
        // Each step once the page's frames (every 20 ms) have seen the last.
        const next = () => { steps.shift()(); if (steps.length) setTimeout(next, 100);
                             else document.body.setAttribute("data-probe", log.join("|")); };
        next();)", dir, 3000);
    EXPECT_EQ(seen, "0.2 hidden true|0.3 asked false|0.55 hidden true");
}

// --lang pt: the page speaks Portuguese, numbers with a decimal comma; and
// blocked and pending signals carry a letter, not a colour alone.
TEST(Page, PortugueseWordsAndLettersBesideColours)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(trace("blocked", {}, {"--lang", "pt", "--html", (dir / "page.html").string()}));
    const std::string dom = dump_dom(dir / "page.html", "0.5", dir);
    EXPECT_NE(dom.find("<html lang=\"pt-BR\">"), std::string::npos);
    for (const char *word : {">bloqueados<", ">pendentes<", ">Reproduzir<", "t = 0,50 s", "dormindo em "})
        EXPECT_NE(dom.find(word), std::string::npos) << word;
    for (const char *chip : {"<span class=\"sig blocked\"><b aria-hidden=\"true\">B</b>SIGUSR1</span>",
                             "<span class=\"sig pending\"><b aria-hidden=\"true\">P</b>SIGUSR1</span>"})
        EXPECT_NE(dom.find(chip), std::string::npos) << chip;
}

// The model a page holds, as the page has it.
nlohmann::json model_of_page(const fs::path &page)
{
    const std::string html = slurp(page);
    const std::string open = "<script type=\"application/json\" id=\"model\">";
    const size_t from = html.find(open) + open.size();
    return nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from));
}

std::string exactly(double t)
{
    std::ostringstream s;
    s.precision(9);
    s << t;
    return s.str();
}

// At the very time of an event the panel shows it done: at SIGUSR1's
// delivery it is no longer pending and its handler runs; at the last
// handler's return none runs.
TEST(Page, StateAtTheModelsOwnMoments)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    const fs::path page = dir / "page.html";
    ASSERT_NO_FATAL_FAILURE(trace("blocked", {}, {"--lang", "en", "--html", page.string()}));
    const auto model = model_of_page(page);
    double delivered = -1, returned = -1;
    for (const auto &e : model.at("events")) {
        if (delivered < 0 && e.at("kind") == "deliver" && e.at("signal") == "SIGUSR1")
            delivered = e.at("t");
        if (delivered >= 0 && e.at("kind") == "handler-exit")
            returned = e.at("t");   // the last: no handler runs after it
    }
    ASSERT_GT(delivered, 0);
    ASSERT_GT(returned, delivered);
    const auto at_delivery = panels(dump_dom(page, exactly(delivered), dir));
    ASSERT_FALSE(at_delivery.empty());
    EXPECT_EQ(at_delivery[0].at("data-state"), "handler");
    EXPECT_EQ(at_delivery[0].at("data-pending").find("SIGUSR1"), std::string::npos) << at_delivery[0].at("data-pending");
    const auto at_return = panels(dump_dom(page, exactly(returned), dir));
    ASSERT_FALSE(at_return.empty());
    EXPECT_NE(at_return[0].at("data-state"), "handler");
}

// A storm of a hundred kills is one item of the page's model, listed once
// with its count and span at any moment inside it, as the picture labels
// it; the panel there shows its handler running.
TEST(Page, AStormIsListedOnceWithItsCount)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    const fs::path page = dir / "page.html";
    runner::Program tool({TIMELINE_PATH, "--lang", "en", "--html", page.string(), "--", STORM_FIXTURE_PATH}, plain());
    const auto end = tool.wait_end(120.0);
    ASSERT_TRUE(end) << "sinais-timeline did not end";
    ASSERT_EQ(*end, runner::exited(0)) << tool.errors();
    const auto model = model_of_page(page);
    double from = -1, to = -1;
    for (const auto &e : model.at("events"))
        if (e.at("kind") == "send" && e.value("n", 0) == 100) {
            from = e.at("t");
            to = e.at("to");
        }
    ASSERT_LT(from, to) << "the hundred kills are not one run";
    const std::string dom = dump_dom(page, exactly((from + to) / 2), dir);
    const size_t list = dom.find("id=\"now-list\"");
    ASSERT_NE(list, std::string::npos);
    const std::string now = dom.substr(list, dom.find("</ul>", list) - list);
    EXPECT_NE(now.find("sends SIGUSR1 to"), std::string::npos) << now;
    EXPECT_NE(now.find("\u00d7100, "), std::string::npos) << now;
    const auto found = panels(dom);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].at("data-caught"), "SIGUSR1");
}

// A thread writes on its process's terminal: one terminal, which shows
// what the sigwait thread printed.
TEST(Page, AThreadPrintsOnItsProcesssTerminal)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    const fs::path page = dir / "page.html";
    runner::Program tool({TIMELINE_PATH, "--lang", "en", "--html", page.string(), "--", THREADS_FIXTURE_PATH}, plain());
    const auto end = tool.wait_end(120.0);
    ASSERT_TRUE(end) << "sinais-timeline did not end";
    ASSERT_EQ(*end, runner::exited(0)) << tool.errors();
    const std::string dom = dump_dom(page, "30", dir);
    size_t terminals = 0;
    for (size_t at = 0; (at = dom.find("<div class=\"terminal\"", at)) != std::string::npos; ++at)
        ++terminals;
    EXPECT_EQ(terminals, 1U);
    const size_t screen = dom.find("<pre class=\"screen\"");
    ASSERT_NE(screen, std::string::npos);
    EXPECT_NE(dom.find("taken by sigwait", screen), std::string::npos);
}

// Which word stands beside which list, in both languages: the blocked
// signal beside "blocked", none beside "pending".
TEST(Page, EachListUnderItsOwnWord)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    const std::pair<std::string, std::pair<std::string, std::string>> langs[] = {
        {"en", {"blocked", "pending"}}, {"pt", {"bloqueados", "pendentes"}}};
    for (const auto &[lang, words] : langs) {
        SCOPED_TRACE(lang);
        const fs::path page = dir / (lang + ".html");
        ASSERT_NO_FATAL_FAILURE(trace("handler", {}, {"--lang", lang, "--html", page.string()}));
        const std::string dom = dump_dom(page, "0.5", dir);
        const auto list = [&](const std::string &word) {
            const size_t at = dom.find("<dt>" + word + "</dt><dd>");
            return at == std::string::npos ? std::string("(no such list)") : dom.substr(at, dom.find("</dd>", at) - at);
        };
        EXPECT_NE(list(words.first).find("SIGUSR1"), std::string::npos) << list(words.first);
        EXPECT_EQ(list(words.second).find("SIGUSR1"), std::string::npos) << list(words.second);
        EXPECT_NE(list(words.second).find(lang == "pt" ? "nenhum" : "none"), std::string::npos) << list(words.second);
    }
}

// What a program prints is shown as text, whatever it holds: it neither
// ends the page's script nor adds an element.
TEST(Page, PrintedTextStaysText)
{
    REQUIRE_CHROMIUM();
    const TempDir dir;
    const std::string hostile = "</script><img id=evil src=x><!--";
    runner::Program tool({TIMELINE_PATH, "--html", (dir / "page.html").string(), "--", "echo", hostile}, plain());
    const auto end = tool.wait_end(120.0);
    ASSERT_TRUE(end) << "sinais-timeline did not end";
    ASSERT_EQ(*end, runner::exited(0)) << tool.errors();
    const std::string dom = dump_dom(dir / "page.html", "30", dir);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("&lt;/script&gt;&lt;img id=evil src=x&gt;&lt;!--"), std::string::npos) << "the terminal shows it";
    EXPECT_NE(dom.find("<article class=\"panel\""), std::string::npos) << "the script ran to its end";
}

// Whatever a page holds, it asks for nothing: no address, no source, no
// style or script from elsewhere.
TEST(Page, LoadsNothingFromOutside)
{
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(trace("blocked", {}, {"--html", (dir / "page.html").string()}));
    const std::string html = slurp(dir / "page.html");
    ASSERT_NE(html.find("</html>"), std::string::npos);
    for (const char *outside : {"http:", "https:", "//cdn", "src=", "href=", "@import", "<link", "fetch(",
                                "XMLHttpRequest", "WebSocket", "<iframe", "<object", "<embed"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    for (size_t at = 0; (at = html.find("url(", at)) != std::string::npos; ++at)
        EXPECT_EQ(html.compare(at, 5, "url(#"), 0) << "not a fragment of the page: " << html.substr(at, 40);
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
}

// The Chrome trace form: valid JSON; on each thread of each process, every
// complete slice ends before the next begins.
TEST(TraceEvent, SlicesNeverOverlapOnAThread)
{
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(trace("blocked", {}, {"--trace-event", (dir / "run.json").string()}));
    const auto doc = nlohmann::json::parse(slurp(dir / "run.json"));
    std::map<std::pair<long, long>, std::vector<std::pair<long long, long long>>> threads;
    size_t slices = 0, instants = 0;
    for (const auto &e : doc.at("traceEvents")) {
        if (e.at("ph") == "X") {
            threads[{e.at("pid"), e.at("tid")}].push_back({e.at("ts"), e.at("dur")});
            ++slices;
        }
        instants += e.at("ph") == "i";
    }
    EXPECT_GE(slices, 5u) << "blocked and pending twice, a wait, a handler";
    EXPECT_GT(instants, 0u);
    for (auto &[thread, list] : threads) {
        std::sort(list.begin(), list.end());
        for (size_t k = 0; k + 1 < list.size(); ++k)
            EXPECT_LE(list[k].first + list[k].second, list[k + 1].first)
                << "pid " << thread.first << " tid " << thread.second << ": slices overlap";
    }
}

}  // namespace
