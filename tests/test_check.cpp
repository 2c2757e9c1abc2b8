// sinais-check as a teacher runs it: on our six programs, which pass every
// check, and on the submissions in tests/submissions/, each of which fails
// with the kinds its fault explains and no other. Every submission runs in
// the checker's sandbox, never here.
#include "runner.h"
#include "submissions/expected.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <set>

using runner::Options;
using runner::Program;

namespace {

struct Checked {
    runner::End end;
    nlohmann::json report;
    std::string errors;
};

Checked check(const std::string &program, const std::string &file, const std::vector<std::string> &more = {})
{
    Options o;
    o.standard_preload = false;
    std::vector<std::string> argv = {SINAIS_CHECK_PATH, "--json", "-"};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {program, file});
    Program p(argv, o);
    const auto end = p.wait_end(60);
    EXPECT_TRUE(end) << "sinais-check still ran after 60 s";
    Checked c{end.value_or(runner::killed_by(SIGKILL)), nullptr, p.errors()};
    c.report = nlohmann::json::parse(p.output(), nullptr, false);
    return c;
}

std::set<std::string> failed_kinds(const nlohmann::json &report)
{
    std::set<std::string> kinds;
    for (const auto &c : report["checks"])
        if (!c["passed"].get<bool>())
            kinds.insert(c["kind"].get<std::string>());
    return kinds;
}

std::string failures(const nlohmann::json &report)
{
    std::string out;
    for (const auto &c : report["checks"])
        if (!c["passed"].get<bool>())
            out += c["id"].get<std::string>() + ": expected " + c["expected"].dump() + ", got " + c["actual"].dump() +
                   "\n";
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
    const Checked c = check(s.program, std::string(SUBMISSIONS_DIR) + "/" + s.file);
    ASSERT_FALSE(c.report.is_discarded()) << c.errors;
    const std::set<std::string> kinds = failed_kinds(c.report);
    for (const std::string &k : s.fails)
        EXPECT_TRUE(kinds.count(k)) << k << " passed:\n" << failures(c.report);
    for (const std::string &k : kinds)
        EXPECT_TRUE(s.fails.count(k) || s.may_fail.count(k)) << k << " failed:\n" << failures(c.report);
    EXPECT_EQ(c.end, runner::exited(s.fails.empty() ? 0 : 1)) << c.errors;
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
        if (geteuid() == 0)
            o.uid = 65534;   // root in a namespace of its own may not drop to nobody there
        std::vector<std::string> argv = k.before;
        argv.insert(argv.end(), {SINAIS_CHECK_PATH, "--json", "-", "alvo", runner::program_path("alvo")});
        Program p(argv, o);
        const auto end = p.wait_end(30);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, runner::exited(1));
        const std::string said = p.errors();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("so nothing was run"), std::string::npos) << said;
        EXPECT_EQ(p.output(), "");
    }
}

// Bad usage: one line on standard error and status 2.
TEST(Usage, AnUnknownProgramOrAMissingFileIsStatusTwo)
{
    for (const auto &args : std::vector<std::vector<std::string>>{{"nenhum", "x.c"}, {"alvo", "/nonexistent.c"}}) {
        Options o;
        o.standard_preload = false;
        std::vector<std::string> argv = {SINAIS_CHECK_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        Program p(argv, o);
        const auto end = p.wait_end(10);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, runner::exited(2));
        const std::string said = p.errors();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(p.output(), "");
    }
}

}  // namespace
