// sinais-check on each of our programs, given as an executable (no
// compile): the wall time of the whole check, against the bound it keeps,
// its longest scenario's own time plus 1 s. Its scenarios run side by
// side, so the longest one, not their sum, sets the time.
#include "bench.h"

#include "plans.h"

#include <algorithm>

namespace bench {

namespace {

// The longest scenario the checker runs for `p`, in seconds.
double longest_scenario(check::Program p)
{
    double longest = 0;
    for (const check::Scenario &s : check::plan_for(p).scenarios)
        longest = std::max(longest, s.until);
    return longest;
}

double one_check(const std::string &program)
{
    runner::Options o;
    o.standard_preload = false;
    const double start = runner::now();
    runner::Program checker({CHECK_PATH, "--json", "/dev/null", program, runner::program_path(program)}, o);
    checker.collect(0);
    const auto end = checker.wait_end(120);
    if (!end || !(*end == runner::exited(0)))
        throw std::runtime_error("sinais-check failed on our " + program + ":\n" + checker.output() + checker.errors());
    return runner::now() - start;
}

}  // namespace

void measure_check(const Settings &s, Table &table)
{
    table.section("sinais-check on our program: the whole check, against its longest scenario's limit + 1 s", "s");
    const int samples = s.smoke ? 1 : 3;
    for (check::Program p : check::all_programs()) {
        if (s.smoke && p != check::Program::alvo)
            continue;   // one program keeps the row working
        Samples took;
        for (int i = 0; i < samples; ++i)
            took.push_back(one_check(check::name(p)));
        table.row(check::name(p), took, "its longest scenario's limit + 1 s", {longest_scenario(p) + 1.0}, 1.0);
    }
}

}  // namespace bench
