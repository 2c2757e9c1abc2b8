// Running a request: each program on a terminal of its own under strace,
// the actions at their times (from the first program's start, as strace
// stamped it), and what is needed to read the trace afterwards: the clocks'
// offset and the handlers' names.
#include "run.h"

#include "model_lanes.h"
#include "trace.h"

#include "runner.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace timeline {

namespace {

// Follows forks, stamps each line on the real-time clock to the microsecond
// and each call with its duration, and stops the program only at the calls
// the model reads (--seccomp-bpf: strace falls back where the kernel lacks it).
const std::vector<std::string> kTrace = {
    "-f", "--seccomp-bpf", "-ttt", "-T", "-q", "-s", "4096", "-e",
    "trace=write,read,rt_sigaction,rt_sigprocmask,rt_sigsuspend,rt_sigreturn,rt_sigtimedwait,clock_nanosleep,"
    "nanosleep,pause,alarm,setitimer,timer_create,timer_settime,timer_delete,kill,tkill,tgkill,rt_sigqueueinfo,"
    "rt_tgsigqueueinfo,clone,clone3,fork,vfork,execve,exit,exit_group,wait4,waitid,restart_syscall,setpgid,setsid"};

// CLOCK_REALTIME minus CLOCK_MONOTONIC, from the tightest of a few brackets.
double real_minus_monotonic()
{
    double best = 1e9, offset = 0;
    for (int i = 0; i < 20; ++i) {
        timespec before{}, real{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_MONOTONIC, &after);
        const auto s = [](const timespec &ts) { return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9; };
        if (s(after) - s(before) < best) {
            best = s(after) - s(before);
            offset = s(real) - (s(before) + s(after)) / 2;
        }
    }
    return offset;
}

// strace as the runner finds it, on $PATH; empty when there is none.
std::string strace_path()
{
    const char *path = getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/strace").c_str(), X_OK) == 0)
            return dir + "/strace";
    return "";
}

void require_strace()
{
    if (!strace_path().empty())
        return;
    throw std::runtime_error("strace is not installed (it is the package strace: apt-get install strace); "
                             "nothing was drawn");
}

// The functions of a program, by their offset in it (nm; names without
// their parameter lists). None when nm is missing or the file is stripped.
std::map<unsigned long, std::string> symbols(const std::string &path)
{
    std::map<unsigned long, std::string> found;
    runner::Options o;
    o.standard_preload = false;
    try {
        runner::Program nm({"nm", "-C", "--defined-only", path}, o);
        if (!nm.wait_end(10))
            return found;
        std::istringstream in(nm.output());
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string address, type, name;
            if (!(words >> address >> type) || (type != "t" && type != "T"))
                continue;
            std::getline(words >> std::ws, name);
            found[std::stoul(address, nullptr, 16)] = name.substr(0, name.find('('));
        }
    } catch (const std::exception &) {
        return found;
    }
    return found;
}

// Where the program's file is mapped while the process runs it: a
// handler's address minus this is its offset in the file. It waits only
// while the process is still on its way there (the tool's own fork, then
// strace, which execs it); once it runs anything else, or has ended, the
// names are out of reach and its handlers stay addresses.
std::optional<unsigned long> load_base(pid_t pid, const std::string &path, double timeout)
{
    std::error_code ec;
    const auto wanted = std::filesystem::canonical(path, ec);
    const auto tool = std::filesystem::canonical("/proc/self/exe", ec);
    const auto strace = std::filesystem::canonical(strace_path(), ec);
    if (wanted == tool || wanted == strace)
        return std::nullopt;   // no telling the program from the steps before it
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const double until = runner::now() + timeout; runner::now() < until; usleep(1000)) {
        const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
        if (ec)
            break;   // it has ended already
        if (exe == tool || exe == strace)
            continue;
        if (exe != wanted)
            break;   // past the program already: an exec of its own
        std::ifstream maps(proc + "/maps");
        for (std::string line; std::getline(maps, line);) {
            std::istringstream f(line);
            std::string range, perms, offset, dev, inode, file;
            // The path is the rest of the line: it may hold blanks.
            f >> range >> perms >> offset >> dev >> inode;
            std::getline(f >> std::ws, file);
            if (file == wanted.string())
                return std::stoul(range, nullptr, 16) - std::stoul(offset, nullptr, 16);
        }
    }
    return std::nullopt;
}

