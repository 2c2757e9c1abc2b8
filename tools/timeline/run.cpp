// Running a request: each program on a terminal of its own under strace,
// the actions at their times (from the first program's start, as strace
// stamped it), and what is needed to read the trace afterwards: the clocks'
// offset and the handlers' names.
#include "run.h"

#include "live.h"
#include "model_lanes.h"
#include "symbols.h"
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

// Where the program's file was loaded in the process, read once the
// process runs it: a handler's address is its function's address as linked
// plus this. It waits only while the process is still on its way there (the
// tool's own fork, then strace, which execs it); once it runs anything else,
// or has ended, the names are out of reach and its handlers stay addresses.
std::optional<unsigned long> load_base(pid_t pid, const std::string &path, const Image &image, double timeout)
{
    std::error_code ec;
    const auto wanted = std::filesystem::canonical(path, ec);
    const auto tool = std::filesystem::canonical("/proc/self/exe", ec);
    const auto strace = std::filesystem::canonical(strace_path(), ec);
    if (wanted == tool || wanted == strace)
        return std::nullopt;   // no telling the program from the steps before it
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (const double until = runner::now() + timeout; runner::now() < until; usleep(1000)) {
        const auto running = std::filesystem::read_symlink(exe, ec);
        if (ec)
            break;   // it has ended already
        if (running == tool || running == strace)
            continue;
        if (running != wanted)
            break;   // past the program already: an exec of its own
        if (const auto bias = load_bias(pid, image))
            return bias;   // else the kernel is still loading it: its entry is not written yet
    }
    return std::nullopt;
}

// Each function's address in the process: its address as linked, moved.
std::map<unsigned long, std::string> moved(const Image &image, unsigned long base)
{
    std::map<unsigned long, std::string> at;
    for (const auto &[address, name] : image.functions)
        at.emplace_hint(at.end(), address + base, name);
    return at;
}

// The file a program name runs, as the runner finds it: one of ours, a
// path, or the first on $PATH; for the handlers' names.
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

// This process on one CPU while it lives (what it starts keeps that CPU),
// as it was after.
class Pinned {
public:
    Pinned() : saved_(sched_getaffinity(0, sizeof old_, &old_) == 0) { one_cpu(); }
    ~Pinned()
    {
        if (saved_)
            (void)sched_setaffinity(0, sizeof old_, &old_);
    }
    Pinned(const Pinned &) = delete;
    Pinned &operator=(const Pinned &) = delete;

private:
    cpu_set_t old_{};
    bool saved_;
};

// What a program's trace has said so far, each line read once as it came
// and kept only as entries: every pid seen and those that ended, and which
// are stopped.
struct Seen {
    size_t traced = 0;               // its Traced in the recording
    std::string partial;             // the start of a line not yet whole
    std::string first;               // its first line
    size_t lines = 0;
    size_t followed = 0;             // the entries the lanes have read
    std::set<pid_t> pids, ended, stopped;
    TraceReader reader;
    bool all_ended() const { return pids.size() == ended.size(); }
};

class Runner {
public:
    Runner(const Request &r, const UserSide &user) : req_(r), user_(user), progs_(r.programs.size()) {}
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;
    Recording run();

private:
    const Request &req_;
    const UserSide user_;
    Recording rec_;
    Programs progs_;
    double offset_ = 0;   // real minus monotonic
    size_t next_ = 0;     // the next action
    std::vector<Seen> seen_;
    std::map<pid_t, std::string> exec_path_;    // an execve not yet returned
    std::set<pid_t> started_;                   // strace's own exec of the program seen
    Lanes lanes_;                               // the processes so far, for the actions' targets
    Keys keys_;
    bool held_ = false;    // live: the program stopped, the keys wait for Enter
    bool ended_by_user_ = false;

    double now() const { return runner::now() + offset_ - rec_.origin; }   // model seconds
    void start(size_t i);
    void wait_first_line();
    bool all_ended();
    void act(const Timed &a);
    void follow();
    size_t terminal_of(const Process &p);
    Traced &traced(size_t i) { return rec_.programs[seen_[i].traced]; }
    void scan(size_t i);
    void line(size_t i, std::string_view text);
    void name_exec(size_t i, pid_t pid, const std::string &path);
    bool wait_for_next(double limit);
    bool pump(double seconds, int keys = -1);
    void hold();
    void take_keys();
    void key(char c);
    void kill_traced();
    bool full();
    void finish();
};

