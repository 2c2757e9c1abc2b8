// The timeline tool draws a short traced run: the transcript must tell the
// kernel's events in the order they happened, and the picture must be
// readable: no text over another, none rotated, none cut by the page's edge.
#include "runner.h"
#include "texts.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A scenario in memory: the tool reads it by the test's /proc path, and no
// file is left behind whatever becomes of the test.
class Scenario {
public:
    explicit Scenario(const std::string &text) : fd_(memfd_create("scenario", MFD_CLOEXEC))
    {
        if (fd_ < 0 || write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("memfd");
    }
    ~Scenario() { close(fd_); }
    Scenario(const Scenario &) = delete;
    Scenario &operator=(const Scenario &) = delete;
    std::string path() const { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

const char *const kScenario = "title test\nprogram resiste_interrupcao\nat 1.5 ctrl-c\nat 3.0 ctrl-c\nend 3.5\n";

struct Drawn {
    std::string svg, transcript;
};

// The tool writes the picture and then the transcript to standard output.
Drawn draw(const Scenario &s)
{
    runner::Options o;
    o.standard_preload = false;
    runner::Program tool({TIMELINE_PATH, s.path(), "-"}, o);
    const auto end = tool.wait_end(60.0);
    EXPECT_TRUE(end);
    EXPECT_EQ(end.value_or(runner::End{}), runner::exited(0)) << tool.errors();
    const std::string out = tool.output();
    const size_t cut = out.find("</svg>\n");
    if (cut == std::string::npos)
        return {"", out};
    return {out.substr(0, cut + 7), out.substr(cut + 7)};
}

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

// Where each of `wanted` first occurs in the transcript, each after the one before.
void expect_in_order(const std::string &transcript, const std::vector<std::string> &wanted)
{
    size_t at = 0;
    for (const auto &w : wanted) {
        const size_t found = transcript.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << w;
        at = found + w.size();
    }
}

TEST(Timeline, TellsTheKernelsEventsInOrder)
{
    const Scenario s(kScenario);
    const Drawn d = draw(s);
    SCOPED_TRACE("transcript:\n" + d.transcript);
    // How many passes fall between the events depends on the machine's
    // load; which events come, and their order, do not.
    // The Ctrl-C's time is the tool's clock, the sleep's end strace's: the
    // two may come out in either order within a fraction of a millisecond.
    expect_in_order(d.transcript, {"cut short by a signal", "SIGINT delivered (from the terminal (Ctrl-C)"});
    expect_in_order(d.transcript, {"resiste_interrupcao: SIGINT: handler ouch (sigaction)",
                                   "prints \"" + texts::resiste::kNarration + "\\n\"",
                                   "terminal: Ctrl-C typed",
                                   "SIGINT delivered (from the terminal (Ctrl-C)",
                                   "): ouch runs",
                                   "prints \"" + texts::resiste::kOuch1 + "\\n\"",
                                   "SIGINT: SIG_DFL: default (terminate) (sigaction)",
                                   "the handler returns (rt_sigreturn)",
                                   "terminal: Ctrl-C typed",
                                   "SIGINT delivered (from the terminal (Ctrl-C)",
                                   "): default action: the process ends",
                                   "resiste_interrupcao: ends: killed by SIGINT"});
    const size_t first = d.transcript.find(" terminal: Ctrl-C typed");
    ASSERT_NE(first, std::string::npos);
    const double at = std::stod(d.transcript.substr(d.transcript.rfind('\n', first) + 1));
    EXPECT_GE(at, 1.5);
    EXPECT_LT(at, 2.5);
    for (const std::string said : {"handler ouch", "SIG_DFL: default (terminate)", "delivered: ouch runs"})
        EXPECT_NE(d.svg.find(">" + said + "<"), std::string::npos) << said;
}

TEST(Timeline, PictureTextsNeitherOverlapNorTurnNorGetCut)
{
    const Scenario s(kScenario);
    const Drawn d = draw(s);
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

TEST(Timeline, StopsClearlyWithoutStrace)
{
    const Scenario s(kScenario);
    runner::Options o;
    o.standard_preload = false;
    runner::Program tool({"env", "PATH=/nonexistent", TIMELINE_PATH, s.path(), "-"}, o);
    const auto end = tool.wait_end(30.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(1));
    EXPECT_NE(tool.errors().find("timeline: strace is not installed"), std::string::npos) << tool.errors();
    EXPECT_EQ(tool.output(), "");
}

}  // namespace