// The file a program name runs, as the runner finds it: one of ours, a
// path, or the first on $PATH; for nm and the handlers' names.
std::string where(const std::string &name)
{
    const std::string ours = runner::program_path(name);
    if (name.find('/') != std::string::npos || access(ours.c_str(), X_OK) == 0)
        return ours;
    const char *path = getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return name;
}

using Programs = std::vector<std::unique_ptr<runner::Program>>;

class Runner {
public:
    explicit Runner(const Request &r) : req_(r), progs_(r.programs.size()) {}
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;
    Recording run();

private:
    const Request &req_;
    Recording rec_;
    Programs progs_;
    double offset_ = 0;   // real minus monotonic
    size_t next_ = 0;     // the next action
    std::vector<size_t> read_;                  // how far each trace was read for execs
    std::map<pid_t, std::string> exec_path_;    // an execve not yet returned
    std::set<pid_t> started_;                   // strace's own exec of the program seen
    Lanes lanes_;                               // the processes so far, for the actions' targets
    std::vector<TraceReader> readers_;
    std::vector<size_t> followed_;              // how far each trace was read for lanes

    double now() const { return runner::now() + offset_ - rec_.origin; }   // model seconds
    void start(size_t i);
    void wait_first_line();
    bool all_ended();
    void act(const Timed &a);
    void follow();
    size_t terminal_of(const Process &p);
    void finish();
    void name_execs(size_t i);
};

// The handlers' names of a program a traced process has just exec'd, read
// while it runs: its map is gone once it ends.
void Runner::name_execs(size_t i)
{
    const std::string &trace = progs_[i]->trace();
    read_.resize(progs_.size(), 0);
    const size_t last = trace.rfind('\n');
    if (last == std::string::npos || last < read_[i])
        return;
    std::istringstream in(trace.substr(read_[i], last + 1 - read_[i]));
    read_[i] = last + 1;
    Traced &t = rec_.programs[i];
    for (std::string line; std::getline(in, line);) {
        const size_t call = line.find(" execve(\""), resumed = line.find("<... execve resumed>");
        if (call == std::string::npos && resumed == std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(line.c_str(), nullptr, 10));
        if (call != std::string::npos) {
            const size_t from = call + 9;
            exec_path_[pid] = unquote(line.substr(from - 1, line.find("\", ", from) - from + 2));
        }
        if (line.find(") = 0") == std::string::npos || exec_path_.count(pid) == 0)
            continue;
        const std::string path = exec_path_[pid];
        exec_path_.erase(pid);
        if (pid == t.pid && started_.insert(pid).second)
            continue;   // the program's own start: named already
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec)
            continue;   // ended already: its handlers stay addresses
        if (const auto base = load_base(pid, exe.string(), 0.5))
            for (const auto &[address, name] : symbols(exe.string()))
                t.exec_handlers[{pid, path}][*base + address] = name;
    }
}

