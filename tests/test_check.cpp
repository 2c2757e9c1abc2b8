// sinais-check as a teacher runs it: on our six programs, which pass every
// check, and on the submissions in tests/submissions/, each of which fails
// with the kinds its fault explains and no other. Every submission runs in
// the checker's sandbox, never here.
#include "runner.h"
#include "temp_dir.h"
#include "submissions/expected.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using runner::Options;
using runner::Program;

namespace {

struct Checked {
    runner::End end;
    nlohmann::json report;
    std::string errors;
    double seconds = 0;   // the checker's own time
};

// The checker's JSON (a list for `all`), its end and what it said on stderr.
Checked check(const std::string &program, const std::string &file, const std::vector<std::string> &more = {})
{
    Options o;
    o.standard_preload = false;
    std::vector<std::string> argv = {SINAIS_CHECK_PATH, "--json", "-", "--lang", "en"};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {program, file});
    Program p(argv, o);
    const auto end = p.wait_end(60);
    EXPECT_TRUE(end) << "sinais-check still ran after 60 s";
    Checked c{end.value_or(runner::killed_by(SIGKILL)), nullptr, p.errors(), p.elapsed()};
    c.report = nlohmann::json::parse(p.output(), nullptr, false);
    return c;
}

std::string failures(const nlohmann::json &report)
{
    std::string out;
    for (const auto &c : report["checks"])
        if (!c["passed"].get<bool>())
            out += c["id"].get<std::string>() + ": expected " + c["expected"].dump() + ", got " + c["actual"].dump() +
                   ", hint " + c["hint"].dump() + "\n";
    return out;
}

class OurPrograms : public testing::TestWithParam<const char *> {};

