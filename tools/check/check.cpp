/*
 * Takes one submission from its files to a full list of results. It proves the sandbox works,
 * builds the program, runs the scenarios of the program's plan and has the runs judged. Each stage
 * needs the one before: a failed build ends the report there, and the scenarios must be complete
 * before the handler checker is set up in them. A sandbox that cannot be made is thrown as an
 * error, not reported as a failed check.
 */
#include "check.h"
#include "tempdir.h"

#include "build.h"
#include "plans.h"
#include "symbols.h"
#include "safety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace check {

namespace {

// readlink writes no terminator, so its count sets the length. A failed read gives an empty
// string.
std::string here()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// With none readable the last candidate is returned anyway, so the list must not be empty, and the
// result may name a file that is not there.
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
    // Searches the raw bytes of the whole file for either name; a file that cannot be opened reads
    // as empty and counts as not sanitized.
    std::ifstream f(executable, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    const std::string s = bytes.str();
    return s.find("libasan.so") != std::string::npos || s.find("__asan_init") != std::string::npos;
}

bool has_handlers(Program p) { return p != Program::alvo && p != Program::exterminador; }

std::vector<Result> judged(const Target &t, const Plan &plan, const std::vector<Ran> &runs,
                           const std::map<unsigned long, std::string> &symbols)
{
    // The plan's own results come first and the shared kinds after them; check_submission puts
    // them in the report's order.
    std::vector<Result> results = plan.judge(runs);
    for (Check c : checks_of(t.program)) {
        if (kind(c) == Kind::safety)
            results.push_back(safety(c, runs, symbols));
        else if (kind(c) == Kind::contained)
            results.push_back(contained(c, runs));
        else if (kind(c) == Kind::leftover)
            results.push_back(leftover(c, runs));
    }
    return results;
}

// The handler checker goes into the watched runs, where it can: a
// sanitizer's runtime must own malloc. Its leak checker cannot work under
// strace, and would stall the program's end there.
void watch(Plan &plan, const Pieces &pieces, bool checkable)
{
    const char *asan = getenv("ASAN_OPTIONS");
    // Set last, so it overrides an earlier detect_leaks: verbosity=1 in the environment becomes
    // verbosity=1:detect_leaks=0.
    const std::string no_leaks = std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan + std::string(":") : "") +
                                 "detect_leaks=0";
    for (Scenario &s : plan.scenarios) {
        if (!checkable)
            s.env.push_back(no_leaks);
        if (!s.watched || !checkable)
            continue;
        // This replaces the scenario's preloads, while the environment entries are added to those
        // it has.
        s.preload = {{"handler_check", pieces.handler_check}};
        s.env.push_back("HANDLER_CHECK_STRICT=1");   // a program that silences it ends, and fails
        if (s.deliver > 0)
            s.env.push_back("HANDLER_CHECK_DELIVER=" + std::to_string(s.deliver));
    }
}

}  // namespace

Pieces find_pieces()
{
    const std::string dir = here();
    return {first_of({dir + "/runner-init", dir + "/../libexec/sinais/runner-init"}),
            first_of({dir + "/libhandler_check.so", dir + "/../libexec/sinais/libhandler_check.so"})};
}

Submission check_submission(const Target &t, const Pieces &pieces, unsigned build_seconds)
{
    if (std::string why; !runner::sandbox_works(pieces.init, why)) {
        // Makes the reason one line: newlines become spaces and trailing ones are cut. If nothing
        // but spaces is left, npos + 1 wraps to 0 and the reason is empty.
        std::replace(why.begin(), why.end(), '\n', ' ');
        throw std::runtime_error("bubblewrap cannot make the sandbox here, so nothing was run (a submission never "
                                 "runs outside it): " + why.substr(0, why.find_last_not_of(' ') + 1));
    }
    Submission s{t.program, t.files, {}};
    // Holds the built executable, so it must outlive the runs and the reading of symbols.
    const TempDir dir;
    std::string executable;
    s.results.push_back(build(t, dir.path(), pieces.init, build_seconds, executable));
    if (!s.results.back().passed)
        return s;
    Plan plan = plan_for(t.program);
    if (has_handlers(t.program)) {
        // A copy of the first scenario, watched but not traced. It goes at the end, so the plan's
        // own runs keep their positions, and before watch(), which would otherwise not equip it.
        Scenario safe = plan.scenarios.front();
        safe.trace = false;
        safe.watched = true;
        plan.scenarios.push_back(safe);
    }
    const bool sanitizer = sanitized(executable);
    watch(plan, pieces, !sanitizer);
    const std::string absolute = std::filesystem::absolute(executable).string();
    const Place place{pieces.init, {pieces.init, pieces.handler_check, absolute}, sanitizer};
    const std::vector<Ran> runs = run_all(absolute, plan.scenarios, place);
    // One run without a sandbox discards the whole submission's results, even if the other runs
    // went well.
    for (const Ran &r : runs)
        if (!r.failure.empty())
            throw std::runtime_error("the sandbox could not be made, so nothing was run (a submission never runs "
                                     "outside it): " + r.failure);
    // An unreadable image only leaves the symbol map empty; judging goes on without function
    // names.
    const std::optional<timeline::Image> image = timeline::read_image(absolute);
    const std::map<unsigned long, std::string> symbols = image ? image->functions : std::map<unsigned long, std::string>{};
    std::vector<Result> results = judged(t, plan, runs, symbols);
    // Orders results as checks_of lists them. A result whose check is not listed is dropped, and a
    // listed check without a result adds nothing.
    for (Check c : checks_of(t.program))
        for (const Result &r : results)
            if (r.check == c)
                s.results.push_back(r);
    return s;
}

}  // namespace check
