// A batch: the output folder made ours, the students found, their
// submissions checked N at once by checkers of their own, and what they
// said written out.
#include "batch.h"

#include "labels.h"
#include "markup.h"
#include "summary.h"
#include "tempdir.h"

#include "runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace check {

namespace {

namespace fs = std::filesystem;

const char kMark[] = ".sinais-check-batch";
const char kMarkText[] = "Written by sinais-check --batch: the next batch written here replaces this folder whole.\n";

// The names in DIR but . and .., sorted; errno's value when DIR cannot be
// read.
int read_entries(const std::string &dir, std::vector<std::string> &names)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return errno;
    for (const dirent *e; (e = readdir(d)) != nullptr;)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return 0;
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (const int error = read_entries(dir, names); error != 0)
        throw BadUsage(dir + ": " + strerror(error));
    return names;
}

bool is(const std::string &path, mode_t type)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// A submission's file, as a batch names it: PROGRAM.txt, .html or .json.
bool is_submission_file(const std::string &dir, const std::string &file)
{
    for (Program p : all_programs())
        for (const char *ext : {".txt", ".html", ".json"})
            if (file == name(p) + std::string(ext))
                return is(dir + "/" + file, S_IFREG);
    return false;
}

// Whether OUT holds a batch's files and nothing else.
bool holds_only_a_batch(const std::string &out)
{
    for (const std::string &e : entries(out)) {
        const std::string path = out + "/" + e;
        if (e == kMark || e == "summary.csv" || e == "summary.html") {
            if (!is(path, S_IFREG))
                return false;
        } else if (e != "submissions" || !is(path, S_IFDIR)) {
            return false;
        }
    }
    if (!is(out + "/submissions", S_IFDIR))
        return true;
    for (const std::string &student : entries(out + "/submissions")) {
        const std::string dir = out + "/submissions/" + student;
        if (!is(dir, S_IFDIR))
            return false;
        for (const std::string &file : entries(dir))
            if (!is_submission_file(dir, file))
                return false;
    }
    return true;
}

// OUT made, or emptied of an earlier batch's files; never anyone else's.
void prepare_output(const std::string &out, const std::string &dir)
{
    std::error_code ec;
    const fs::path in = fs::canonical(dir, ec);
    const fs::path where = ec ? fs::path() : fs::weakly_canonical(out, ec);
    if (ec)
        throw BadUsage(out + ": " + ec.message());
    const std::string prefix = in.string() == "/" ? "/" : in.string() + "/";
    if (where == in || where.string().compare(0, prefix.size(), prefix) == 0)
        throw BadUsage(out + ": inside " + dir + ", where it would be taken for a student's folder");
    if (mkdir(out.c_str(), 0755) != 0) {
        if (errno != EEXIST)
            throw BadUsage(out + ": " + strerror(errno));
        if (!is(out, S_IFDIR))
            throw BadUsage(out + ": not a folder");
        const std::vector<std::string> there = entries(out);
        const bool ours = std::count(there.begin(), there.end(), kMark) != 0 && holds_only_a_batch(out);
        if (!there.empty() && !ours)
            throw BadUsage(out + ": holds files that are not a batch's; name another --out, or empty it");
        for (const std::string &e : there)
            fs::remove_all(out + "/" + e);
    }
}