void Runner::start(size_t i)
{
    const Launch &l = req_.programs[i];
    runner::Options o;
    o.terminal = true;
    o.standard_preload = false;
    o.trace = kTrace;
    o.ignored = l.ignored;
    // Its terminal echoes what is typed on it, as a shell's would.
    for (const Timed &a : req_.actions) {
        const std::string base = l.argv[0].substr(l.argv[0].rfind('/') + 1);
        const bool here = a.lane.empty() ? i == 0 : a.lane == l.lane || a.lane == l.argv[0] || a.lane == base;
        o.echo = o.echo || (a.kind == Input::Kind::type && here);
    }
    Traced t;
    t.path = where(l.argv[0]);
    struct stat st {};
    // Said as a shell says it, before strace is started for it.
    if (access(t.path.c_str(), X_OK) != 0 || stat(t.path.c_str(), &st) != 0)
        throw std::runtime_error(t.path + ": " + strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error(t.path + ": " + strerror(EISDIR));
    // nm before the start: run beside the program it would slow its first
    // steps down, and the times of everything after them.
    const auto functions = symbols(t.path);
    progs_[i] = std::make_unique<runner::Program>(l.argv, o);
    t.lane = l.lane;
    t.argv = l.argv;
    t.pid = progs_[i]->pid();
    t.ignored = l.ignored;
    if (const auto base = load_base(t.pid, t.path, 3.0))
        for (const auto &[address, name] : functions)
            t.handlers[*base + address] = name;
    rec_.programs.push_back(t);
    lanes_.program(t);
}

// The model's 0 is the end of the first line strace writes, the exec of the
// program: how long strace takes over the exec varies from run to run, what
// the program does from there much less.
void Runner::wait_first_line()
{
    for (const double until = runner::now() + 10; runner::now() < until;) {
        runner::Program::pump_all({progs_[0].get()}, 0.01);
        const auto first = parse_trace(progs_[0]->trace().substr(0, progs_[0]->trace().find('\n') + 1));
        if (!first.empty()) {
            rec_.origin = first[0].name == "execve" && first[0].returned ? first[0].end : first[0].t;
            lanes_.origin(rec_.origin);
            return;
        }
        if (progs_[0]->ended())
            break;
    }
    throw std::runtime_error("strace wrote nothing about " + req_.programs[0].argv[0] + ": " + progs_[0]->errors());
}

// Every program has ended and every process its trace names has its end in it.
bool Runner::all_ended()
{
    for (size_t i = 0; i < progs_.size(); ++i)
        if (!progs_[i] || !progs_[i]->ended())
            return false;
    for (auto &p : progs_) {
        std::istringstream in(p->trace());
        std::vector<std::string> seen, ended;
        for (std::string line; std::getline(in, line);) {
            const std::string pid = line.substr(0, line.find(' '));
            seen.push_back(pid);
            if (line.find(" +++ ") != std::string::npos)
                ended.push_back(pid);
        }
        for (const auto &s : seen)
            if (std::find(ended.begin(), ended.end(), s) == ended.end())
                return false;
    }
    return true;
}

// The lanes of what the traces say so far: each new whole line read once.
void Runner::follow()
{
    readers_.resize(progs_.size());
    followed_.resize(progs_.size(), 0);
    for (size_t i = 0; i < progs_.size(); ++i) {
        if (!progs_[i])
            continue;
        const std::string &trace = progs_[i]->trace();
        const size_t last = trace.rfind('\n');
        if (last == std::string::npos || last < followed_[i])
            continue;
        for (const Entry &e : readers_[i].feed(trace.substr(followed_[i], last + 1 - followed_[i])))
            lanes_.entry(e);
        followed_[i] = last + 1;
    }
}

// The started program whose terminal a process is on: its own, or its
// forebear's.
size_t Runner::terminal_of(const Process &p)
{
    const std::vector<Process> &known = lanes_.processes();
    pid_t pid = p.pid;
    for (int depth = 0; depth < 64; ++depth) {
        for (size_t i = 0; i < rec_.programs.size(); ++i)
            if (rec_.programs[i].pid == pid)
                return i;
        const auto up = std::find_if(known.begin(), known.end(), [&](const Process &q) { return q.pid == pid; });
        if (up == known.end() || up->parent == 0)
            break;
        pid = up->parent;
    }
    return 0;
}

// The number still names that process: its parent has not reaped it (a
// reaped pid may already be another process's).
bool still_child_of(pid_t pid, pid_t parent)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0)
            return std::strtol(line.c_str() + 5, nullptr, 10) == parent;
    return false;
}

// {pid:LANE} in typed text: that lane's pid.
std::string expand(const std::string &text, const std::function<const Process *(const std::string &)> &find)
{
    std::string out = text;
    for (size_t at = 0; (at = out.find("{pid:", at)) != std::string::npos;) {
        const size_t close = out.find('}', at);
        if (close == std::string::npos)
            break;
        const Process *p = find(out.substr(at + 5, close - at - 5));
        const std::string pid = p != nullptr ? std::to_string(p->pid) : "0";
        out.replace(at, close - at + 1, pid);
        at += pid.size();
    }
    return out;
}

