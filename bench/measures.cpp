// One function a measurement; each adds its section to the table.
#include "bench.h"
#include "programs.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <list>
#include <numeric>
#include <random>
#include <utility>

namespace bench {

namespace {

const std::string kNarration = "AlO Mundo Cruel! Voo dormir por  1 segundo.";
const std::string kPass = "Estou num loop infinito";

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::string first;   // the line to wait for
    Samples samples;
};

// Our programs, less exterminador where its guard is not built; its name
// says that the guard is loaded into it.
std::vector<std::pair<std::string, std::string>> ours()
{
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string name : programs::kAll)
        if (name != "exterminador")
            named.emplace_back(name, name);
        else if (can_guard())
            named.emplace_back(name, name + " (kill guard loaded)");
    return named;
}

std::vector<Contender> startup_contenders(const Settings &s)
{
    std::vector<Contender> up = {{"floor", {FLOOR_PATH}, "AlO", {}}};
    for (const auto &[name, label] : ours())
        up.push_back({label, {runner::program_path(name)}, "", {}});   // its first line, whatever it is
    up.push_back(
        {"sh with trap", {"sh", "-c", "trap 'echo caught' INT; echo '" + kNarration + "'; sleep 1"}, "AlO", {}});
    if (!s.python.empty())
        up.push_back({"python3 with signal",
                      {s.python, "-c",
                       "import signal, time\nsignal.signal(signal.SIGINT, lambda s, f: None)\n"
                       "print('" + kNarration + "', flush=True)\ntime.sleep(1)\n"},
                      "AlO",
                      {}});
    return up;
}

// A fresh process signalled once it shows `ready`: kill() to its report.
void time_fresh(const std::string &name, const std::string &ready, int sig, const std::string &report, Samples &v)
{
    Run p({runner::program_path(name)});
    if (p.wait_line(ready) < 0)
        return;
    const double t0 = runner::now();
    p->send(sig);
    if (const double t = p.wait_line(report); t > 0)
        v.push_back(t - t0);
}

// A long-lived process signalled from outside: kill() to its report.
void time_outside(Run &p, Samples &v)
{
    const double t0 = runner::now();
    p->send(SIGALRM);
    if (const double t = p.wait_line(kAlarmReport, 3.0); t > 0)
        v.push_back(t - t0);
}

}  // namespace

// Exec to the first line read on a pipe. Each round in another order: a
// start right after Python's exit, which leaves the machine busy, is slower,
// and must not always fall on one contender.
void measure_startup(const Settings &s, Table &table)
{
    std::vector<Contender> up = startup_contenders(s);
    std::mt19937 random(1);
    std::vector<size_t> order(up.size());
    std::iota(order.begin(), order.end(), 0);
    for (int i = 0; i < s.starts; ++i) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t k : order) {
            Run p(up[k].argv);
            if (const double t = p.wait_line(up[k].first); t > 0)
                up[k].samples.push_back(t - p->started());
        }
    }
    table.section("Start-up: exec to first line", "ms");
    for (const auto &c : up)
        table.row(c.name, c.samples, "floor", up[0].samples, 1e3);
}

Listeners::Listeners(const Settings &s)
    : simples({runner::program_path("alarme_simples")}),
      rearmado({runner::program_path("alarme_rearmado")}),
      sh({"sh", "-c", "trap 'echo \"" + kAlarmReport + "\"' ALRM; echo pronto; while :; do sleep 1; done"})
{
    if (!s.python.empty())
        python = std::make_unique<Run>(std::vector<std::string>{
            s.python, "-c",
            "import signal, time\n"
            "signal.signal(signal.SIGALRM, lambda s, f: print('" + kAlarmReport + "', flush=True))\n"
            "print('pronto', flush=True)\n"
            "while True: time.sleep(1)\n"});
}

