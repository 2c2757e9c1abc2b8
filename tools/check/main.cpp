// sinais-check: build a student's version of one of the six programs, run
// its behaviours in a sandbox and report what differs. Stages: request,
// build, run the checks, write; every failure ends here with one line and a
// status (2: bad usage or input; 1: a check failed or the checker could not
// run them).
#include "batch.h"
#include "check.h"
#include "graders.h"
#include "request.h"
#include "writers.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#ifndef SINAIS_VERSION
#define SINAIS_VERSION "unknown"
#endif

namespace {

using namespace check;

void write_to(const std::string &where, const std::string &text)
{
    if (where == "-") {
        std::cout << text << std::flush;
        return;
    }
    std::ofstream f(where, std::ios::binary);
    if (!(f << text) || !f.flush())
        throw std::runtime_error(where + ": " + strerror(errno));
}

// Gradescope's results.json and JUnit XML, where asked for: for `all`,
// every program is asked about, found or not.
void write_graders(const Request &r, const std::vector<Submission> &all, const Words &words)
{
    if (r.gradescope)
        write_to(*r.gradescope, write_gradescope(all, r.all ? all_programs() : std::vector<Program>{all.front().program},
                                                 words));
    if (r.junit)
        write_to(*r.junit, write_junit(all, words));
}

int run(const std::vector<std::string> &args)
{
    const Request r = parse_command_line(args);
    if (r.help) {
        std::cout << usage(r.lang);
        return 0;
    }
    if (r.version) {
        std::cout << "sinais-check (sinais) " SINAIS_VERSION "\n";
        return 0;
    }
    if (r.batch)
        return run_batch(r);
    const Words words(r.lang);
    const Pieces pieces = find_pieces();
    std::vector<Submission> all;
    for (const Target &t : r.targets) {
        all.push_back(check_submission(t, pieces, r.build_seconds));
        if (r.json != "-" && r.gradescope != "-" && r.junit != "-")
            std::cout << write_text(all.back(), words) << std::flush;
    }
    if (r.json)
        write_to(*r.json, r.all ? write_json(all, words) : write_json(all.front(), words));
    write_graders(r, all, words);
    for (const Submission &s : all)
        if (!s.passed())
            return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const check::BadUsage &e) {
        std::cerr << "sinais-check: " << e.what() << "\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "sinais-check: " << e.what() << "\n";
        return 1;
    }
}
