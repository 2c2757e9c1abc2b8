// Reading what a program writes, as it comes, and waiting for it or its end.
#include "runner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace runner {

namespace {

bool read_into(int fd, std::string &to)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            to.append(buf, static_cast<size_t>(n));
        else
            return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// Reads what `fd` has now; closes it at its end.
void read_or_close(int &fd, std::string &to)
{
    if (fd >= 0 && !read_into(fd, to)) {
        close(fd);
        fd = -1;
    }
}

bool has_line(const std::string &text, const std::string &line)
{
    return text.rfind(line, 0) == 0 || text.find("\n" + line) != std::string::npos;
}

}  // namespace

// Waits until every preloaded library has said it is loaded; the program
// gets no input before that. Its output is left unread meanwhile: a test
// may want it to block on a full pipe.
void Program::await_preloads(const std::vector<Preload> &preloads, double timeout)
{
    for (const double until = now() + timeout; !preloads.empty();) {
        read_or_close(report_, report_text_);
        const auto missing = std::find_if(preloads.begin(), preloads.end(), [&](const Preload &p) {
            return !has_line(report_text_, "loaded " + p.name + "\n");
        });
        if (missing == preloads.end())
            return;
        if (ended() || now() > until || report_ < 0)
            throw std::runtime_error(missing->name + " was not loaded into the program (" + missing->path +
                                     "), which was killed before it got any input" +
                                     (end_ ? " (it had already ended)" : "") + "; its standard error: " + errors());
        pollfd p[3] = {{report_, POLLIN, 0}, {err_, POLLIN, 0}, {reported_ ? status_ : pidfd_, POLLIN, 0}};
        const double wait = std::max(0.0, p[2].fd >= 0 ? until - now() : std::min(until - now(), 0.005));
        poll(p, 3, static_cast<int>(wait * 1000) + 1);   // a negative fd is skipped
        read_or_close(err_, err_text_);
    }
}

// Whatever may wake a reader: output, errors, a library's report, strace's
// output, and the end of the program.
std::vector<int> Program::poll_fds() const
{
    std::vector<int> fds;
    if (!eof_ && out_ >= 0)
        fds.push_back(out_);
    for (int fd : {err_, report_, wake_on_trace_ ? trace_ : -1})
        if (fd >= 0)
            fds.push_back(fd);
    if (!end_)
        fds.push_back(reported_ ? status_ : pidfd_);
    return fds;
}

void Program::pump_all(const std::vector<Program *> &programs, double timeout)
{
    pump_all(programs, timeout, {});
}

std::vector<int> Program::pump_all(const std::vector<Program *> &programs, double timeout,
                                   const std::vector<int> &also)
{
    std::vector<pollfd> fds;
    for (int fd : also)
        fds.push_back({fd, POLLIN, 0});
    bool blind = false;   // a program's end we cannot poll for (no pidfd)
    for (const Program *p : programs)
        for (int fd : p->poll_fds())
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
            else
                blind = true;
    // Never negative: a deadline that passed while the caller computed it
    // would make poll wait forever.
    timeout = std::max(0.0, blind ? std::min(timeout, 0.005) : timeout);
    std::vector<int> ready;
    if (poll(fds.data(), fds.size(), static_cast<int>(timeout * 1000)) < 0 && errno != EINTR)
        return ready;
    for (size_t i = 0; i < also.size(); ++i)
        if (fds[i].revents != 0)
            ready.push_back(also[i]);
    for (Program *p : programs)
        p->read_ready();
    return ready;
}

void Program::pump(double timeout) { pump_all({this}, timeout); }

void Program::read_ready()
{
    if (!eof_ && out_ >= 0) {
        std::string got;
        eof_ = !read_into(out_, got) && !terminal_;
        append_output(got.data(), got.size(), elapsed());
    }
    read_or_close(err_, err_text_);
    read_or_close(report_, report_text_);
    read_or_close(trace_, trace_text_);
    poll_end();
}

namespace {

// The mirror is a terminal the user watches: what it cannot take now is
// waited for a little, then dropped from the mirror alone, never from the record.
void mirror_out(int fd, const char *bytes, size_t n)
{
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(fd, bytes + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (w < 0 && errno != EINTR && (errno != EAGAIN || poll(&p, 1, 1000) <= 0))
            return;
    }
}

}  // namespace

