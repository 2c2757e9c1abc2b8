// The timeline tool draws a short real run; the picture must show its lines,
// signals and end, in the order they happened.
#include "runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The <title> of each line, signal and end mark, in document order.
std::vector<std::string> marks(const std::string &svg)
{
    std::vector<std::string> found;
    for (size_t at = 0; (at = svg.find("<g class=\"", at)) != std::string::npos; ++at) {
        const size_t cls = at + 10;
        const std::string kind = svg.substr(cls, svg.find('"', cls) - cls);
        if (kind == "wait")
            continue;
        const size_t t = svg.find("<title>", at) + 7;
        found.push_back(kind + ": " + svg.substr(t, svg.find("</title>", t) - t));
    }
    return found;
}

TEST(Timeline, DrawsWhatTheRunShowedInOrder)
{
    char dir[] = "/tmp/timeline_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    std::ofstream(base + "/s.scenario") << "title test\nprogram resiste_interrupcao\nwait \"AlO Mundo\" 1\n"
                                           "at 1.5 ctrl-c\nat 3.0 ctrl-c\nend 3.5\n";
    runner::Options o;
    o.standard_preload = false;
    runner::Program timeline({TIMELINE_PATH, base + "/s.scenario", base + "/s.svg", base + "/s.txt"}, o);
    const auto end = timeline.wait_end(60.0);
    ASSERT_TRUE(end);
    ASSERT_EQ(*end, runner::exited(0)) << timeline.errors();
    const std::string svg = slurp(base + "/s.svg");
    const std::string txt = slurp(base + "/s.txt");
    std::filesystem::remove_all(base);

    SCOPED_TRACE("transcript:\n" + txt);

    // How many passes fall before each Ctrl-C depends on the machine's load;
    // what each mark is and the order of the marks do not.
    const auto m = marks(svg);
    ASSERT_GE(m.size(), 6U) << svg;
    const std::string pass = "AlO Mundo Cruel! Voo dormir por  1 segundo.";
    std::vector<size_t> signals;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].rfind("signal: ", 0) == 0) {
            signals.push_back(i);
            EXPECT_NE(m[i].find(" s: Ctrl-C: SIGINT from terminal to resiste_interrupcao"), std::string::npos) << m[i];
        }
    ASSERT_EQ(signals.size(), 2U) << svg;
    for (size_t i = 0; i < signals[0]; ++i)
        EXPECT_TRUE(m[i].rfind("line: ", 0) == 0 && m[i].find(pass) != std::string::npos) << m[i];
    EXPECT_GT(signals[0], 0U) << "the first pass comes before the first Ctrl-C";
    EXPECT_EQ(m[signals[0] + 1].rfind("line: ", 0), 0U) << m[signals[0] + 1];
    EXPECT_NE(m[signals[0] + 1].find(" s: Ah, Ah, Ah-  Eu nAo morro com : 2  | Peno menos, da primeira vez. Tente denovo.."),
              std::string::npos)
        << m[signals[0] + 1];
    EXPECT_EQ(signals[1], m.size() - 2) << "nothing but the end after the second Ctrl-C";
    EXPECT_EQ(m.back(), "end: resiste_interrupcao: killed by SIGINT");
    EXPECT_NE(svg.find("cut short at "), std::string::npos) << "the wait the first Ctrl-C cut short";
    const size_t first = txt.find("  >> Ctrl-C: SIGINT (terminal to resiste_interrupcao)");
    ASSERT_NE(first, std::string::npos) << txt;
    const double at = std::stod(txt.substr(txt.rfind('\n', first) + 1));
    EXPECT_GE(at, 1.5) << txt;
    EXPECT_LT(at, 2.5) << txt;
}

}  // namespace
