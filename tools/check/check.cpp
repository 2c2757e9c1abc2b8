#include "check.h"
#include "tempdir.h"

#include "build.h"
#include "plans.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace check {

namespace {

std::string here()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

std::string first_of(const std::vector<std::string> &candidates)
{
    for (const std::string &c : candidates)
        if (access(c.c_str(), R_OK) == 0)
            return c;
    return candidates.back();
}

// Whether the program is built with a sanitizer, whose runtime must own
// malloc: the handler checker cannot be loaded into it.
bool sanitized(const std::string &executable)
{
    std::ifstream f(executable, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    const std::string s = bytes.str();
    return s.find("libasan.so") != std::string::npos || s.find("__asan_init") != std::string::npos;
}

// What the handler checker reported: the first unsafe call a handler made.
Result safety(Check c, const Ran &r, bool checked)
{
    Result res = passed(c);
    if (!checked) {
        res.note = Note::not_checked_sanitized;
        return res;
    }
    const std::string said = "handler_check: ";
    const size_t at = r.reports.find(said);
    if (at == std::string::npos)
        return res;
    const size_t end = r.reports.find(' ', at + said.size());
    UnsafeCall call;
    call.function = r.reports.substr(at + said.size(), end - at - said.size());
    return failed(c, Never{}, call, Hint::unsafe_in_handler);
}

bool has_handlers(Program p) { return p != Program::alvo && p != Program::exterminador; }

std::vector<Result> judged(const Target &t, const Plan &plan, const std::vector<Ran> &runs, bool checked)
{
    std::vector<Result> results = plan.judge(runs);
    const std::vector<Check> &all = checks_of(t.program);
    for (Check c : all) {
        if (kind(c) == Kind::safety)
            results.push_back(safety(c, runs.back(), checked));
        else if (kind(c) == Kind::contained)
            results.push_back(contained(c, runs));
        else if (kind(c) == Kind::leftover)
            results.push_back(leftover(c, runs));
    }
    return results;
}

}  // namespace

Pieces find_pieces()
{
    const std::string dir = here();
    return {first_of({dir + "/runner-init", dir + "/../libexec/sinais/runner-init"}),
            first_of({dir + "/libhandler_check.so", dir + "/../libexec/sinais/libhandler_check.so"})};
}

Submission check_submission(const Target &t, const Pieces &pieces)
{
    Submission s{t.program, t.files, {}};
    const TempDir dir;
    std::string executable;
    s.results.push_back(build(t, dir.path(), executable));
    if (!s.results.back().passed)
        return s;
    Plan plan = plan_for(t.program);
    const bool checked = !sanitized(executable);
    if (has_handlers(t.program)) {
        Scenario safe = plan.scenarios.front();
        safe.trace = false;
        if (checked)
            safe.preload = {{"handler_check", pieces.handler_check}};
        plan.scenarios.push_back(safe);
    }
    const std::string absolute = std::filesystem::absolute(executable).string();
    const Place place{pieces.init, {pieces.init, pieces.handler_check, absolute}};
    const std::vector<Ran> runs = run_all(absolute, plan.scenarios, place);
    for (const Ran &r : runs)
        if (!r.failure.empty())
            throw std::runtime_error("the sandbox could not be made, so nothing was run (a submission never runs "
                                     "outside it): " + r.failure);
    std::vector<Result> results = judged(t, plan, runs, checked);
    for (Check c : checks_of(t.program))
        for (const Result &r : results)
            if (r.check == c)
                s.results.push_back(r);
    return s;
}

}  // namespace check
