// Benchmark: how fast and how exactly the programs react, next to a floor
// (a program that only writes its line) and to the same behaviour written in
// sh and in Python. Contenders take turns, sample by sample, so that a noisy
// moment of the machine hits them all alike. Prints a Markdown table and
// writes it to a file.
//   bench [--smoke] [--out FILE]
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string program(const std::string &name) { return std::string(PROGRAM_DIR) + "/" + name; }

struct Proc {
    pid_t pid = -1;
    int out = -1;
    int in = -1;
    double started = 0;
    std::string partial;
    std::vector<std::pair<double, std::string>> lines;
    size_t next = 0;   // first line not yet waited for
    bool reaped = false;
};

Proc spawn(const std::vector<std::string> &argv)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        perror("pipe");
        exit(1);
    }
    Proc p;
    p.started = now();
    p.pid = fork();
    if (p.pid == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            signal(s, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(p.pid, p.pid);
    close(in[0]);
    close(out[1]);
    p.in = in[1];
    p.out = out[0];
    fcntl(p.out, F_SETFL, O_NONBLOCK);
    fcntl(p.in, F_SETFD, FD_CLOEXEC);
    fcntl(p.out, F_SETFD, FD_CLOEXEC);
    return p;
}

// Reads what the processes have written, waiting at most `timeout` for some.
void pump(const std::vector<Proc *> &procs, double timeout)
{
    std::vector<pollfd> fds;
    for (Proc *p : procs)
        fds.push_back({p->out, POLLIN, 0});
    // Never negative: a deadline passed while it was computed would wait forever.
    if (poll(fds.data(), fds.size(), static_cast<int>(std::max(0.0, timeout) * 1000)) <= 0)
        return;
    const double t = now();
    char buf[65536];
    for (size_t i = 0; i < procs.size(); ++i) {
        if (!(fds[i].revents & POLLIN))
            continue;
        ssize_t n;
        while ((n = read(procs[i]->out, buf, sizeof buf)) > 0)
            for (ssize_t k = 0; k < n; ++k) {
                if (buf[k] != '\n') {
                    procs[i]->partial += buf[k];
                    continue;
                }
                procs[i]->lines.emplace_back(t, procs[i]->partial);
                procs[i]->partial.clear();
            }
    }
}

// The time the next line that begins with `prefix` was read, or -1.
double wait_line(Proc &p, const std::string &prefix, double timeout = 5.0)
{
    const double until = now() + timeout;
    for (;;) {
        for (; p.next < p.lines.size(); ++p.next)
            if (p.lines[p.next].second.rfind(prefix, 0) == 0)
                return p.lines[p.next++].first;
        if (now() > until)
            return -1;
        pump({&p}, until - now());
    }
}

// Waits for the process to end, at most `timeout` seconds.
bool reap(Proc &p, double timeout = 1e9)
{
    for (const double until = now() + timeout; !p.reaped; usleep(100)) {
        int status;
        if (waitpid(p.pid, &status, WNOHANG) == p.pid)
            p.reaped = true;
        else if (now() > until)
            return false;
    }
    return true;
}

void finish(Proc &p)
{
    kill(-p.pid, SIGKILL);
    reap(p);
    while (waitpid(-p.pid, nullptr, WNOHANG) > 0) {
    }
    close(p.out);
    close(p.in);
}

void type(Proc &p, const std::string &text)
{
    if (write(p.in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        perror("write");
}

std::string python_path()
{
    FILE *f = popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r");
    char buf[4096] = "";
    if (f == nullptr)
        return "";
    if (fgets(buf, sizeof buf, f) == nullptr)
        buf[0] = '\0';
    pclose(f);
    std::string path = buf;
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

struct Table {
    std::ostringstream md;
    void section(const std::string &title, const std::string &unit)
    {
        md << "\n| " << title << " (" << unit << ") | n | median | p99 | baseline | its median | ratio |\n"
           << "|---|---:|---:|---:|---|---:|---:|\n";
    }
    void row(const std::string &name, const std::vector<double> &v, const std::string &base_name,
             const std::vector<double> &base, double scale)
    {
        char line[512];
        const double m = percentile(v, 0.5) * scale;
        const double b = percentile(base, 0.5) * scale;
        snprintf(line, sizeof line, "| %s | %zu | %.3f | %.3f | ", name.c_str(), v.size(), m,
                 percentile(v, 0.99) * scale);
        md << line;
        if (base.empty()) {
            md << "- | - | - |\n";
            return;
        }
        snprintf(line, sizeof line, "%s | %.3f | %.2fx |\n", base_name.c_str(), b, m / b);
        md << line;
    }
};

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::string first;    // the line to wait for at start
    std::vector<double> samples;
};

const std::string kAlarmReport = "O sinal 14 foi recebido: SIGALRM";

}  // namespace

int main(int argc, char **argv)
{
    bool smoke = false;
    std::string out_path = "bench-results.md";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out_path = argv[++i];
    }
    signal(SIGPIPE, SIG_IGN);
    const int starts = smoke ? 5 : 200;
    const int signals = smoke ? 10 : 1000;
    const int runs = smoke ? 1 : 10;
    const int passes = smoke ? 3 : 30;
    const double script_budget = smoke ? 1.0 : 20.0;   // seconds a slow script baseline may take
    const std::string python = python_path();
    const std::string narration = "AlO Mundo Cruel! Voo dormir por  1 segundo.";
    Table table;

    // Long-lived contenders for the latency of outside SIGALRMs start now,
    // so that their own alarms (5 s, 8 s) are over when the measuring starts.
    Proc simples = spawn({program("alarme_simples")});
    Proc rearmado = spawn({program("alarme_rearmado")});
    Proc sh_alarm = spawn({"sh", "-c", "trap 'echo \"" + kAlarmReport + "\"' ALRM; echo pronto; "
                                       "while :; do sleep 1; done"});
    Proc py_alarm;
    if (!python.empty())
        py_alarm = spawn({python, "-c",
                          "import signal, time\n"
                          "signal.signal(signal.SIGALRM, lambda s, f: print('" + kAlarmReport + "', flush=True))\n"
                          "print('pronto', flush=True)\n"
                          "while True: time.sleep(1)\n"});

    // 1. Start-up: exec to the first line read on a pipe.
    std::vector<Contender> up = {
        {"floor", {FLOOR_PATH}, "AlO", {}},
        {"resiste_interrupcao", {program("resiste_interrupcao")}, "AlO", {}},
        {"alarme_simples", {program("alarme_simples")}, "Gerando", {}},
        {"alarme_rearmado", {program("alarme_rearmado")}, "Gerando", {}},
        {"alvo", {program("alvo")}, "Meu pid", {}},
        {"exterminador", {program("exterminador")}, "Eu sou", {}},
        {"pai_e_filho", {program("pai_e_filho")}, "O alarme", {}},
        {"sh with trap", {"sh", "-c", "trap 'echo caught' INT; echo '" + narration + "'; sleep 1"}, "AlO", {}},
    };
    if (!python.empty())
        up.push_back({"python3 with signal",
                      {python, "-c",
                       "import signal, time\nsignal.signal(signal.SIGINT, lambda s, f: None)\n"
                       "print('" + narration + "', flush=True)\ntime.sleep(1)\n"},
                      "AlO",
                      {}});
    // Each round in another order: a start right after Python's exit, which
    // leaves the machine busy, is slower, and must not always fall on one.
    std::mt19937 random(1);
    std::vector<size_t> order(up.size());
    std::iota(order.begin(), order.end(), 0);
    for (int i = 0; i < starts; ++i) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t k : order) {
            Contender &c = up[k];
            Proc p = spawn(c.argv);
            const double t = wait_line(p, c.first);
            if (t > 0)
                c.samples.push_back(t - p.started);
            finish(p);
        }
    }
    table.section("Start-up: exec to first line", "ms");
    for (const auto &c : up)
        table.row(c.name, c.samples, "floor", up[0].samples, 1e3);

    // 2. Signal to report: kill() to the report line read on a pipe.
    std::vector<double> resiste, pai, lat_simples, lat_rearmado, lat_sh, lat_py;
    const double settle = 9.0 - (now() - simples.started);
    if (settle > 0)
        pump({&simples, &rearmado, &sh_alarm}, settle);
    wait_line(sh_alarm, "pronto");
    if (!python.empty())
        wait_line(py_alarm, "pronto");
    const double budget_until = now() + script_budget;
    auto outside = [](Proc &p, std::vector<double> &v) {
        const double t0 = now();
        kill(p.pid, SIGALRM);
        const double t = wait_line(p, kAlarmReport, 3.0);
        if (t > 0)
            v.push_back(t - t0);
    };
    // A fresh process each time, signalled once it shows `ready`.
    auto fresh = [](const std::string &name, const std::string &ready, int sig, const std::string &report,
                    std::vector<double> &v) {
        Proc p = spawn({program(name)});
        if (wait_line(p, ready) > 0) {
            const double t0 = now();
            kill(p.pid, sig);
            const double t = wait_line(p, report);
            if (t > 0)
                v.push_back(t - t0);
        }
        finish(p);
    };
    for (int i = 0; i < signals; ++i) {
        fresh("resiste_interrupcao", "AlO", SIGINT, "Ah, Ah, Ah-", resiste);
        fresh("pai_e_filho", " Apos a funcao signal()", SIGALRM, "Alarme foi desligado.", pai);
        outside(simples, lat_simples);
        outside(rearmado, lat_rearmado);
        if (now() < budget_until) {
            outside(sh_alarm, lat_sh);
            if (!python.empty())
                outside(py_alarm, lat_py);
        }
    }
    for (Proc *p : {&simples, &rearmado, &sh_alarm, &py_alarm})
        if (p->pid > 0)
            finish(*p);
    table.section("Signal to report: kill() to the report line", "ms");
    const std::string base = python.empty() ? "sh with trap" : "python3 with signal";
    const std::vector<double> &base_lat = python.empty() ? lat_sh : lat_py;
    table.row("resiste_interrupcao, first SIGINT", resiste, base, base_lat, 1e3);
    table.row("alarme_simples, outside SIGALRM", lat_simples, base, base_lat, 1e3);
    table.row("alarme_rearmado, outside SIGALRM", lat_rearmado, base, base_lat, 1e3);
    table.row("pai_e_filho's parent, SIGALRM", pai, base, base_lat, 1e3);
    table.row("sh with trap, SIGALRM", lat_sh, base, base_lat, 1e3);
    if (!python.empty())
        table.row("python3 with signal, SIGALRM", lat_py, base, base_lat, 1e3);

    // 3. Alarm punctuality, all runs side by side; and the drift of the loop.
    std::vector<Proc> s_runs, r_runs;
    for (int i = 0; i < runs; ++i) {
        s_runs.push_back(spawn({program("alarme_simples")}));
        r_runs.push_back(spawn({program("alarme_rearmado")}));
    }
    Proc sh_loop = spawn({"sh", "-c", "while :; do sleep 1; echo 'Estou num loop infinito'; done"});
    std::vector<Proc *> all = {&sh_loop};
    for (auto &p : s_runs)
        all.push_back(&p);
    for (auto &p : r_runs)
        all.push_back(&p);
    const double until = now() + 5.5 + passes + 1.5;
    while (now() < until)
        pump(all, until - now());
    std::vector<double> err_s, err_r, drift, drift_sh;
    auto report_error = [&](Proc &p, double due, std::vector<double> &v) {
        const double t = wait_line(p, kAlarmReport, 0);
        if (t > 0)
            v.push_back(t - p.started - due);
    };
    for (auto &p : s_runs)
        report_error(p, 5.0, err_s);
    for (auto &p : r_runs)
        report_error(p, 8.0, err_r);
    // Passes after the report, timed from the first of them.
    auto pass_drift = [&](Proc &p, std::vector<double> &v) {
        std::vector<double> t;
        for (double x; (x = wait_line(p, "Estou num loop infinito", 0)) > 0;)
            t.push_back(x);
        for (size_t k = 1; k < t.size() && k <= static_cast<size_t>(passes); ++k)
            v.push_back(t[k] - t[k - 1] - 1.0);
    };
    pass_drift(s_runs[0], drift);
    pass_drift(sh_loop, drift_sh);
    for (Proc *p : all)
        finish(*p);
    table.section("Alarm punctuality: report time minus due time", "ms");
    table.row("alarme_simples, due at 5 s", err_s, "-", {}, 1e3);
    table.row("alarme_rearmado, due at 8 s", err_r, "-", {}, 1e3);
    table.section("Loop drift: each pass's length minus 1 s", "ms");
    table.row("alarme_simples", drift, "sh loop with sleep 1", drift_sh, 1e3);
    table.row("sh loop with sleep 1", drift_sh, "sh loop with sleep 1", drift_sh, 1e3);

    // 4. Kill latency: until the target is reaped.
    std::vector<double> at_prompt, with_start, kill_cmd;
    // A fresh alvo each time; `killer` starts the killing process and notes
    // when the kill was asked for.
    auto time_kill = [&](std::vector<double> &v, const std::function<Proc(pid_t, double &)> &killer) {
        Proc target = spawn({program("alvo")});
        wait_line(target, "Meu pid");
        double t0 = 0;
        Proc k = killer(target.pid, t0);
        if (reap(target, 2.0))   // no kill(1) on this machine: no sample
            v.push_back(now() - t0);
        finish(k);
        finish(target);
    };
    for (int i = 0; i < starts; ++i) {
        time_kill(at_prompt, [](pid_t pid, double &t0) {
            Proc ext = spawn({program("exterminador")});
            wait_line(ext, "Eu sou");
            usleep(2000);   // at the prompt, waiting
            t0 = now();
            type(ext, std::to_string(pid) + "\n");
            return ext;
        });
        time_kill(with_start, [](pid_t pid, double &t0) {
            t0 = now();
            Proc ext = spawn({program("exterminador")});
            type(ext, std::to_string(pid) + "\n");
            return ext;
        });
        time_kill(kill_cmd, [](pid_t pid, double &t0) {
            t0 = now();
            return spawn({"kill", "-9", std::to_string(pid)});
        });
    }
    table.section("Kill latency: until the target is reaped", "ms");
    table.row("exterminador, number typed at its prompt", at_prompt, "kill -9", kill_cmd, 1e3);
    table.row("exterminador, started with the number", with_start, "kill -9", kill_cmd, 1e3);
    table.row("kill -9", kill_cmd, "kill -9", kill_cmd, 1e3);

    // 5. Peak resident memory.
    struct Mem {
        std::string name;
        std::vector<std::string> argv;
        std::vector<double> kib;
    };
    std::vector<Mem> mem = {{"/bin/sleep", {"sleep", "2"}, {}}, {"floor", {FLOOR_PATH}, {}}};
    for (const char *name : {"resiste_interrupcao", "alarme_simples", "alarme_rearmado", "alvo", "exterminador",
                             "pai_e_filho"})
        mem.push_back({name, {program(name)}, {}});
    // VmHWM, read while the program waits: exec starts it afresh, unlike
    // ru_maxrss, which keeps the pages of the forked benchmark from before.
    for (int i = 0; i < (smoke ? 1 : 5); ++i)
        for (auto &m : mem) {
            Proc p = spawn(m.argv);
            pump({&p}, 0.3);
            usleep(50000);
            std::ifstream status("/proc/" + std::to_string(p.pid) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    m.kib.push_back(std::stod(line.substr(6)));
            finish(p);
        }
    table.section("Peak resident memory", "KiB");
    for (const auto &m : mem)
        table.row(m.name, m.kib, "/bin/sleep", mem[0].kib, 1);

    char date[64];
    const time_t t = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d", gmtime(&t));
    std::ostringstream head;
    head << "Measured " << date << " on " << sysconf(_SC_NPROCESSORS_ONLN) << " cores"
         << (smoke ? " (smoke run: too few samples to mean anything)" : "") << ".\n";
    const std::string result = head.str() + table.md.str();
    std::cout << result;
    std::ofstream(out_path) << result;
    return 0;
}
