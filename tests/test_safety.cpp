#include "checks.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <unistd.h>

using runner::Options;
using runner::Program;

namespace {

struct Call {
    const char *what;     // what bad_handler's handler calls
    const char *caught;   // the function the checker must name, or "" for none
};
void PrintTo(const Call &c, std::ostream *os) { *os << c.what; }

class HandlerChecker : public testing::TestWithParam<Call> {};

// The checker that every program's tests run under must itself see a
// handler that calls an unsafe function, and stay quiet about write.
TEST_P(HandlerChecker, SeesUnsafeCallsInsideAHandler)
{
#ifndef HANDLER_CHECK_PATH
    GTEST_SKIP() << "the checker is not preloaded in a sanitized build";
#else
    Options o;
    o.env = {std::string("BAD_HANDLER=") + GetParam().what};
    Program p(BAD_HANDLER_PATH, o);
    ASSERT_TRUE(p.wait_end(5.0));
    const std::string found = p.take_reports();
    const std::string caught = GetParam().caught;
    // main's fflush after the handler (which exit never reaches), with
    // SIGUSR1 caught and not blocked, is a call the signal could land in:
    // said, but no fault of a handler's.
    if (caught != "exit") {
        EXPECT_NE(found.find("handler_check: interruptible 10 fflush\n"), std::string::npos) << found;
    }
    if (caught.empty()) {
        EXPECT_EQ(found.find("signal handler"), std::string::npos) << found;
        EXPECT_EQ(found.find("unsafe"), std::string::npos) << found;
    } else {
        EXPECT_NE(found.find("handler_check: " + caught + " called inside a signal handler\n"), std::string::npos)
            << found;
        EXPECT_NE(found.find("handler_check: unsafe 10 " + caught + " 0x"), std::string::npos) << found;
        EXPECT_NE(p.errors().find("handler_check: " + caught), std::string::npos) << "reported on stderr too";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Calls, HandlerChecker,
                         testing::Values(Call{"printf", "printf"}, Call{"exit", "exit"}, Call{"new", "malloc"},
                                         Call{"snprintf", "snprintf"}, Call{"write", ""}),
                         [](const auto &info) { return std::string(info.param.what); });

// A library that does not load (the loader skips what it cannot load and
// runs the program all the same, as with a path split at a blank): the start
// fails, naming it, and the program is gone before it got any input. Shown
// on alvo: an exterminador runs only with a guard that did load.
TEST(Preload, ThatDoesNotLoadFailsTheStart)
{
    Options o;
    o.preload = {{"kill_guard", "/dev/null"}};
    o.preload_timeout = 2.0;
    try {
        Program p("alvo", o);
        ADD_FAILURE() << "started without its library";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("kill_guard was not loaded"), std::string::npos) << e.what();
    }
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::string left;
    children >> left;
    EXPECT_EQ(left, "") << "a process was left running";
}

class Dependencies : public testing::TestWithParam<const char *> {};

TEST_P(Dependencies, OnlyTheCAndCxxRuntime)
{
    std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"};
#ifdef SANITIZED
    allowed.insert({"libasan.so.8", "libubsan.so.1"});
#endif
    Options o;
    o.standard_preload = false;
    Program readelf({"readelf", "-d", runner::program_path(GetParam())}, o);
    const auto end = readelf.wait_end(10.0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, runner::exited(0)) << readelf.errors();
    int needed = 0;
    for (const std::string &l : readelf.texts()) {
        if (l.find("(NEEDED)") == std::string::npos)
            continue;
        ++needed;
        const std::string lib = l.substr(l.find('[') + 1, l.find(']') - l.find('[') - 1);
        EXPECT_TRUE(allowed.count(lib)) << GetParam() << " needs " << lib;
    }
    EXPECT_GT(needed, 0) << "readelf showed nothing";
}

INSTANTIATE_TEST_SUITE_P(Programs, Dependencies,
                         testing::ValuesIn(programs::kAll),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