// kill() to the report line read on a pipe.
void measure_signals(const Settings &s, Listeners &l, Table &table)
{
    Samples resiste, pai, simples, rearmado, sh, py;
    const double settle = 9.0 - (runner::now() - l.simples->started());   // past their own alarms
    if (settle > 0)
        runner::Program::pump_all({&*l.simples, &*l.rearmado, &*l.sh}, settle);
    l.sh.wait_line("pronto");
    if (l.python)
        l.python->wait_line("pronto");
    const double budget_until = runner::now() + s.script_budget;
    for (int i = 0; i < s.signals; ++i) {
        time_fresh("resiste_interrupcao", "AlO", SIGINT, "Ah, Ah, Ah-", resiste);
        time_fresh("pai_e_filho", " Apos a funcao signal()", SIGALRM, "Alarme foi desligado.", pai);
        time_outside(l.simples, simples);
        time_outside(l.rearmado, rearmado);
        if (runner::now() < budget_until) {
            time_outside(l.sh, sh);
            if (l.python)
                time_outside(*l.python, py);
        }
    }
    table.section("Signal to report: kill() to the report line", "ms");
    const std::string base = l.python ? "python3 with signal" : "sh with trap";
    const Samples &base_lat = l.python ? py : sh;
    table.row("resiste_interrupcao, first SIGINT", resiste, base, base_lat, 1e3);
    table.row("alarme_simples, outside SIGALRM", simples, base, base_lat, 1e3);
    table.row("alarme_rearmado, outside SIGALRM", rearmado, base, base_lat, 1e3);
    table.row("pai_e_filho's parent, SIGALRM", pai, base, base_lat, 1e3);
    table.row("sh with trap, SIGALRM", sh, base, base_lat, 1e3);
    if (l.python)
        table.row("python3 with signal, SIGALRM", py, base, base_lat, 1e3);
}

namespace {

// Report read minus the moment it was due, 5 s after `armed`, the line
// printed right after alarm() returned.
void alarm_error(Run &p, double armed, const std::string &report, Samples &v)
{
    const double t = p.wait_line(report, 0);
    if (armed > 0 && t > 0)
        v.push_back(t - armed - 5.0);
}

// Starts `argv` and waits for the line it prints once alarm() has returned:
// read at once, as nothing else is being waited for, its time is when the
// alarm was armed.
double start_armed(std::list<Run> &runs, const std::vector<std::string> &argv, const std::string &armed)
{
    runs.emplace_back(argv);
    return runs.back().wait_line(armed);
}

// Each pass's length less 1 s, from the passes read.
void pass_drift(Run &p, int passes, Samples &v)
{
    Samples t;
    for (double x; (x = p.wait_line(kPass, 0)) > 0;)
        t.push_back(x);
    for (size_t k = 1; k < t.size() && k <= static_cast<size_t>(passes); ++k)
        v.push_back(t[k] - t[k - 1] - 1.0);
}

}  // namespace

// All runs side by side: the alarm clock's punctuality, and the loop's drift.
void measure_alarms(const Settings &s, Table &table)
{
    std::list<Run> floors, simples, rearmados;
    Samples armed_f, armed_s, armed_r;
    for (int i = 0; i < s.runs; ++i) {
        armed_f.push_back(start_armed(floors, {FLOOR_PATH, "alarm"}, "armed"));
        armed_s.push_back(
            start_armed(simples, {runner::program_path("alarme_simples")}, "Valor retornado pela funcao alarm()"));
        rearmados.emplace_back(std::vector<std::string>{runner::program_path("alarme_rearmado")});
    }
    Run sh_loop({"sh", "-c", "while :; do sleep 1; echo '" + kPass + "'; done"});
    std::vector<runner::Program *> all = {&*sh_loop};
    for (auto *runs : {&floors, &simples, &rearmados})
        for (auto &r : *runs)
            all.push_back(&*r);
    for (const double until = runner::now() + 5.5 + s.passes + 1.5; runner::now() < until;)
        runner::Program::pump_all(all, until - runner::now());
    Samples floor, err_s, err_r, drift, drift_sh;
    auto armed = armed_f.begin();
    for (auto &r : floors)
        alarm_error(r, *armed++, "rang", floor);
    armed = armed_s.begin();
    for (auto &r : simples)
        alarm_error(r, *armed++, kAlarmReport, err_s);
    for (auto &r : rearmados)
        armed_r.push_back(r.wait_line("Novo valor retornado pela funcao alarm()", 0));
    armed = armed_r.begin();
    for (auto &r : rearmados)
        alarm_error(r, *armed++, kAlarmReport, err_r);
    pass_drift(simples.front(), s.passes, drift);
    pass_drift(sh_loop, s.passes, drift_sh);
    table.section("Alarm punctuality: report read minus 5 s after alarm() returned", "ms");
    table.row("floor: alarm(5), pause()", floor, "floor", floor, 1e3);
    table.row("alarme_simples, alarm(5)", err_s, "floor", floor, 1e3);
    table.row("alarme_rearmado, re-armed alarm(5)", err_r, "floor", floor, 1e3);
    table.section("Loop drift: each pass's length minus 1 s", "ms");
    table.row("alarme_simples", drift, "sh loop with sleep 1", drift_sh, 1e3);
    table.row("sh loop with sleep 1", drift_sh, "sh loop with sleep 1", drift_sh, 1e3);
}

