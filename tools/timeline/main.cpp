// sinais-timeline: run a program under strace and write what the kernel did
// with its signals. Stages: request, record, derive, write; every failure
// ends here with one line and a status (2: bad input; 1: the run failed).
// The run is made in a process of its own (a PID namespace where one can be
// made): this one keeps the user's terminal, and puts it back however that
// one ends.
#include "derive.h"
#include "live.h"
#include "model_lanes.h"
#include "request.h"
#include "run.h"
#include "write/writers.h"

#include "runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>

#ifndef SINAIS_VERSION
#define SINAIS_VERSION "unknown"
#endif

namespace {

using namespace timeline;

// Every output, opened before the run: a file that cannot be written, a
// folder, or the same file named twice is said before a run of many
// seconds is made for it. A file made here and left empty is removed.
class Outputs {
public:
    explicit Outputs(const Request &r);
    ~Outputs();
    Outputs(const Outputs &) = delete;
    Outputs &operator=(const Outputs &) = delete;
    // The form a writer makes, handed on to its output a piece at a time.
    void write(const std::string &where, const std::function<void(Sink &)> &make) const;
    void write(const std::string &where, const std::string &text) const
    {
        write(where, [&](Sink &out) {
            out.text() = text;
            out.flush();
        });
    }

private:
    void open_all(const Request &r);
    void close_all();
    struct File {
        int fd = -1;
        bool made = false;
    };
    std::map<std::string, File> files_;
};

Outputs::Outputs(const Request &r)
{
    try {
        open_all(r);
    } catch (...) {
        close_all();   // what was made so far goes, before the error is said
        throw;
    }
}

void Outputs::open_all(const Request &r)
{
    const std::pair<const char *, const std::optional<std::string> *> named[] = {
        {"--svg", &r.svg},   {"--txt", &r.txt},   {"--json", &r.json}, {"--html", &r.html},
        {"--trace-event", &r.trace_event}, {"--save-scenario", &r.save_scenario}};
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    for (const auto &[option, where] : named) {
        if (!*where)
            continue;
        const std::string &path = **where;
        struct stat st {};
        const bool existed = path != "-" && stat(path.c_str(), &st) == 0;
        if (existed && S_ISDIR(st.st_mode))
            throw std::runtime_error(path + ": " + strerror(EISDIR));
        const int fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            throw std::runtime_error(path + ": " + strerror(errno));
        if (path != "-")
            files_[path + "\n" + option] = {fd, !existed};
        // Two forms in one file would be one cut off by the other; a device (/dev/null) takes both.
        const bool one = path == "-" || (fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
        const auto id = path == "-" ? std::pair<dev_t, ino_t>{0, 0} : std::pair{st.st_dev, st.st_ino};
        if (one && !seen.emplace(id, option).second)
            throw BadInput(std::string(option) + " and " + seen[id] + " name the same file (" +
                           (path == "-" ? "standard output" : path) + "): give each its own");
    }
}

Outputs::~Outputs() { close_all(); }

void Outputs::close_all()
{
    for (const auto &[key, f] : files_) {
        struct stat st {};
        if (f.made && fstat(f.fd, &st) == 0 && st.st_size == 0)
            unlink(key.substr(0, key.rfind('\n')).c_str());   // nothing empty is left
        close(f.fd);
    }
    files_.clear();
}

void Outputs::write(const std::string &where, const std::function<void(Sink &)> &make) const
{
    int fd = STDOUT_FILENO;
    if (where != "-") {
        const auto f = files_.lower_bound(where + "\n");
        struct stat st {};
        if (f == files_.end() || f->first.rfind(where + "\n", 0) != 0 || fstat(f->second.fd, &st) != 0)
            throw std::runtime_error(where + ": " + strerror(errno));
        fd = f->second.fd;
        // A file is written anew; a device or a pipe takes it as it comes.
        if (S_ISREG(st.st_mode) && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0))
            throw std::runtime_error(where + ": " + strerror(errno));
    }
    const std::string name = where == "-" ? "standard output" : where;
    Sink out([&](std::string_view piece) {
        for (size_t done = 0; done < piece.size();) {
            const ssize_t w = ::write(fd, piece.data() + done, piece.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw std::runtime_error(name + ": " + strerror(errno));
            done += static_cast<size_t>(w);
        }
    });
    make(out);
    out.flush();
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
        throw BadInput("no lane " + shown(a.lane) + " in this run (its lanes: " + names + ")");
    }
}

// One line of the tool's own on stderr, in the user's words.
void tell(Lang lang, Words::Say what, const std::vector<std::string> &args)
{
    std::cerr << "sinais-timeline: " << Words(lang).say(what, args) << "\n" << std::flush;
}

// Seconds as given: "30", "2.5" ("2,5" in pt), to the 10 ms shown elsewhere.
std::string given_seconds(Lang lang, double t)
{
    std::string s = Words(lang).seconds(t);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.' || s.back() == ',')
        s.pop_back();
    return s;
}

// With no --end and every output in a file, the terminal would stay silent
// for the whole run: one line on stderr says what it waits for.
void say_how_long(const Request &r)
{
    const bool to_stdout = (!r.svg && !r.txt && !r.json && !r.html && !r.trace_event) || r.svg == "-" ||
                           r.txt == "-" || r.json == "-" || r.html == "-" || r.trace_event == "-";
    if (r.end || to_stdout)
        return;
    tell(r.lang, Words::Say::tracing, {r.programs[0].argv[0], given_seconds(r.lang, kLongestRun)});
}

// The tool ended the run itself: said as it ends, for a program that would
// have gone on (the status stays 0: the run is drawn to its end).
void say_cut(const Request &r, const Recording &rec)
{
    if (rec.at_limit)
        tell(r.lang, r.end ? Words::Say::cut_at_end : Words::Say::cut_longest,
             {given_seconds(r.lang, r.end.value_or(kLongestRun))});
}

// Each output, and a line for each file once it is written (but --quiet).
void write_all(const Request &r, const Model &m, const Recording &rec, const Outputs &out)
{
    const Words words(r.lang);
    const bool any = r.svg || r.txt || r.json || r.html || r.trace_event;
    const auto wrote = [&](const std::string &where) {
        if (where != "-" && !r.quiet)
            tell(r.lang, Words::Say::wrote, {where});
    };
    if (r.json) {
        out.write(*r.json, [&](Sink &s) { write_json(m, s); });
        wrote(*r.json);
    }
    if (r.txt || !any) {
        out.write(r.txt.value_or("-"), write_transcript(m, words));
        wrote(r.txt.value_or("-"));
    }
    if (r.svg) {
        out.write(*r.svg, write_svg(m, words));
        wrote(*r.svg);
    }
    if (r.html) {
        out.write(*r.html, write_html(m, words));
        wrote(*r.html);
    }
    if (r.trace_event) {
        out.write(*r.trace_event, [&](Sink &s) { write_trace_event(m, s); });
        wrote(*r.trace_event);
    }
    if (r.save_scenario) {
        out.write(*r.save_scenario,
                  scenario_of(r, rec.done, rec.origin, rec.cut ? std::optional(rec.end - rec.origin) : std::nullopt));
        wrote(*r.save_scenario);
    }
}

const int kStops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The run and what it writes, in the run's own process; 128 + a signal
// that ended it early, once what was traced is written.
int traced(const Request &r, const UserSide &user, const Outputs &out)
{
    try {
        for (int sig : kStops)
            signal(sig, [](int sig) { stop_requested = sig; });
        const Recording rec = record(r, user);
        if (rec.full)
            std::cerr << "sinais-timeline: the trace reached " << kMostLines << " lines at " << Words(r.lang).seconds_unit(rec.end - rec.origin)
                      << ": the run was ended there\n";
        const Model m = derive(rec, r);
        require_lanes(r, m);
        require_events(m);
        say_cut(r, rec);   // once nothing is left to fail but the writing: a failure is one line
        write_all(r, m, rec, out);
        if (stop_requested == 0)
            return 0;
        std::cerr << "sinais-timeline: " << strsignal(stop_requested) << ": the run was ended there, and what was "
                  << "traced until then is written\n";
        return 128 + stop_requested;
    } catch (const BadInput &e) {
        std::cerr << "sinais-timeline: " << e.what() << "\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "sinais-timeline: " << e.what() << "\n";
        return 1;
    }
}

// Where the user watches: a terminal among standard output and error, or,
// live, standard input's own when it was opened for writing too.
int display(bool live)
{
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (isatty(fd))
            return fd;
    return live && (fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE) == O_RDWR ? STDIN_FILENO : -1;
}

int run(const std::vector<std::string> &args)
{
    Request r = parse_command_line(args);
    if (r.help) {
        std::cout << usage(r.lang);
        return 0;
    }
    if (r.version) {
        std::cout << "sinais-timeline (sinais) " SINAIS_VERSION "\n";
        return 0;
    }
    if (r.title.empty())
        for (const std::string &a : r.programs[0].argv)
            r.title += (r.title.empty() ? "" : " ") + a;
    const Outputs out(r);
    const bool unscripted = r.actions.empty() && !r.from_scenario;
    r.live = unscripted && isatty(STDIN_FILENO);
    UserSide user;
    user.keys = r.live ? STDIN_FILENO : -1;
    user.input = unscripted && !r.live ? STDIN_FILENO : -1;
    user.display = r.live || !r.quiet ? display(r.live) : -1;
    for (const Launch &l : r.programs)
        program_file(l.argv[0]);   // a program that cannot run is said before anything is said of its run
    say_how_long(r);
    RawTerminal raw(r.live ? STDIN_FILENO : -1);
    const runner::End end = runner::isolated([&](bool) { return traced(r, user, out); },
                                             std::vector<int>(std::begin(kStops), std::end(kStops)));
    raw.restore();
    if (end.signal != 0) {
        signal(end.signal, SIG_DFL);
        raise(end.signal);
        return 128 + end.signal;
    }
    return end.status;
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
