// What sinais-timeline's tracing costs a program: SIGINT to resiste_interrupcao's
// report, on its own and under strace with the tool's options, all on one
// CPU as the tool runs them
// (--seccomp-bpf: only the calls the model reads stop the program), and, as
// the floor of any tracing by strace, under strace tracing no call at all:
// the delivery of a signal stops a traced program whatever is traced. They
// take turns, so a noisy moment hits all alike; each pair gives a difference.
#include "bench.h"

#include "run.h"

#include <csignal>
#include <iostream>

namespace bench {

namespace {

// kill() to the report of a fresh resiste_interrupcao, traced or not; -1
// when it did not come.
double report_time(const std::vector<std::string> &trace)
{
    Run p({runner::program_path("resiste_interrupcao")}, {}, trace);
    if (p.wait_line("AlO", 10.0) < 0)
        return -1;
    const double t0 = runner::now();
    p->send(SIGINT);
    const double t = p.wait_line("Ah, Ah, Ah-", 5.0);
    return t > 0 ? t - t0 : -1;
}

}  // namespace

void measure_tracing(const Settings &s, Table &table)
{
    timeline::one_cpu();   // as the tool runs them; the last section, so nothing else is bound
    const std::vector<std::string> nothing = {"-f", "--seccomp-bpf", "-q", "-e", "trace=none"};
    if (report_time(nothing) < 0) {   // no strace here, or no ptrace allowed
        std::cerr << "bench: no report under strace: tracing not measured\n";
        return;
    }
    Samples plain, traced, bare, added, added_bare;
    const int rounds = s.smoke ? 5 : 300;
    for (int i = 0; i < rounds; ++i) {
        const double a = report_time({});
        const double b = report_time(timeline::trace_options());
        const double c = report_time(nothing);
        for (const auto &[v, t] : {std::pair<Samples *, double>{&plain, a}, {&traced, b}, {&bare, c}})
            if (t > 0)
                v->push_back(t);
        if (a > 0 && b > 0)
            added.push_back(b - a);
        if (a > 0 && c > 0)
            added_bare.push_back(c - a);
    }
    table.section("Tracing: SIGINT to resiste_interrupcao's report, under sinais-timeline's strace", "ms");
    table.row("untraced", plain, "untraced", plain, 1e3);
    table.row("strace --seccomp-bpf, the tool's calls", traced, "untraced", plain, 1e3);
    table.row("strace, no call traced (the signal's stop alone)", bare, "untraced", plain, 1e3);
    table.row("added by the tool's tracing (each round's difference)", added, "", {}, 1e3);
    table.row("added by the signal's stop alone", added_bare, "", {}, 1e3);
}

}  // namespace bench