void Program::append_output(const char *bytes, size_t n, double at)
{
    if (mirror_ >= 0 && n > 0)
        mirror_out(mirror_, bytes, n);
    raw_.append(bytes, n);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != '\n') {
            partial_ += bytes[i];
            continue;
        }
        if (terminal_ && !partial_.empty() && partial_.back() == '\r')
            partial_.pop_back();
        lines_.push_back({at, partial_});
        partial_.clear();
    }
}

// Looks, and only looks, at whether the program has ended: it stays
// unreaped until stop(), so that its number stays its own.
void Program::poll_end()
{
    if (end_)
        return;
    if (reported_) {
        int ended[2];
        const ssize_t got = read(status_, ended, sizeof ended);
        if (got == sizeof ended)
            end_ = ended[0] == CLD_EXITED ? exited(ended[1]) : killed_by(ended[1]);
        else if (got == 0)
            shell_gone();
        return;
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
        end_ = info.si_code == CLD_EXITED ? exited(info.si_status) : killed_by(info.si_status);
}

// The shell died before it could say how the job ended (the job, or one of
// its own, killed it), and the job dies with it. Orphaned, the job comes back
// to a caller that is a subreaper or a namespace's first process, and its end
// is read there; elsewhere another reaper has it, and it is never signalled.
void Program::shell_gone()
{
    siginfo_t info{};
    for (const double until = now() + 5; now() < until; usleep(1000)) {
        info = {};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            lost_ = true;
            break;
        }
        if (info.si_pid == pid_)
            break;
    }
    const bool seen = !lost_ && info.si_pid == pid_;
    end_ = !seen ? killed_by(SIGKILL) : info.si_code == CLD_EXITED ? exited(info.si_status) : killed_by(info.si_status);
    close(status_);
    status_ = -1;
}

bool Program::ended()
{
    poll_end();
    return end_.has_value();
}

// After the end: read to the end of the pipe, or, on a terminal, where what
// the program wrote may still be in flight, until it has been quiet a while.
void Program::drain()
{
    for (size_t before = raw_.size() + 1; before != raw_.size() && !eof_;) {
        before = raw_.size();
        pump(0.1);
    }
}

// Text read only once the program has ended (it wrote and ended at once)
// counts too.
bool Program::wait_for(const std::string &text, double timeout, size_t count)
{
    const auto seen = [&] {
        const std::string out = output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
            ++n;
        return n >= count;
    };
    for (const double until = elapsed() + timeout;;) {
        if (seen())
            return true;
        if (ended()) {
            drain();
            return seen();
        }
        if (elapsed() >= until)
            return false;
        pump(until - elapsed());
    }
}

bool Program::wait_lines(size_t n, double timeout)
{
    for (const double until = elapsed() + timeout; lines_.size() < n;) {
        if (ended()) {
            drain();
            return lines_.size() >= n;
        }
        if (elapsed() >= until)
            return false;
        pump(until - elapsed());
    }
    return true;
}

void Program::collect(double seconds)
{
    for (const double until = elapsed() + seconds; elapsed() < until;)
        pump(until - elapsed());
}

std::optional<End> Program::wait_end(double timeout)
{
    for (const double until = elapsed() + timeout; !ended();) {
        if (elapsed() >= until)
            return std::nullopt;
        pump(until - elapsed());
    }
    drain();
    return end_;
}

std::string Program::output() const
{
    if (!terminal_)
        return raw_;
    std::string out;
    out.reserve(raw_.size());
    for (size_t i = 0; i < raw_.size(); ++i)
        if (!(raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n'))
            out += raw_[i];
    return out;
}

std::vector<std::string> Program::texts() const
{
    std::vector<std::string> t;
    for (const auto &l : lines_)
        t.push_back(l.text);
    return t;
}

std::string Program::errors()
{
    read_or_close(err_, err_text_);
    return err_text_;
}

std::string Program::reports()
{
    read_or_close(report_, report_text_);
    std::string said;
    for (size_t at = 0; at < report_text_.size();) {
        size_t end = report_text_.find('\n', at);
        end = end == std::string::npos ? report_text_.size() : end + 1;
        if (report_text_.compare(at, 7, "loaded ") != 0)
            said += report_text_.substr(at, end - at);
        at = end;
    }
    return said;
}

std::string Program::take_reports()
{
    const std::string said = reports();
    const std::string unread = said.substr(std::min(reports_taken_, said.size()));
    reports_taken_ = said.size();
    return unread;
}

std::string Program::take_trace()
{
    read_or_close(trace_, trace_text_);
    std::string taken;
    taken.swap(trace_text_);
    return taken;
}

const std::string &Program::trace()
{
    read_or_close(trace_, trace_text_);
    return trace_text_;
}

}  // namespace runner