namespace {

// A fresh alvo each time; `killer` starts the killing process and notes
// when the kill was asked for. Until the target's end is seen.
void time_kill(Samples &v, const std::function<std::unique_ptr<Run>(pid_t, double &)> &killer)
{
    Run target({runner::program_path("alvo")});
    target.wait_line("Meu pid");
    double t0 = 0;
    const auto k = killer(target->pid(), t0);
    if (target->wait_end(2.0))   // no kill(1) on this machine: no sample
        v.push_back(runner::now() - t0);
}

std::unique_ptr<Run> at_prompt(pid_t pid, double &t0)
{
    auto ext = std::make_unique<Run>(std::vector<std::string>{runner::program_path("exterminador")},
                                     std::vector<pid_t>{pid});
    ext->wait_line("Eu sou");
    usleep(2000);   // at the prompt, waiting
    t0 = runner::now();
    (*ext)->type(std::to_string(pid) + "\n");
    return ext;
}

std::unique_ptr<Run> with_start(pid_t pid, double &t0)
{
    t0 = runner::now();
    auto ext = std::make_unique<Run>(std::vector<std::string>{runner::program_path("exterminador")},
                                     std::vector<pid_t>{pid});
    (*ext)->type(std::to_string(pid) + "\n");
    return ext;
}

std::unique_ptr<Run> kill_command(pid_t pid, double &t0)
{
    t0 = runner::now();
    return std::make_unique<Run>(std::vector<std::string>{"kill", "-9", std::to_string(pid)});
}

}  // namespace

void measure_kills(const Settings &s, Table &table)
{
    if (!can_guard())
        return;
    Samples prompt, start, command;
    for (int i = 0; i < s.starts; ++i) {
        time_kill(prompt, at_prompt);
        time_kill(start, with_start);
        time_kill(command, kill_command);
    }
    table.section("Kill latency: until the target's end is seen", "ms");
    table.row("exterminador, number typed at its prompt", prompt, "kill -9", command, 1e3);
    table.row("exterminador, started with the number", start, "kill -9", command, 1e3);
    table.row("kill -9", command, "kill -9", command, 1e3);
}

// VmHWM, read while the program waits: exec starts it afresh, unlike
// ru_maxrss, which keeps the pages of the forked benchmark from before.
void measure_memory(const Settings &s, Table &table)
{
    struct Mem {
        std::string name;
        std::vector<std::string> argv;
        Samples kib;
    };
    std::vector<Mem> mem = {{"/bin/sleep", {"sleep", "2"}, {}}, {"floor", {FLOOR_PATH}, {}}};
    for (const auto &[name, label] : ours())
        mem.push_back({label, {runner::program_path(name)}, {}});
    for (int i = 0; i < (s.smoke ? 1 : 5); ++i)
        for (auto &m : mem) {
            Run p(m.argv);
            p->collect(0.3);
            std::ifstream status("/proc/" + std::to_string(p->pid()) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    m.kib.push_back(std::stod(line.substr(6)));
        }
    table.section("Peak resident memory", "KiB");
    for (const auto &m : mem)
        table.row(m.name, m.kib, "/bin/sleep", mem[0].kib, 1);
}

}  // namespace bench
