// sinais-timeline: run a program under strace and write what the kernel did
// with its signals. Stages: request, record, derive, write; every failure
// ends here with one line and a status (2: bad input; 1: the run failed).
#include "derive.h"
#include "model_lanes.h"
#include "request.h"
#include "run.h"
#include "write/writers.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <unistd.h>

#ifndef SINAIS_VERSION
#define SINAIS_VERSION "unknown"
#endif

namespace {

using namespace timeline;

void write_to(const std::string &where, const std::string &text)
{
    if (where == "-") {
        std::cout << text << std::flush;
        if (!std::cout)
            throw std::runtime_error("standard output: " + std::string(strerror(errno)));
        return;
    }
    std::ofstream f(where, std::ios::binary);
    if (!(f << text) || !f.flush())
        throw std::runtime_error(where + ": " + strerror(errno));
}

// Every lane an action named is one of the run's, at some time.
void require_lanes(const Request &r, const Model &m)
{
    for (const Timed &a : r.actions) {
        if (a.lane.empty() || find_lane(m, a.lane) != nullptr)
            continue;
        std::string names;
        for (const Process &p : m.processes)
            names += (names.empty() ? "" : ", ") + p.name;
        throw BadInput("no lane " + a.lane + " in this run (its lanes: " + names + ")");
    }
}

// Each file can be written, before a run of many seconds is made for it.
void require_writable(const Request &r)
{
    for (const auto *out : {&r.svg, &r.txt, &r.json, &r.html, &r.trace_event}) {
        if (!*out || **out == "-")
            continue;
        const size_t slash = (*out)->rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : (*out)->substr(0, slash);
        if (access(dir.c_str(), W_OK) != 0)
            throw std::runtime_error(**out + ": " + strerror(errno));
    }
}

// With no --end and every output in a file, the terminal would stay silent
// for the whole run: one line on stderr says what it waits for.
void say_how_long(const Request &r)
{
    const bool to_stdout = (!r.svg && !r.txt && !r.json && !r.html && !r.trace_event) || r.svg == "-" ||
                           r.txt == "-" || r.json == "-" || r.html == "-" || r.trace_event == "-";
    if (r.end || to_stdout)
        return;
    std::cerr << "sinais-timeline: tracing " << r.programs[0].argv[0] << " until it ends, at most "
              << static_cast<int>(kLongestRun) << " s (--end S to change)\n" << std::flush;
}

void write_all(const Request &r, const Model &m)
{
    const Words words(r.lang);
    const bool any = r.svg || r.txt || r.json || r.html || r.trace_event;
    if (r.json)
        write_to(*r.json, write_json(m));
    if (r.txt || !any)
        write_to(r.txt.value_or("-"), write_transcript(m, words));
    if (r.svg)
        write_to(*r.svg, write_svg(m, words));
    if (r.html)
        write_to(*r.html, write_html(m, words));
    if (r.trace_event)
        write_to(*r.trace_event, write_trace_event(m));
}

int run(const std::vector<std::string> &args)
{
    const Request r = parse_command_line(args);
    if (r.help) {
        std::cout << usage();
        return 0;
    }
    if (r.version) {
        std::cout << "sinais-timeline (sinais) " SINAIS_VERSION "\n";
        return 0;
    }
    Request named = r;
    if (named.title.empty())
        for (const std::string &a : r.programs[0].argv)
            named.title += (named.title.empty() ? "" : " ") + a;
    require_writable(named);
    say_how_long(named);
    const Model m = derive(record(named), named);
    require_lanes(named, m);
    require_events(m);
    write_all(named, m);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const timeline::BadInput &e) {
        std::cerr << "sinais-timeline: " << e.what() << "\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "sinais-timeline: " << e.what() << "\n";
        return 1;
    }
}
