// The set-up a new user follows: the README's install line names what the
// build, the tests and CI's script need; the first command needs a
// compiler only; whatever the tests lack, the configure step names the
// Debian package to install.
#include "docs.h"
#include "runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string kSource = SOURCE_DIR;

std::set<std::string> all_matches(const std::string &text, const std::regex &re)
{
    std::set<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
        found.insert((*m)[1]);
    return found;
}

// The packages of the README's one `sudo apt install` line.
std::vector<std::string> install_line()
{
    std::vector<std::string> errors;
    std::vector<std::string> lines;
    for (const auto &b : docs::markdown_blocks(kSource + "/README.md", errors))
        for (const auto &l : b.lines)
            if (l.rfind("sudo apt install ", 0) == 0 && l.find("./") == std::string::npos)
                lines.push_back(l);
    EXPECT_EQ(lines.size(), 1U) << "one line installs everything";
    std::vector<std::string> packages;
    std::istringstream words(lines.empty() ? "" : lines[0].substr(17));
    for (std::string w; words >> w;)
        packages.push_back(w);
    return packages;
}

TEST(Setup, TheInstallLineNamesWhatTheBuildNeeds)
{
    const auto line = install_line();
    const std::set<std::string> listed(line.begin(), line.end());
    EXPECT_EQ(listed.size(), line.size()) << "a package named twice";
    // What .ci/run installs on a fresh machine, but for CI's own tools.
    std::set<std::string> needed;
    std::istringstream run(docs::slurp(kSource + "/.ci/run"));
    const std::regex need(R"(need\+=\(([a-z0-9.+-]+)\))");
    for (std::string l; std::getline(run, l);)
        if (std::smatch m; std::regex_search(l, m, need) && l.find("# CI only") == std::string::npos)
            needed.insert(m[1]);
    EXPECT_GE(needed.size(), 6U);
    // What the build's own messages tell a user to install.
    std::string cmake;
    for (const char *f : {"/CMakeLists.txt", "/tests/CMakeLists.txt", "/tools/CMakeLists.txt", "/bench/CMakeLists.txt"})
        cmake += docs::slurp(kSource + f);
    for (const auto &re : {std::regex(R"(list\(APPEND missing ([a-z0-9.+-]+)\))"),
                           std::regex(R"(sudo apt install ([a-z0-9.+-]+)\))"), std::regex(R"(Debian: ([a-z0-9.+-]+))")})
        for (const auto &p : all_matches(cmake, re))
            needed.insert(p);
    for (const auto &p : needed)
        EXPECT_TRUE(listed.count(p)) << p << " is needed, and the install line lacks it";
    // The rest brings what the README has the reader run, and says so.
    const std::string readme = docs::slurp(kSource + "/README.md");
    const std::string setup = readme.substr(readme.find("## Set-up"), readme.find("## Safe to try") - readme.find("## Set-up"));
    for (const auto &p : line)
        if (!needed.count(p)) {
            EXPECT_TRUE(p == "procps" || p == "man-db" || p == "manpages-dev") << p << ": needed by nothing";
            EXPECT_NE(setup.find("`" + p + "`"), std::string::npos) << p << ": the Set-up says what it is for";
        }
}

struct Configure {
    std::vector<std::string> args;   // after cmake -S SOURCE -B DIR
    int status;
    std::string says;                // on stdout or stderr
};

runner::End run_cmake(const std::vector<std::string> &args, std::string &said)
{
    std::vector<std::string> argv = {CMAKE_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    runner::Options o;
    o.standard_preload = false;
    runner::Program cmake(argv, o);
    const auto end = cmake.wait_end(240.0);
    said = cmake.output() + cmake.errors();
    EXPECT_TRUE(end) << "cmake did not end: " << said;
    return end.value_or(runner::End{});
}

// A missing package: a plain configure goes on without the tests, and says
// what to install; the test preset stops, and says it too.
TEST(Setup, EachMissingPackageIsNamed)
{
    const std::string gtest = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";
    const std::string json = "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON";
    const Configure cases[] = {
        {{gtest, json}, 0, "Tests not built: they need libgtest-dev nlohmann-json3-dev (sudo apt install libgtest-dev "
                           "nlohmann-json3-dev)"},
        {{json}, 0, "(sudo apt install nlohmann-json3-dev)"},
        {{"--preset", "test", gtest}, 1, "not installed: libgtest-dev\n"},
        {{"--preset", "test", json}, 1, "sudo apt install nlohmann-json3-dev\n"},
    };
    for (const Configure &c : cases) {
        const TempDir dir("sinais-setup");
        std::vector<std::string> args = {"-S", kSource, "-B", dir.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string said;
        EXPECT_EQ(run_cmake(args, said), runner::exited(c.status)) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

// The README's first command on a machine with a compiler and nothing
// else the tests need: it builds and the program starts.
TEST(Setup, TheFirstCommandNeedsOnlyACompiler)
{
    const TempDir dir("sinais-setup");
    std::string said;
    ASSERT_EQ(run_cmake({"-S", kSource, "-B", dir.path().string(), "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                         "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON"},
                        said),
              runner::exited(0))
        << said;
    ASSERT_EQ(run_cmake({"--build", dir.path().string(), "-j", "--target", "resiste_interrupcao"}, said),
              runner::exited(0))
        << said;
    runner::Options o;
    o.standard_preload = false;
    runner::Program program({(dir / "bin/resiste_interrupcao").string()}, o);
    EXPECT_TRUE(program.wait_lines(1, 10.0)) << program.errors();
}

}  // namespace