// The new whole lines of a trace, each once, into entries: who is seen,
// who ended, who stopped or went on, and the programs exec'd, named while
// they run (their maps are gone once they end). The text is not kept.
void Runner::scan(size_t i)
{
    Seen &seen = seen_[i];
    seen.partial += progs_[i]->take_trace();
    size_t from = 0;
    for (size_t eol; (eol = seen.partial.find('\n', from)) != std::string::npos; from = eol + 1)
        line(i, std::string_view(seen.partial).substr(from, eol - from));
    seen.partial.erase(0, from);
}

void Runner::line(size_t i, std::string_view text)
{
    Seen &seen = seen_[i];
    if (seen.lines++ == 0)
        seen.first = text;
    seen.reader.line(text, traced(i).entries);
    const pid_t pid = static_cast<pid_t>(number(text));
    seen.pids.insert(pid);
    if (text.find(" +++ ") != std::string::npos)
        seen.ended.insert(pid);
    if (text.find(" --- stopped by ") != std::string::npos)
        seen.stopped.insert(pid);
    else if (text.find(" --- SIGCONT ") != std::string::npos)
        seen.stopped.erase(pid);
    const size_t call = text.find(" execve(\""), resumed = text.find("<... execve resumed>");
    if (call == std::string::npos && resumed == std::string::npos)
        return;
    if (call != std::string::npos) {
        const size_t from = call + 9;
        exec_path_[pid] = unquote(text.substr(from - 1, text.find("\", ", from) - from + 2));
    }
    if (text.find(") = 0") == std::string::npos || exec_path_.count(pid) == 0)
        return;
    const std::string path = exec_path_[pid];
    exec_path_.erase(pid);
    if (pid == traced(i).pid && started_.insert(pid).second)
        return;   // the program's own start: named already
    name_exec(i, pid, path);
}

void Runner::name_exec(size_t i, pid_t pid, const std::string &path)
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return;   // ended already: its handlers stay addresses
    const auto image = read_image(exe.string());
    if (const auto base = image ? load_base(pid, exe.string(), *image, 0.5) : std::nullopt)
        traced(i).exec_handlers[{pid, path}] = moved(*image, *base);
}

void Runner::start(size_t i)
{
    const Launch &l = req_.programs[i];
    runner::Options o;
    o.terminal = true;
    o.standard_preload = false;
    o.trace = kTrace;
    o.ignored = l.ignored;
    o.mirror = user_.display;
    o.wake_on_trace = false;   // read at each pass: a storm's lines must not keep this one busy
    o.input = i == 0 ? user_.input : -1;
    // Its terminal echoes what is typed on it, as a shell's would.
    o.echo = req_.live && i == 0;
    for (const Timed &a : req_.actions) {
        const std::string base = l.argv[0].substr(l.argv[0].rfind('/') + 1);
        const bool here = a.lane.empty() ? i == 0 : a.lane == l.lane || a.lane == l.argv[0] || a.lane == base;
        o.echo = o.echo || (a.kind == Input::Kind::type && here);
    }
    Traced t;
    t.path = program_file(l.argv[0]);   // again: it may have gone since the run began
    // Read before the start: beside the program it would slow its first
    // steps down, and the times of everything after them.
    const auto image = read_image(t.path);
    {
        const Pinned pinned;   // it and strace: this process reads their traces elsewhere
        progs_[i] = std::make_unique<runner::Program>(l.argv, o);
    }
    t.lane = l.lane;
    t.argv = l.argv;
    t.pid = progs_[i]->pid();
    t.ignored = l.ignored;
    if (const auto base = image ? load_base(t.pid, t.path, *image, 3.0) : std::nullopt)
        t.handlers = moved(*image, *base);
    seen_[i].traced = rec_.programs.size();
    // Never moved as it grows: a line makes one entry at most, and the run
    // ends at kMostLines; what goes unused is never touched.
    t.entries.reserve(kMostLines);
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
        scan(0);
        const auto first = parse_trace(seen_[0].first);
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
    for (size_t i = 0; i < progs_.size(); ++i) {
        if (!progs_[i] || !progs_[i]->ended())
            return false;
        scan(i);
        if (!seen_[i].all_ended())
            return false;
    }
    return true;
}