// A file of ours, new: never through a link, never over a file there.
void write_new(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(path + ": " + strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            throw std::runtime_error(path + ": " + strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        throw std::runtime_error(path + ": " + strerror(errno));
}

volatile sig_atomic_t stop_signal = 0;

void on_stop(int sig) { stop_signal = sig; }

// SIGINT, SIGTERM and SIGHUP end the batch only once its checkers are gone
// and its temporary folder with them.
void catch_stops()
{
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

// The checkers' temporary folders, all in one of the batch's own, gone with
// the batch even where a checker was killed before it could clean up.
class Scratch {
public:
    Scratch() { setenv("TMPDIR", dir_.path().c_str(), 1); }

private:
    TempDir dir_{"sinais-check-batch"};
};

struct Job {
    size_t student;
    Target target;
    std::unique_ptr<runner::Program> checker;
};

struct Batch {
    std::string dir, out;
    Words words;
    unsigned at_once;
    unsigned build_seconds;
    std::vector<Student> students;
    std::vector<Job> jobs;
    bool all_passed = true;
};

std::string self()
{
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("/proc/self/exe: " + ec.message());
    return p.string();
}

void start(Job &job, const Batch &b)
{
    const std::string json = b.out + "/" + submission_path(b.students[job.student].name, job.target.program, ".json");
    std::vector<std::string> argv = {self(), "--lang", name(b.words.lang()), "--build-time",
                                     std::to_string(b.build_seconds), "--json", json, "--", name(job.target.program)};
    argv.insert(argv.end(), job.target.files.begin(), job.target.files.end());
    runner::Options o;
    o.standard_preload = false;
    job.checker = std::make_unique<runner::Program>(argv, o);
}

// The verdicts a checker wrote in its JSON: each check's stable id and
// whether it passed. Its words are not read: the report says them.
Submission verdicts(const std::string &path, const Target &t)
{
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error(path + ": " + strerror(errno));
    const nlohmann::json j = nlohmann::json::parse(f);
    if (j.at("program").get<std::string>() != name(t.program))
        throw std::runtime_error(path + ": the report of another program");
    Submission s{t.program, t.files, {}};
    for (const nlohmann::json &c : j.at("checks")) {
        const std::string wanted = c.at("id").get<std::string>();
        const std::vector<Check> &known = checks_of(t.program);
        const auto it = std::find_if(known.begin(), known.end(), [&](Check k) { return wanted == id(k); });
        if (it == known.end())
            throw std::runtime_error(path + ": a check this batch does not know: " + wanted);
        Result r;
        r.check = *it;
        r.passed = c.at("passed").get<bool>();
        s.results.push_back(r);
    }
    return s;
}

std::string first_line(const std::string &text)
{
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? text : line;
}

// What the batch says of a submission once its checker is done: the verdicts,
// or why there are none.
Cell settle(Job &job, const std::string &json, bool timed_out, Lang lang)
{
    Cell c;
    c.state = Cell::State::error;
    if (timed_out) {
        c.error = filled(label(lang, Label::timed_out), {std::to_string(static_cast<int>(kSubmissionTimeout))});
        return c;
    }
    const std::optional<runner::End> end = job.checker->wait_end(5.0);
    const std::string said = job.checker->errors();
    if (!end || end->signal != 0 || (end->status != 0 && end->status != 1)) {
        std::ostringstream how;
        if (end)
            how << *end;
        c.error = said.empty() ? "sinais-check " + how.str() : said;
        return c;
    }
    try {
        c.submission = verdicts(json, job.target);
        c.state = Cell::State::checked;
    } catch (const std::exception &e) {
        c.error = said.empty() ? e.what() : said;
    }
    return c;
}

// The submission's report, as its checker printed it, and its page.
void write_report(std::string report, Program p, const Cell &c, const std::string &student, const std::string &out,
                  const Words &w)
{
    if (c.state == Cell::State::error)
        report += label(w.lang(), Label::checker_failed) + "\n" + c.error + (c.error.empty() || c.error.back() == '\n' ? "" : "\n");
    write_new(out + "/" + submission_path(student, p, ".txt"), report);
    write_new(out + "/" + submission_path(student, p, ".html"), write_report_page(student, p, report, w));
}

std::string progress(const std::string &student, Program p, const Cell &c, Lang lang)
{
    std::string said;
    if (c.state == Cell::State::checked) {
        long passed = 0;
        for (const Result &r : c.submission.results)
            passed += r.passed ? 1 : 0;
        said = filled(label(lang, Label::checks_passed),
                      {std::to_string(passed), std::to_string(c.submission.results.size())});
    } else {
        said = label(lang, Label::error_cell) + ": " + first_line(c.error);
    }
    return printable(student) + "/" + name(p) + ": " + printable(said) + "\n";
}

size_t cell_of(Program p)
{
    const std::vector<Program> &all = all_programs();
    return static_cast<size_t>(std::find(all.begin(), all.end(), p) - all.begin());
}

bool is_folder(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder's entries but hidden ones, a folder's with a '/'; `why` says
// why there are none when it cannot be read.
std::vector<std::string> listing(const std::string &dir, std::string &why)
{
    std::vector<std::string> names, shown;
    if (const int error = read_entries(dir, names); error != 0)
        why = strerror(error);
    for (const std::string &e : names)
        if (e[0] != '.')
            shown.push_back(is_folder(dir + "/" + e) ? e + "/" : e);
    return shown;
}

// "a, b, c and 2 more".
std::string listed(const std::vector<std::string> &names, size_t shown, Lang lang)
{
    std::string out;
    for (size_t i = 0; i < names.size() && i < shown; ++i)
        out += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > shown)
        out += " " + filled(label(lang, Label::and_more), {std::to_string(names.size() - shown)});
    return out;
}

// A program handed in that cannot be checked as it is, and why.
struct Unchecked {
    Program program;
    std::string path, reason;
};

// What a student's folder holds: the programs to check, those handed in
// that cannot be, and notes on what is in no program's place.
struct Survey {
    std::vector<Target> targets;
    std::vector<Unchecked> unchecked;
    std::vector<std::string> notes;

    bool handed_in(Program p) const
    {
        return std::any_of(targets.begin(), targets.end(), [&](const Target &t) { return t.program == p; }) ||
               std::any_of(unchecked.begin(), unchecked.end(), [&](const Unchecked &u) { return u.program == p; });
    }
};

// DIR/PROGRAM: one source to check, or why what it holds is none; no
// folder, or one with nothing in it, is a program not handed in.
void survey_program(const std::string &dir, Program p, Lang lang, Survey &s)
{
    const std::string folder = dir + "/" + name(p);
    const std::vector<std::string> sources = sources_in(dir, p);
    const auto base = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
    std::string why;
    const std::vector<std::string> there = sources.empty() && is_folder(folder) ? listing(folder, why)
                                                                                 : std::vector<std::string>();
    if (sources.size() == 1)
        s.targets.push_back({p, sources});
    else if (sources.size() > 1)
        s.unchecked.push_back(
            {p, folder, filled(label(lang, Label::two_sources), {name(p), base(sources[0]), base(sources[1])})});
    else if (!why.empty())
        s.unchecked.push_back({p, folder, filled(label(lang, Label::unreadable), {std::string(name(p)) + "/", why})});
    else if (!there.empty())
        s.unchecked.push_back({p, folder, filled(label(lang, Label::misnamed), {name(p), listed(there, 3, lang)})});
}

// The program a file at the top of a student's folder is named for:
// alvo, alvo.c, alvo.cpp ...
std::optional<Program> named_for(const std::string &entry)
{
    if (entry.back() == '/')
        return std::nullopt;
    return program_named(is_source(entry) ? entry.substr(0, entry.rfind('.')) : entry);
}

// A folder that holds nothing but hidden files.
bool holds_nothing(const std::string &dir)
{
    std::string why;
    return listing(dir, why).empty() && why.empty();
}

// The rest of DIR: a file named for a program not otherwise handed in is
// that program in the wrong place; anything else but a program's folder
// or an empty one is noted, at most kNotes of them.
void survey_rest(const std::string &dir, const std::string &student, Lang lang, Survey &s)
{
    constexpr size_t kNotes = 5;
    std::string why;
    std::vector<std::string> stray;
    for (const std::string &e : listing(dir, why)) {
        if (e.back() == '/' && holds_nothing(dir + "/" + e))
            continue;
        const std::optional<Program> p = named_for(e);
        const std::string misplaced =
            filled(label(lang, Label::misplaced), {e, p ? name(*p) : label(lang, Label::any_program)});
        if (p && !s.handed_in(*p))
            s.unchecked.push_back({*p, dir + "/" + e, misplaced});
        else if (e.back() != '/' || !program_named(e.substr(0, e.size() - 1)))
            stray.push_back(misplaced);
    }
    if (!why.empty())
        s.notes.push_back(filled(label(lang, Label::unreadable), {student + "/", why}));
    for (size_t i = 0; i < stray.size() && i < kNotes; ++i)
        s.notes.push_back(stray[i]);
    if (stray.size() > kNotes)
        s.notes.push_back(filled(label(lang, Label::and_more), {std::to_string(stray.size() - kNotes)}));
}

// A submission handed in that cannot be checked: its cell says why, and
// so does its report.
void not_checked(Batch &b, Student &student, const Unchecked &u)
{
    const Cell c{Cell::State::error, {}, u.reason};
    write_report(std::string("sinais-check: ") + name(u.program) + " (" + u.path + ")\n", u.program, c, student.name, b.out,
                 b.words);
    std::cout << progress(student.name, u.program, c, b.words.lang());
    b.all_passed = false;
    student.cells[cell_of(u.program)] = c;
}

// Every folder in DIR is a student's (hidden ones aside), and every program
// found in it a submission; a folder with none is a row of missing cells.
void find_submissions(Batch &b)
{
    for (const std::string &name : entries(b.dir)) {
        if (name[0] == '.' || !is_folder(b.dir + "/" + name))
            continue;
        const std::string dir = b.dir + "/" + name;
        Survey s;
        for (Program p : all_programs())
            survey_program(dir, p, b.words.lang(), s);
        survey_rest(dir, name, b.words.lang(), s);
        b.students.push_back({name, std::vector<Cell>(all_programs().size()), s.notes});
        for (const std::string &note : s.notes)
            std::cout << printable(name) << ": " << printable(note) << "\n";
        if (s.targets.empty() && s.unchecked.empty())
            continue;
        if (mkdir((b.out + "/submissions/" + name).c_str(), 0755) != 0)
            throw std::runtime_error(b.out + "/submissions/" + name + ": " + strerror(errno));
        for (const Unchecked &u : s.unchecked)
            not_checked(b, b.students.back(), u);
        for (Target &t : s.targets)
            b.jobs.push_back({b.students.size() - 1, std::move(t), nullptr});
    }
    std::cout << std::flush;
}

void done(Batch &b, Job &job, bool timed_out)
{
    Student &student = b.students[job.student];
    const Program p = job.target.program;
    Cell c = settle(job, b.out + "/" + submission_path(student.name, p, ".json"), timed_out, b.words.lang());
    write_report(job.checker->output(), p, c, student.name, b.out, b.words);
    std::cout << progress(student.name, p, c, b.words.lang()) << std::flush;
    b.all_passed = b.all_passed && c.state == Cell::State::checked && c.submission.passed();
    student.cells[cell_of(p)] = std::move(c);
    job.checker.reset();   // its processes, and its sandboxes, gone
}

// N checkers at once, each given a time limit, until all are done or a
// signal stops the batch.
void check_all(Batch &b)
{
    size_t next = 0;
    std::vector<Job *> running;
    while ((next < b.jobs.size() || !running.empty()) && stop_signal == 0) {
        for (; running.size() < b.at_once && next < b.jobs.size(); ++next) {
            Job &job = b.jobs[next];
            try {
                start(job, b);
                running.push_back(&job);
            } catch (const std::runtime_error &e) {
                b.students[job.student].cells[cell_of(job.target.program)] = {Cell::State::error, {}, e.what()};
                b.all_passed = false;
            }
        }
        std::vector<runner::Program *> checkers;
        for (const Job *job : running)
            checkers.push_back(job->checker.get());
        runner::Program::pump_all(checkers, 0.5);
        for (auto it = running.begin(); it != running.end();) {
            const bool timed_out = (*it)->checker->elapsed() > kSubmissionTimeout;
            if (!timed_out && !(*it)->checker->ended()) {
                ++it;
                continue;
            }
            done(b, **it, timed_out);
            it = running.erase(it);
        }
    }
}

unsigned cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// DIR.check, beside DIR.
std::string default_out(const std::string &dir)
{
    std::error_code ec;
    const fs::path in = fs::canonical(dir, ec);
    return (ec ? fs::path(dir) : in).string() + ".check";
}

}  // namespace

int run_batch(const Request &r)
{
    Batch b{*r.batch, r.out ? *r.out : default_out(*r.batch), Words(r.lang), r.jobs != 0 ? r.jobs : cores(),
            r.build_seconds, {}, {}};
    prepare_output(b.out, b.dir);
    write_new(b.out + "/" + kMark, kMarkText);
    if (mkdir((b.out + "/submissions").c_str(), 0755) != 0)
        throw std::runtime_error(b.out + "/submissions: " + strerror(errno));
    find_submissions(b);
    catch_stops();
    {
        const Scratch scratch;
        check_all(b);
        b.jobs.clear();   // before the scratch folder goes: a checker stopped mid-way still holds it
    }
    if (stop_signal != 0) {
        signal(stop_signal, SIG_DFL);
        raise(stop_signal);
        return 1;
    }
    write_new(b.out + "/summary.csv", write_csv(b.students));
    write_new(b.out + "/summary.html", write_summary_page(b.students, b.words));
    std::cout << "sinais-check: " << printable(b.out) << "/summary.html, summary.csv\n";
    return b.all_passed ? 0 : 1;
}

}  // namespace check
