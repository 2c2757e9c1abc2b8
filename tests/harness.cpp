/*
 * Starts a program under test, on pipes or as the foreground job of a pseudo-terminal, feeds it
 * bytes and signals, and records what it prints with the time it was read. The constructor forks
 * and keeps the parent's ends; after that, output moves only when a method calls pump, which
 * appends to raw_ and chunks_, while poll_end picks up the wait status. The text and line views
 * are rebuilt from those stores on each call and read nothing themselves. The destructor kills and
 * reaps the whole job before it reads the handler checker's log.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char **environ;

namespace harness {

// A hook the tests may replace. Program's destructor calls it with the text found, so a
// replacement must not throw: an exception leaving a destructor ends the test process.
void (*handler_violation)(const std::string &found) = [](const std::string &found) {
    fprintf(stderr, "%s", found.c_str());
};

namespace {

// The monotonic clock, so that setting the system's date cannot shift a deadline or a line's time.
double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads errno, so it has to be called right after the call that failed.
void fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

// Non-blocking, so that a read loop can empty the descriptor and come back; close-on-exec, so that
// a program started later does not hold this one's pipe open.
void nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Reads exactly n bytes, or fewer at end of file.
size_t read_full(int fd, void *buf, size_t n)
{
    // An error ends the loop as end of file does, so callers compare the count with n to learn
    // whether the value is whole.
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, static_cast<char *>(buf) + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// The waits here do not ask for stopped children, so a status that is not an exit is a death by
// signal.
End decode(int wstatus)
{
    if (WIFEXITED(wstatus))
        return exited(WEXITSTATUS(wstatus));
    return killed_by(WTERMSIG(wstatus));
}

// In the forked child, just before exec: a clean signal state, then the
// dispositions and alarm the test asked to be inherited.
[[noreturn]] void exec_program(const std::string &path, const Options &o, char **envp)
{
    // The signal mask and ignored signals survive exec. Without this reset the program would
    // inherit the harness's own ignored SIGPIPE.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        signal(s, SIG_DFL);
    for (int s : o.ignored)
        signal(s, SIG_IGN);
    // The group goes first: once setuid has given up root, setgid would no longer be allowed.
    if (o.uid >= 0 && (setgid(static_cast<gid_t>(o.uid)) != 0 || setuid(static_cast<uid_t>(o.uid)) != 0))
        _exit(126);
    if (o.alarm > 0)
        alarm(o.alarm);
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    // Returns only on failure. _exit rather than exit, so that the copy of the test's stdio
    // buffers made by fork is not flushed a second time.
    execve(path.c_str(), argv, envp);
    _exit(127);
}

}  // namespace

std::string program_path(const std::string &name)
{
    return name.find('/') != std::string::npos ? name : std::string(PROGRAM_DIR) + "/" + name;
}

std::ostream &operator<<(std::ostream &os, const End &e)
{
    if (e.signal != 0)
        return os << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
    return os << "exit status " << e.status;
}

Program::Program(const std::string &name, Options o) : terminal_(o.terminal)
{
    const std::string path = program_path(name);
    // Checked before any fork, so that a missing program throws in the test instead of looking
    // like one that ended with 127.
    if (access(path.c_str(), X_OK) != 0)
        fail(path.c_str());

    std::vector<std::string> env_strings;
    for (char **e = environ; *e != nullptr; ++e)
        env_strings.emplace_back(*e);
#ifdef HANDLER_CHECK_PATH
    // Every program runs with its handlers checked: a handler that calls an
    // unsafe function fails whichever test made it run.
    char log[] = "/tmp/handler_check_XXXXXX";
    if (o.check_handlers) {
        // mkstemp is wanted only for the empty file and its unique name; the checker opens it by
        // name for each report.
        close(mkstemp(log));
        check_log_ = log;
    }
    // A test's own LD_PRELOAD is joined to the checker's instead of replacing it:
    // "LD_PRELOAD=/x.so" adds " /x.so", the 11 characters of the name and '=' being cut off.
    std::string preload = o.check_handlers ? "LD_PRELOAD=" HANDLER_CHECK_PATH : "LD_PRELOAD=";
    for (auto &e : o.env)
        if (e.rfind("LD_PRELOAD=", 0) == 0)
            preload += " " + e.substr(11);
    if (o.check_handlers)
        env_strings.push_back("HANDLER_CHECK_LOG=" + check_log_);
    for (const auto &e : o.env)
        if (e.rfind("LD_PRELOAD=", 0) != 0)
            env_strings.push_back(e);
    env_strings.push_back(preload);
#else
    env_strings.insert(env_strings.end(), o.env.begin(), o.env.end());
#endif
    // The pointers lead into env_strings, so they are taken once it has stopped growing: a later
    // push_back could move the strings. execve needs the null at the end.
    std::vector<char *> envp;
    for (auto &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // Standard error has its own pipe in both modes, so that even on a terminal it stays apart
    // from the output.
    int err[2];
    if (pipe(err) != 0)
        fail("pipe");

    if (!terminal_) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            fail("pipe");
        start_ = now();
        pid_ = fork();
        if (pid_ < 0)
            fail("fork");
        if (pid_ == 0) {
            // A group of its own lets the destructor kill the program together with the children
            // it forked.
            setpgid(0, 0);
            dup2(in[0], 0);
            if (o.stdout_closed)
                close(1);
            else
                dup2(out[1], 1);
            dup2(err[1], 2);
            // The child must not keep in[1]: while it held a writing end of its own input, it
            // would never read end of file there.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
                close(fd);
            exec_program(path, o, envp.data());
        }
        setpgid(pid_, pid_);   // either side may win the race; both ask the same
        close(in[0]);
        // A writing end left open here would keep out_ from ever reaching end of file.
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        signal(SIGPIPE, SIG_IGN);   // a program that ended must not kill the test
        fcntl(in_, F_SETFD, FD_CLOEXEC);
        nonblocking(out_);
        nonblocking(err_);
        return;
    }

    int master = -1;
    if (openpty(&master, &slave_, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    termios t{};
    tcgetattr(slave_, &t);
    // NOFLSH (stty noflsh): otherwise the terminal itself throws away the
    // output still queued when Ctrl-C is typed, and no test could tell what
    // the program wrote from what the terminal dropped.
    t.c_lflag |= ISIG | ICANON | NOFLSH;
    // With echo on, what the test types comes back in the output, and ECHOCTL shows Ctrl-C as ^C.
    if (o.echo)
        t.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL;
    else
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
    t.c_cc[VINTR] = 3;   // Ctrl-C
    tcsetattr(slave_, TCSANOW, &t);

    // status carries two values from the shell, in this order: the job's pid, then, when it ends,
    // its wait status.
    int status[2], go[2];
    if (pipe(status) != 0 || pipe(go) != 0)
        fail("pipe");
    start_ = now();
    shell_ = fork();
    if (shell_ < 0)
        fail("fork");
    if (shell_ == 0) {
        // The shell: leads the session, owns the terminal, runs the program
        // as its foreground job and reports the job's pid and wait status.
        close(master);
        close(status[0]);
        close(go[1]);
        // Only a session leader with no terminal yet can take one, so setsid has to come before
        // TIOCSCTTY.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        pid_t job = fork();
        if (job == 0) {
            close(status[1]);
            setpgid(0, 0);
            char c;
            read_full(go[0], &c, 1);   // until the job owns the terminal
            close(go[0]);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(err[1], 2);
            close(slave_);
            close(err[0]);
            close(err[1]);
            exec_program(path, o, envp.data());
        }
        close(err[0]);
        close(err[1]);
        setpgid(job, job);
        // The terminal sends Ctrl-C's SIGINT to its foreground group; this makes that the job's
        // group and not the shell's.
        tcsetpgrp(slave_, job);
        close(go[0]);   // end of file on go: the job may exec
        if (write(status[1], &job, sizeof job) != sizeof job)
            _exit(1);
        int w = 0;
        while (waitpid(job, &w, 0) < 0 && errno == EINTR) {
        }
        // So short a write to a pipe arrives whole, so poll_end's non-blocking read gets the full
        // status or nothing.
        if (write(status[1], &w, sizeof w) != sizeof w)
            _exit(1);
        for (;;)
            pause();   // stays, as a shell does, until the test is done
    }
    close(go[0]);
    close(go[1]);
    close(status[1]);
    close(err[1]);
    // Still a blocking read, as it must wait for the shell's first message; status_ is made
    // non-blocking only afterwards. With status[1] closed above, a shell that died gives end of
    // file here and not an endless wait.
    if (read_full(status[0], &pid_, sizeof pid_) != sizeof pid_)
        fail("terminal job did not start");
    status_ = status[0];
    nonblocking(status_);
    // One descriptor serves both directions on a terminal, which is why the destructor compares
    // in_ with out_ before closing.
    out_ = in_ = master;
    err_ = err[0];
    nonblocking(out_);
    nonblocking(err_);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Program::~Program()
{
    // The whole job goes, a child it forked included; the test process is a
    // child subreaper, so an orphan of the job comes back to be reaped here.
    if (pid_ > 0)
        kill(-pid_, SIGKILL);
    // The shell goes before the group is waited for: the job is the shell's child, and only its
    // parent's death hands it over to be reaped here.
    if (shell_ > 0) {
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
    }
    if (pid_ > 0) {
        // On pipes the program is this process's own child and may have been reaped by poll_end
        // already, in which case end_ is set.
        if (!terminal_ && !end_)
            waitpid(pid_, nullptr, 0);
        while (waitpid(-pid_, nullptr, 0) > 0) {
        }
    }
    // Read after the reaping, when the job can no longer add to the log.
    if (!check_log_.empty()) {
        const std::string found = take_handler_violations();
        if (!found.empty())
            handler_violation(found);
    }
    for (int fd : {out_, err_, status_, slave_})
        if (fd >= 0)
            close(fd);
    if (in_ >= 0 && in_ != out_)
        close(in_);
}

double Program::elapsed() const { return now() - start_; }

void Program::type(const std::string &bytes)
{
    if (in_ < 0)
        throw std::logic_error("input already closed");
    if (write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail("type");
}

void Program::interrupt()
{
    if (!terminal_)
        throw std::logic_error("interrupt needs a terminal");
    // The byte the constructor set as VINTR; the terminal turns it into SIGINT for the foreground
    // job.
    type("\x03");
}

void Program::close_input()
{
    if (terminal_)
        throw std::logic_error("type Ctrl-D on a terminal");
    close(in_);
    in_ = -1;
}

void Program::send(int sig)
{
    // Once the end is known the pid has been reaped and may belong to another process, so nothing
    // is sent.
    if (!end_ && kill(pid_, sig) != 0)
        fail("kill");
}

int Program::fill_output()
{
    // Opening through /proc makes a new open file description, so O_NONBLOCK here does not change
    // the program's own stdout. The caller owns the descriptor returned, and while it is open the
    // pipe has a writer and gives no end of file.
    int fd = open(("/proc/" + std::to_string(pid_) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("open the program's stdout");
    // A pipe takes a write of 4096 bytes whole or refuses it, so blocks alone may leave a gap;
    // single bytes then fill it to the last.
    const std::string block(4096, '.');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, ".", 1) > 0) {
    }
    return fd;
}

bool Program::stuck_writing(double timeout)
{
    for (const double until = elapsed() + timeout; elapsed() < until; usleep(10000)) {
        // wchan names the kernel function a process sleeps in; one blocked on a full pipe shows a
        // name with pipe_write in it.
        std::ifstream f("/proc/" + std::to_string(pid_) + "/wchan");
        std::string where;
        std::getline(f, where);
        if (where.find("pipe_write") != std::string::npos)
            return true;
    }
    return false;
}

bool Program::holds(int sig, double seconds)
{
    for (const double until = elapsed() + seconds;; usleep(5000)) {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        unsigned long long mask = 0;
        for (std::string line; std::getline(f, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                mask |= std::stoull(line.substr(7), nullptr, 16);
        // Signal n is bit n - 1: SIGUSR1, 10 on most Linux machines, is 0x200. One look that finds
        // it not pending gives false at once; true takes its being pending at every look until the
        // time is up. An unreadable status leaves mask 0 and so gives false.
        if (((mask >> (sig - 1)) & 1U) == 0)
            return false;
        if (elapsed() >= until)
            return true;
    }
}

void Program::close_output()
{
    // With the last reading end gone, the program's next write to the pipe raises SIGPIPE or fails
    // with EPIPE. /dev/null keeps out_ a valid descriptor for pump and the destructor.
    close(out_);
    out_ = open("/dev/null", O_RDONLY | O_CLOEXEC);   // reads now find nothing
    eof_ = true;
}

void Program::pump(double timeout)
{
    // Never negative: a deadline that passed while the caller computed it
    // would make poll wait forever.
    timeout = std::max(0.0, timeout);
    pollfd p{out_, POLLIN, 0};
    // poll takes whole milliseconds and the rest is cut off: 0.0125 s waits 12 ms, and under 1 ms
    // it only looks.
    if (poll(&p, 1, static_cast<int>(timeout * 1000)) <= 0)
        return;
    char buf[4096];
    // Reads until nothing is left: -1 means empty for now, 0 means end of file. A chunk's time is
    // when it was read, so lines that piled up between two pumps share one time.
    for (;;) {
        ssize_t n = read(out_, buf, sizeof buf);
        eof_ = eof_ || n == 0;
        if (n <= 0)
            break;
        double t = elapsed();
        raw_.append(buf, static_cast<size_t>(n));
        chunks_.emplace_back(t, std::string(buf, static_cast<size_t>(n)));
    }
    // On a closed descriptor poll returns at once; the sleep keeps the callers' loops from
    // spinning.
    if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN))
        usleep(static_cast<useconds_t>(timeout * 1e6));   // closed: nothing more will come
}

void Program::poll_end()
{
    // The status can be taken just once, since waitpid reaps the child, so end_ keeps it for later
    // calls.
    if (end_)
        return;
    int w = 0;
    if (!terminal_) {
        if (waitpid(pid_, &w, WNOHANG) == pid_)
            end_ = decode(w);
    } else if (read(status_, &w, sizeof w) == sizeof w) {
        end_ = decode(w);
    }
}

// After the end: read to the end of the pipe, or, on a terminal, where what
// the program wrote may still be in flight, until it has been quiet a while.
void Program::drain()
{
    // before starts one off the true size so that at least one pump runs; the loop stops when 0.1
    // s brings nothing new.
    for (size_t before = raw_.size() + 1; before != raw_.size() && !eof_;) {
        before = raw_.size();
        pump(0.1);
    }
}

bool Program::wait_for(const std::string &text, double timeout, size_t count)
{
    const double until = elapsed() + timeout;
    for (;;) {
        std::string out = output();
        size_t seen = 0;
        // Counts matches that do not overlap: "aa" is seen twice in "aaaa". text must not be
        // empty, as the search moves on by its length.
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
            ++seen;
        if (seen >= count)
            return true;
        if (elapsed() >= until || ended()) {
            if (ended())
                drain();
            return false;
        }
        pump(0.01);
    }
}

bool Program::wait_lines(size_t n, double timeout)
{
    const double until = elapsed() + timeout;
    while (lines().size() < n) {
        if (elapsed() >= until)
            return false;
        // The last lines may still be unread when the end is noticed, so they are drained before
        // the final count.
        if (ended()) {
            drain();
            return lines().size() >= n;
        }
        pump(0.01);
    }
    return true;
}

void Program::collect(double seconds)
{
    const double until = elapsed() + seconds;
    // pump comes back at the first output, so it is called again for the time that remains.
    while (elapsed() < until)
        pump(until - elapsed());
}

int Program::storm(int sig, double seconds, const std::function<void()> &midway, bool reading)
{
    const double from = elapsed();
    bool halfway = false;
    int sent = 0;
    while (elapsed() - from < seconds && !ended()) {
        if (!halfway && elapsed() - from >= seconds / 2) {
            halfway = true;
            if (midway)
                midway();
        }
        // Counts signals sent, not handler runs: a standard signal sent while the same one is
        // pending merges with it.
        if (kill(pid_, sig) == 0)
            ++sent;
        // Without reading, the output is left to pile up, and a program that prints enough will
        // block on its write.
        if (reading)
            pump(0);
        else
            usleep(200);
    }
    return sent;
}

std::optional<End> Program::wait_end(double timeout)
{
    const double until = elapsed() + timeout;
    while (!ended()) {
        if (elapsed() >= until)
            return std::nullopt;
        pump(0.005);
    }
    // Drained before returning, so that output() is complete once an end is reported. After a
    // timeout the program is still running.
    drain();
    return end_;
}

std::string Program::output() const
{
    std::string out;
    out.reserve(raw_.size());
    // A terminal sends "\n" as "\r\n"; only a '\r' right before '\n' is dropped, so one the
    // program printed elsewhere stays.
    for (size_t i = 0; i < raw_.size(); ++i)
        if (!(terminal_ && raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n'))
            out += raw_[i];
    return out;
}

std::vector<Line> Program::lines() const
{
    std::vector<Line> result;
    std::string current;
    // A line takes the time of the chunk that brought its '\n': "ab" read at 1.0 and "c\n" at 2.0
    // give "abc" at 2.0. Text with no newline yet is left out.
    for (const auto &[at, bytes] : chunks_)
        for (char c : bytes) {
            if (c != '\n') {
                current += c;
                continue;
            }
            if (terminal_ && !current.empty() && current.back() == '\r')
                current.pop_back();
            result.push_back({at, current});
            current.clear();
        }
    return result;
}

std::vector<std::string> Program::texts() const
{
    std::vector<std::string> t;
    for (const auto &l : lines())
        t.push_back(l.text);
    return t;
}

std::string Program::take_handler_violations()
{
    std::ifstream f(check_log_);
    std::string found((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(check_log_.c_str());
    // An empty name tells the destructor there is nothing to report, so a test that expects
    // violations takes them here first.
    check_log_.clear();
    return found;
}

std::string Program::errors()
{
    char buf[4096];
    ssize_t n;
    // err_ is non-blocking, so this stops when nothing is waiting; the result is all the text so
    // far, not just the new part.
    while ((n = read(err_, buf, sizeof buf)) > 0)
        err_text_.append(buf, static_cast<size_t>(n));
    return err_text_;
}

}  // namespace harness
