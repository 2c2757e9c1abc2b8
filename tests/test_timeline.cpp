// The timeline tool draws a short real run; the picture must show its lines,
// signals and end, in the order they happened.
#include "harness.h"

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
    const std::string command = std::string(TIMELINE_PATH) + " " + base + "/s.scenario " + base + "/s.svg " + base +
                                "/s.txt";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string svg = slurp(base + "/s.svg");
    const std::string txt = slurp(base + "/s.txt");
    std::filesystem::remove_all(base);

    const auto m = marks(svg);
    std::vector<std::string> kinds;
    for (const auto &x : m)
        kinds.push_back(x.substr(0, x.find(':')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"line", "line", "signal", "line", "line", "signal", "end"})) << svg;
    ASSERT_EQ(m.size(), 7U);
    EXPECT_NE(m[0].find("AlO Mundo Cruel! Voo dormir por  1 segundo."), std::string::npos) << m[0];
    EXPECT_NE(m[2].find("Ctrl-C: SIGINT from terminal to resiste_interrupcao"), std::string::npos) << m[2];
    EXPECT_NE(m[3].find("Ah, Ah, Ah-  Eu nAo morro com : 2  | Peno menos, da primeira vez. Tente denovo.. | AlO"),
              std::string::npos)
        << m[3];
    EXPECT_NE(m[6].find("killed by SIGINT"), std::string::npos) << m[6];
    EXPECT_NE(svg.find("cut short at 1.5"), std::string::npos) << "the wait the first Ctrl-C cut short";
    EXPECT_NE(txt.find("1.50  >> Ctrl-C: SIGINT (terminal to resiste_interrupcao)"), std::string::npos) << txt;
}

}  // namespace