// The lanes of what the traces say so far: each new entry read once.
void Runner::follow()
{
    for (size_t i = 0; i < progs_.size(); ++i) {
        if (!progs_[i])
            continue;
        const std::vector<Entry> &entries = traced(i).entries;
        for (Seen &seen = seen_[i]; seen.followed < entries.size(); ++seen.followed)
            lanes_.entry(entries[seen.followed]);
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

// An action whose target ended meanwhile is not done, and said so.
void Runner::act(const Timed &a)
{
    follow();
    const std::vector<Process> &m = lanes_.processes();
    Done d{a, runner::now() + offset_, 0, false};
    const Process *p = find_lane(m, a.lane);
    if (p == nullptr) {
        rec_.done.push_back(d);
        return;
    }
    runner::Program &prog = *progs_[terminal_of(*p)];
    d.target = a.kind == Input::Kind::kill ? p->pid : prog.pid();
    try {
        if (a.kind == Input::Kind::kill && !p->end) {
            d.done = p->pid == prog.pid() || still_child_of(p->pid, p->parent);
            if (p->pid == prog.pid())
                prog.send(a.signal);   // the runner's guard: only while it is unreaped
            else if (d.done)
                kill(p->pid, a.signal);
        } else if (a.kind != Input::Kind::kill && !prog.ended()) {
            const char keys[] = {'\x03', '\x1c', '\x1a', 0, 0, '\x04'};
            if (a.kind == Input::Kind::type)
                prog.type((d.action.text = expand(a.text, [&](const std::string &n) { return find_lane(m, n); })) + "\n");
            else
                prog.type(std::string(1, keys[static_cast<int>(a.kind)]));
            d.done = true;
        }
    } catch (const std::runtime_error &) {
        d.done = false;   // it ended between the look and the act
    }
    rec_.done.push_back(d);
}

// Live: each key goes to the program's terminal as it is typed, and is
// noted at its time. Once the program has stopped (Ctrl-Z), Enter
// continues it, as a shell's fg, and Ctrl-C ends the run.
void Runner::key(char c)
{
    runner::Program &prog = *progs_[0];
    if (held_) {
        if (c == '\x03')
            ended_by_user_ = true;
        if (c != '\r' && c != '\n')
            return;
        Timed cont;
        cont.kind = Input::Kind::kill;
        cont.signal = SIGCONT;
        rec_.done.push_back({cont, runner::now() + offset_, prog.pid(), true});
        prog.resume();
        held_ = false;
        seen_[0].stopped.erase(prog.pid());
        return;
    }
    if (const auto a = keys_.key(c, now()))
        rec_.done.push_back({*a, runner::now() + offset_, prog.pid(), !prog.ended()});
    if (!prog.ended())
        prog.type(std::string(1, c));
}

void Runner::take_keys()
{
    char bytes[256];
    const ssize_t n = read(user_.keys, bytes, sizeof bytes);
    if (n <= 0 && errno != EINTR && errno != EAGAIN) {
        ended_by_user_ = true;   // the user's terminal is gone
        return;
    }
    for (ssize_t i = 0; i < n; ++i)
        key(bytes[i]);
}

// Until the next thing due (a program's start, an action, the end), a
// line of a trace or a key, and a tenth of a second at most.
bool Runner::wait_for_next(double limit)
{
    double due = limit;
    for (size_t i = 1; i < progs_.size(); ++i)
        if (!progs_[i])
            due = std::min(due, req_.programs[i].at);
    if (next_ < req_.actions.size())
        due = std::min(due, req_.actions[next_].at);
    return pump(std::clamp(due - now(), 0.0, 0.1), user_.keys);
}

// Reads what the programs wrote for at most `seconds`; whether `keys` is readable.
bool Runner::pump(double seconds, int keys)
{
    std::vector<runner::Program *> running;
    for (auto &p : progs_)
        if (p)
            running.push_back(p.get());
    const std::vector<int> also = keys >= 0 ? std::vector<int>{keys} : std::vector<int>{};
    return !runner::Program::pump_all(running, seconds, also).empty();
}

// Live: once the program has stopped, the user is told how to go on.
void Runner::hold()
{
    if (held_ || !req_.live || seen_[0].stopped.count(progs_[0]->pid()) == 0)
        return;
    held_ = true;
    const std::string said = "\r\nsinais-timeline: " + req_.programs[0].argv[0] +
                             " is stopped: Enter continues it (as fg does), Ctrl-C ends the run\r\n";
    if (user_.display >= 0 && write(user_.display, said.data(), said.size()) < 0)
        return;   // no one to tell
}

// A trace that holds what a picture can hold ends the run: a program that
// signals itself without end would take all memory.
bool Runner::full()
{
    size_t lines = 0;
    for (const Seen &s : seen_)
        lines += s.lines;
    rec_.full = lines >= kMostLines;
    return rec_.full;
}

// Every traced process that has not ended is killed, while it is below
// this one; strace then writes their ends and ends too.
void Runner::kill_traced()
{
    for (size_t i = 0; i < progs_.size(); ++i) {
        if (!progs_[i])
            continue;
        scan(i);
        for (pid_t pid : seen_[i].pids)
            if (seen_[i].ended.count(pid) == 0)
                runner::kill_if_below(pid);
    }
}

// What still runs at a cut is killed (its end is after the run's end and
// is not drawn), every trace read to its end, and then anything left below
// this process: strace, and whatever left its group. Said cut only once
// none is left.
void Runner::finish()
{
    for (int round = 0; round < 3 && !all_ended(); ++round) {
        kill_traced();
        for (const double until = runner::now() + 2; runner::now() < until && !all_ended();)
            pump(0.02);
    }
    for (size_t i = 0; i < progs_.size(); ++i)
        if (progs_[i]) {
            scan(i);
            progs_[i].reset();   // its group killed and reaped
            Seen &seen = seen_[i];
            std::vector<Entry> &entries = traced(i).entries;
            if (!seen.partial.empty())
                seen.reader.line(seen.partial, entries);
            seen.reader.rest(entries);
            std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.line < b.line; });
        }
    const auto left = runner::kill_below(5);
    if (!left.empty())
        throw std::runtime_error("process " + std::to_string(left[0]) + " still runs after the run: it could not be "
                                 "killed (" + std::to_string(left.size()) + " left); nothing was drawn");
}

