// The set-up a new user follows: the README's install line names what the
// build, the tests and CI's script need; the first command needs a
// compiler only; whatever the tests lack, the configure step names the
// Debian package to install.
#include "docs.h"
#include "runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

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

// The README's line that holds `text`, in a block of examples.
std::string readme_line(const std::string &text)
{
    std::vector<std::string> errors;
    for (const auto &b : docs::markdown_blocks(kSource + "/README.md", errors))
        for (const auto &l : b.lines)
            if (l.find(text) != std::string::npos)
                return l;
    ADD_FAILURE() << "the README has no example with " << text;
    return "";
}

// One student on a shared lab server: a user of their own (one with no
// name, as `-u "$(id -u)"` allows), a home folder, and a build of their own
// there, as a checkout of their own gives them.
struct Student {
    explicit Student(uid_t id) : uid(id), home("sinais-lab")
    {
        namespace fs = std::filesystem;
        fs::create_directories(home / "build/bin");
        for (const char *program : {"sinais-timeline", "alarme_simples"})
            fs::copy_file(runner::program_path(program), home / ("build/bin/" + std::string(program)));
        for (const auto &f : fs::recursive_directory_iterator(home.path()))
            EXPECT_EQ(lchown(f.path().c_str(), uid, uid), 0) << f.path();
        EXPECT_EQ(chown(home.path().c_str(), uid, uid), 0);
    }
    // A command line of the README as this student's shell runs it: ~ is
    // the home, build/bin/ the own build, $USER the user's number.
    std::vector<std::string> argv(const std::string &line) const
    {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string w; in >> w;) {
            w = std::regex_replace(w, std::regex("^~/"), home.path().string() + "/");
            w = std::regex_replace(w, std::regex("^build/bin/"), (home / "build/bin/").string());
            words.push_back(w == "\"$USER\"" ? std::to_string(uid) : w);
        }
        return words;
    }
    std::unique_ptr<runner::Program> start(const std::string &line) const
    {
        runner::Options o;
        o.standard_preload = false;
        o.uid = static_cast<int>(uid);
        o.env = {"HOME=" + home.path().string()};
        return std::make_unique<runner::Program>(argv(line), o);
    }
    uid_t uid;
    TempDir home;
};

// Two numbers no user of this machine has.
std::vector<uid_t> free_uids()
{
    std::vector<uid_t> ids;
    for (uid_t id = 61000; ids.size() < 2 && id < 62000; ++id)
        if (getpwuid(id) == nullptr)
            ids.push_back(id);
    return ids;
}

// Each line runs for both students at once, and ends well for both.
void both(const Student &a, const Student &b, const std::string &line, const std::string &input = "")
{
    SCOPED_TRACE(line);
    auto pa = a.start(line), pb = b.start(line);
    for (auto *p : {pa.get(), pb.get()}) {
        if (!input.empty()) {
            p->type(input);
            p->close_input();
        }
    }
    for (auto *p : {pa.get(), pb.get()}) {
        const auto end = p->wait_end(60.0);
        ASSERT_TRUE(end) << line;
        EXPECT_EQ(*end, runner::exited(0)) << p->errors();
    }
}

// A lab server: two students follow the README at the same moment, each in
// a home of their own. What one writes never stands in the other's way, and
// each pgrep and ps sees only the student's own processes.
TEST(Setup, TheLabStepsHoldForTwoStudentsAtOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the steps as two other users";
    const auto ids = free_uids();
    ASSERT_EQ(ids.size(), 2U);
    const Student a(ids[0]), b(ids[1]);
    std::vector<std::string> errors;
    std::string source;
    for (const auto &block : docs::markdown_blocks(kSource + "/README.md", errors))
        if (block.kind == docs::Kind::Code)
            for (const auto &l : block.lines)
                source += l + "\n";
    for (const Student *s : {&a, &b}) {
        std::ofstream(s->home / "late_usr1.c") << source;
        ASSERT_EQ(chown((s->home / "late_usr1.c").c_str(), s->uid, s->uid), 0);
    }
    // Compile the README's program and draw it.
    const std::string draw = readme_line("cc -o ~/");
    for (size_t from = 0, to; from < draw.size(); from = to + 4) {
        to = std::min(draw.find(" && ", from), draw.size());
        ASSERT_NO_FATAL_FAILURE(both(a, b, draw.substr(from, to - from)));
    }
    // Keep the log.
    const std::string log = readme_line("| tee ~/");
    ASSERT_NO_FATAL_FAILURE(both(a, b, log.substr(log.find("tee ")), "AlO\n"));
    for (const Student *s : {&a, &b}) {
        struct stat st {};
        EXPECT_EQ(stat((s->home / "late_usr1.svg").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, s->uid);
        EXPECT_GT(st.st_size, 1000);
        EXPECT_EQ(docs::slurp((s->home / "resiste_interrupcao.log").string()), "AlO\n");
    }
    // Find your own program, and look at your own processes.
    auto ra = a.start("build/bin/alarme_simples"), rb = b.start("build/bin/alarme_simples");
    ASSERT_TRUE(ra->wait_lines(1, 5.0) && rb->wait_lines(1, 5.0));
    for (const auto &[s, own, other] : {std::tuple{&a, ra.get(), rb.get()}, std::tuple{&b, rb.get(), ra.get()}}) {
        auto pgrep = s->start(readme_line("pgrep -n -u \"$USER\" -x alarme_simples"));
        ASSERT_TRUE(pgrep->wait_end(10.0));
        EXPECT_EQ(pgrep->output(), std::to_string(own->pid()) + "\n");
        auto list = s->start(readme_line("ps -o "));
        ASSERT_TRUE(list->wait_end(10.0));
        std::set<std::string> pids;
        std::istringstream rows(list->output());
        for (std::string row; std::getline(rows, row);)
            pids.insert(row.substr(0, row.find(' ', row.find_first_not_of(' '))).substr(row.find_first_not_of(' ')));
        EXPECT_TRUE(pids.count(std::to_string(own->pid()))) << list->output();
        EXPECT_FALSE(pids.count(std::to_string(other->pid()))) << list->output();
    }
}

}  // namespace