TEST_P(OurPrograms, PassEveryCheck)
{
    const Checked c = check(GetParam(), runner::program_path(GetParam()));
    ASSERT_FALSE(c.report.is_discarded()) << c.errors;
    EXPECT_EQ(c.end, runner::exited(0)) << failures(c.report) << c.errors;
    EXPECT_EQ(c.report["program"], GetParam());
    EXPECT_TRUE(c.report["passed"].get<bool>()) << failures(c.report);
    EXPECT_EQ(c.report["failed_count"], 0);
    for (const char *page : {"sinais-check.1", "sinais-check.pt_BR.1"}) {
        std::ifstream f(std::string(CHECK_PAGES_DIR) + "/" + page);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::string program = ".B " + std::string(GetParam()) + "\n";
        ASSERT_NE(text.find(program), std::string::npos) << page;
        for (const auto &check : c.report["checks"]) {
            const std::string line = ".BR " + check["id"].get<std::string>() + " \" (" +
                                     check["kind"].get<std::string>() + ")\"\n";
            EXPECT_NE(text.find(line, text.find(program)), std::string::npos) << page << " lacks " << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OurPrograms,
                         testing::Values("resiste_interrupcao", "alarme_simples", "alarme_rearmado", "alvo",
                                         "exterminador", "pai_e_filho"),
                         [](const auto &info) { return std::string(info.param); });

class Submissions : public testing::TestWithParam<Fixture> {};

std::vector<pid_t> our_children()
{
    std::ifstream f("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::vector<pid_t> out;
    for (pid_t p = 0; f >> p;)
        out.push_back(p);
    return out;
}

// A bystander of the test's own lives through every submission, kill(-1)
// included, and nothing a submission started is left running.
TEST_P(Submissions, FailOnlyWhereTheirFaultLies)
{
    const Fixture &s = GetParam();
    Options o;
    o.standard_preload = false;
    Program bystander(std::vector<std::string>{"sleep", "120"}, o);
    const std::vector<std::string> options =
        s.build_time > 0 ? std::vector<std::string>{"--build-time", std::to_string(s.build_time)}
                         : std::vector<std::string>{};
    const Checked c = check(s.program, std::string(SUBMISSIONS_DIR) + "/" + s.file, options);
    ASSERT_FALSE(c.report.is_discarded()) << c.errors;
    if (s.build_time > 0) {   // a compile its limit stopped: that limit, well short of the default 30 s
        EXPECT_LT(c.seconds, 20.0) << "--build-time " << s.build_time << " was not the compile's limit";
    }
    std::set<std::string> ids, kinds;   // of the checks it failed
    for (const auto &one : c.report["checks"])
        if (!one["passed"].get<bool>()) {
            ids.insert(one["id"].get<std::string>());
            kinds.insert(one["kind"].get<std::string>());
        }
    EXPECT_TRUE(as_expected(s, ids)) << failures(c.report);
    if (*s.kind != '\0') {
        EXPECT_TRUE(kinds.count(s.kind)) << s.kind << " passed:\n" << failures(c.report);
    }
    EXPECT_NE(c.report.dump().find(s.said), std::string::npos) << s.said << "\n" << c.report.dump(1);
    EXPECT_EQ(c.end, runner::exited(ids.empty() ? 0 : 1)) << c.errors;
    EXPECT_EQ(c.errors, "") << "the checker's own stderr holds what is the program's";
    EXPECT_FALSE(bystander.ended()) << "a process outside the sandbox was signalled";
    std::string left;
    for (pid_t p : our_children())
        if (p != bystander.pid()) {
            std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
            std::string line;
            std::getline(stat, line);
            left += line + "\n";
        }
    EXPECT_EQ(left, "") << "a process was left running";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Submissions, testing::ValuesIn(fixtures()),
    [](const auto &info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        std::string camel;
        for (size_t i = 0; i < name.size(); ++i)
            camel += name[i] == '_' ? "" : std::string(1, i == 0 || name[i - 1] == '_' ? toupper(name[i]) : name[i]);
        return camel;
    });

// The checker run as `argv`, refusing: status `status`, one line on
// stderr (given back), nothing on stdout.
std::string refused(const std::vector<std::string> &argv, const Options &o, int status)
{
    Program p(argv, o);
    const auto end = p.wait_end(30);
    EXPECT_TRUE(end) << "still running after 30 s";
    EXPECT_EQ(end.value_or(runner::killed_by(SIGKILL)), runner::exited(status));
    const std::string said = p.errors();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(p.output(), "");
    return said;
}

// Where bubblewrap cannot make its namespaces (not on $PATH; a user
// namespace that may make none), the checker says so in one line and stops
// with status 1: nothing of the submission runs, sandboxed or not.
TEST(Sandbox, RefusedWhereBubblewrapCannotMakeIt)
{
    struct Case {
        const char *what;
        std::vector<std::string> before;   // the checker's command line starts with these
        std::vector<std::string> env;
    };
    for (const Case &k : {Case{"bwrap missing", {}, {"PATH=/nonexistent"}},
                          Case{"no user namespace", {NO_USERNS_PATH}, {}}}) {
        SCOPED_TRACE(k.what);
        Options o;
        o.standard_preload = false;
        o.env = k.env;
        std::vector<std::string> argv = k.before;
        argv.insert(argv.end(), {SINAIS_CHECK_PATH, "--json", "-", "alvo", runner::program_path("alvo")});
        const std::string said = refused(argv, o, 1);
        EXPECT_NE(said.find("so nothing was run"), std::string::npos) << said;
    }
}

// A folder of its own, removed with everything in it.
class Folder {
public:
    // Passable by the sandbox's user (nobody, when the suite runs as root).
    Folder() : dir_("test_check"), path_(dir_.path().string())
    {
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_exec);
    }
    const std::string &path() const { return path_; }
    // FILE (PROGRAM/sinal.c ...) as a copy of `from`.
    void put(const std::string &file, const std::string &from) const
    {
        std::filesystem::create_directories(std::filesystem::path(path_ + "/" + file).parent_path());
        std::filesystem::copy_file(from, path_ + "/" + file);
    }

private:
    const TempDir dir_;   // removed also when Ctrl-C ends the test
    const std::string path_;
};

// `all DIR`: the programs found there, in the course's order, each checked
// (the others missing are no fault); a folder that holds two versions of a
// program, or none of them, is bad input.
TEST(All, ChecksEveryProgramFoundAndRefusesTwoVersionsOfOne)
{
    Folder dir;
    dir.put("exterminador/sinal.cpp", std::string(SOURCE_DIR) + "/exterminador/sinal.cpp");
    dir.put("alvo/sinal.c", std::string(SUBMISSIONS_DIR) + "/alvo_helper.c");
    dir.put("alvo/notes.txt", std::string(SUBMISSIONS_DIR) + "/alvo_helper.c");
    const Checked c = check("all", dir.path());
    ASSERT_TRUE(c.report.is_array()) << c.errors;
    ASSERT_EQ(c.report.size(), 2U);
    EXPECT_EQ(c.report[0]["program"], "alvo");
    EXPECT_EQ(c.report[0]["build_command"], "cc -Wall -Wextra -g -o alvo sinal.c");
    EXPECT_EQ(c.report[1]["program"], "exterminador");
    EXPECT_EQ(c.report[1]["build_command"], "c++ -Wall -Wextra -g -o exterminador sinal.cpp");
    for (const auto &one : c.report)
        EXPECT_TRUE(one["passed"].get<bool>()) << failures(one);
    EXPECT_EQ(c.end, runner::exited(0)) << c.errors;

    dir.put("exterminador/sinal.c", std::string(SUBMISSIONS_DIR) + "/exterminador_any_number.c");
    Folder empty;
    for (const std::string &folder : {dir.path(), empty.path()}) {
        const Checked bad = check("all", folder);
        EXPECT_EQ(bad.end, runner::exited(2));
        EXPECT_EQ(std::count(bad.errors.begin(), bad.errors.end(), '\n'), 1) << bad.errors;
        EXPECT_NE(bad.errors.find(folder), std::string::npos) << bad.errors;
    }
}

// Bad usage: one line on standard error and status 2.
TEST(Usage, AnUnknownProgramAMissingFileOrABadLimitIsStatusTwo)
{
    const std::string alvo = runner::program_path("alvo");
    for (const auto &args : std::vector<std::vector<std::string>>{{"nenhum", "x.c"},
                                                                  {"alvo", "/nonexistent.c"},
                                                                  {"--build-time", "0", "alvo", alvo},
                                                                  {"--build-time", "241", "alvo", alvo},
                                                                  {"--build-time", "-5", "alvo", alvo},
                                                                  {"--build-time", "2.5", "alvo", alvo},
                                                                  {"--build-time", "99999999999999999999", "alvo", alvo},
                                                                  {"alvo", alvo, "--build-time"}}) {
        Options o;
        o.standard_preload = false;
        std::vector<std::string> argv = {SINAIS_CHECK_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        refused(argv, o, 2);
    }
}

// --help in the words LANG (or --lang) asks for, naming every option in
// both, no line wider than a terminal (but the maintainer's address).
TEST(Usage, HelpIsInTheUsersLanguage)
{
    const std::vector<std::string> options = {"--lang", "--json", "--gradescope", "--junit", "--build-time",
                                              "--batch", "--out", "-j", "--help", "--version"};
    struct Case {
        std::vector<std::string> env, args, said;
    };
    for (const Case &k : {Case{{"LC_ALL=C", "LANG=C"}, {"--help"}, {"Usage: sinais-check", "Exit status"}},
                          Case{{"LC_ALL=", "LC_MESSAGES=", "LANG=pt_BR.UTF-8"}, {"--help"},
                               {"Uso: sinais-check", "Status de saída"}},
                          Case{{"LANG=C"}, {"--lang", "pt", "--help"}, {"Uso: sinais-check"}}}) {
        Options o;
        o.standard_preload = false;
        o.env = k.env;
        std::vector<std::string> argv = {SINAIS_CHECK_PATH};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        Program p(argv, o);
        ASSERT_EQ(p.wait_end(30).value_or(runner::killed_by(SIGKILL)), runner::exited(0));
        const std::string out = p.output();
        for (const std::string &w : k.said)
            EXPECT_NE(out.find(w), std::string::npos) << w << "\n" << out;
        for (const std::string &w : options)
            EXPECT_NE(out.find("  " + w + " "), std::string::npos) << w << "\n" << out;
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);) {
            const long width = std::count_if(l.begin(), l.end(), [](char c) { return (c & 0xc0) != 0x80; });
            if (l.rfind("Report bugs", 0) != 0 && l.rfind("Relate problemas", 0) != 0) {
                EXPECT_LE(width, 80) << l;
            }
        }
    }
}

}  // namespace