Recording Runner::run()
{
    require_strace();
    seen_.resize(progs_.size());
    offset_ = real_minus_monotonic();
    rec_.tool = getpid();
    start(0);
    wait_first_line();
    const double limit = req_.end.value_or(kLongestRun);
    for (bool keys = false;;) {
        for (size_t i = 1; i < progs_.size(); ++i)
            if (!progs_[i] && now() >= req_.programs[i].at)
                start(i);
        // A stalled machine may wake us past the end: what was due before it is still done.
        for (; next_ < req_.actions.size() && req_.actions[next_].at <= std::min(now(), limit); ++next_)
            act(req_.actions[next_]);
        if (keys)
            take_keys();
        if (now() >= limit || ended_by_user_ || stop_requested != 0 || full() || all_ended())
            break;   // the picture still spans to --end
        keys = wait_for_next(limit);
        for (size_t i = 0; i < progs_.size(); ++i)
            if (progs_[i])
                scan(i);
        hold();
    }
    rec_.end = std::min(runner::now() + offset_, rec_.origin + limit);
    rec_.cut = !all_ended();
    rec_.at_limit = rec_.cut && now() >= limit && !ended_by_user_ && stop_requested == 0 && !rec_.full;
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

std::string program_file(const std::string &name)
{
    const std::string path = where(name);
    struct stat st {};
    if (access(path.c_str(), X_OK) != 0 || stat(path.c_str(), &st) != 0)
        throw std::runtime_error(path + ": " + strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error(path + ": " + strerror(EISDIR));
    return path;
}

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

volatile sig_atomic_t stop_requested = 0;

Recording record(const Request &r, const UserSide &user) { return Runner(r, user).run(); }

}  // namespace timeline