void Runner::act(const Timed &a)
{
    follow();
    const std::vector<Process> &m = lanes_.processes();
    Done d{a, runner::now() + offset_, 0, false};
    const Process *p = find_lane(m, a.lane);
    if (p != nullptr) {
        runner::Program &prog = *progs_[terminal_of(*p)];
        d.target = a.kind == Input::Kind::kill ? p->pid : prog.pid();
        if (a.kind == Input::Kind::kill && !p->end) {
            d.done = p->pid == prog.pid() || still_child_of(p->pid, p->parent);
            if (p->pid == prog.pid())
                prog.send(a.signal);   // the runner's guard: only while it is unreaped
            else if (d.done)
                kill(p->pid, a.signal);
        } else if (a.kind != Input::Kind::kill && !prog.ended()) {
            d.done = true;
            const char keys[] = {'\x03', '\x1c', '\x1a'};
            if (a.kind == Input::Kind::type)
                prog.type((d.action.text = expand(a.text, [&](const std::string &n) { return find_lane(m, n); })) + "\n");
            else
                prog.type(std::string(1, keys[static_cast<int>(a.kind)]));
        }
    }
    rec_.done.push_back(d);
}

// What still runs at a cut is killed (its end is after the run's end and
// is not drawn); then every trace is read to its end.
void Runner::finish()
{
    for (auto &p : progs_)
        if (p && !p->ended())
            p->send(SIGKILL);
    for (size_t i = 0; i < progs_.size(); ++i) {
        if (!progs_[i])
            continue;
        progs_[i]->wait_end(3);
        for (const double until = runner::now() + 3; runner::now() < until && !all_ended();)
            progs_[i]->collect(0.02);
        rec_.programs[i].trace = progs_[i]->trace();
    }
}

Recording Runner::run()
{
    require_strace();
    offset_ = real_minus_monotonic();
    rec_.tool = getpid();
    start(0);
    wait_first_line();
    const double limit = req_.end.value_or(kLongestRun);
    for (;;) {
        for (size_t i = 1; i < progs_.size(); ++i)
            if (!progs_[i] && now() >= req_.programs[i].at)
                start(i);
        // A stalled machine may wake us past the end: what was due before it is still done.
        for (; next_ < req_.actions.size() && req_.actions[next_].at <= std::min(now(), limit); ++next_)
            act(req_.actions[next_]);
        if (now() >= limit)
            break;
        if (all_ended())   // nothing left to act on; the picture still spans to --end
            break;
        std::vector<runner::Program *> running;
        for (auto &p : progs_)
            if (p)
                running.push_back(p.get());
        runner::Program::pump_all(running, 0.002);
        for (size_t i = 0; i < progs_.size(); ++i)
            if (progs_[i])
                name_execs(i);
    }
    rec_.end = std::min(runner::now() + offset_, rec_.origin + limit);
    rec_.cut = !all_ended();
    if (next_ < req_.actions.size()) {   // due after everything had ended: not done, and said so
        follow();
        for (; next_ < req_.actions.size() && req_.actions[next_].at <= limit; ++next_) {
            const Process *p = find_lane(lanes_.processes(), req_.actions[next_].lane);
            rec_.done.push_back({req_.actions[next_], rec_.origin + req_.actions[next_].at, p ? p->pid : 0, false});
        }
    }
    finish();
    return rec_;
}

}  // namespace

const std::vector<std::string> &trace_options() { return kTrace; }

// A traced program stops at each call strace reads and at each signal, and
// waits for strace to go on: on the CPU it runs on, strace wakes at once;
// on another, waking it costs more than the rest of the stop.
void one_cpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;   // left free: slower, not wrong
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    (void)sched_setaffinity(0, sizeof set, &set);   // and so if it fails
}

Recording record(const Request &r)
{
    one_cpu();
    return Runner(r).run();
}

}  // namespace timeline
