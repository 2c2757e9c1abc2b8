// The user's terminal in raw mode, the keys read from it, and the scenario
// written from what was typed.
#include "live.h"

#include <unistd.h>

#include <cstdio>

namespace timeline {

RawTerminal::RawTerminal(int fd) : fd_(fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    saved_ = t;
    // Output stays cooked, so that a line of the tool's own still starts at its margin.
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSAFLUSH, &t);
}

void RawTerminal::restore()
{
    if (saved_)
        tcsetattr(fd_, TCSAFLUSH, &*saved_);
    saved_.reset();
}

std::optional<Timed> Keys::key(char c, double at)
{
    Timed a;
    a.at = at;
    switch (c) {
    case '\x03': a.kind = Input::Kind::ctrl_c; break;
    case '\x1c': a.kind = Input::Kind::ctrl_backslash; break;
    case '\x1a': a.kind = Input::Kind::ctrl_z; break;
    case '\x04': a.kind = Input::Kind::ctrl_d; break;
    case '\r':
    case '\n':
        a.kind = Input::Kind::type;
        a.text = line_;
        line_.clear();
        break;
    case '\x7f':
    case '\b':   // one character back, a UTF-8 one whole
        while (!line_.empty() && (static_cast<unsigned char>(line_.back()) & 0xc0) == 0x80)
            line_.pop_back();
        if (!line_.empty())
            line_.pop_back();
        return std::nullopt;
    case '\x15': line_.clear(); return std::nullopt;   // Ctrl-U: the whole line
    default:
        if (static_cast<unsigned char>(c) >= ' ' || c == '\t')
            line_ += c;
        return std::nullopt;
    }
    if (a.kind != Input::Kind::type)
        line_.clear();   // a signal key drops the line; Ctrl-D hands it over without a newline (not kept)
    return a;
}

namespace {

// A word the scenario reader takes back as it is.
std::string quoted(const std::string &word)
{
    if (!word.empty() && word.find_first_of(" \t\"#\\\n") == std::string::npos)
        return word;
    std::string out = "\"";
    for (char c : word)
        out += c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    return out + "\"";
}

std::string seconds(double t)
{
    char text[32];
    snprintf(text, sizeof text, "%.3f", t);
    return text;
}

}  // namespace

std::string scenario_of(const Request &r, const std::vector<Done> &done, double origin, std::optional<double> end)
{
    const char *keys[] = {"ctrl-c", "ctrl-backslash", "ctrl-z", "", "", "ctrl-d"};
    std::string s = "# what was typed into a live run of sinais-timeline, at its times\n";
    s += "title " + r.title + "\n";
    for (const Launch &l : r.programs) {
        s += "program " + quoted(l.argv[0]);
        if (l.at > 0)
            s += " at " + seconds(l.at);
        if (!l.lane.empty())
            s += " as " + quoted(l.lane);
        if (l.argv.size() > 1)
            s += " --";
        for (size_t i = 1; i < l.argv.size(); ++i)
            s += " " + quoted(l.argv[i]);
        s += "\n";
        for (int sig : l.ignored)
            s += "ignore " + std::to_string(sig) + "\n";
    }
    for (const Done &d : done) {
        const Timed &a = d.action;
        const std::string at = "at " + seconds(d.t - origin) + " ";
        if (a.kind == Input::Kind::type)
            s += at + quoted("type:" + a.text) + "\n";
        else if (a.kind == Input::Kind::kill)
            s += at + "kill:" + std::to_string(a.signal) + (a.lane.empty() ? "" : ":" + quoted(a.lane)) + "\n";
        else
            s += at + keys[static_cast<int>(a.kind)] + "\n";
    }
    if (end)
        s += "end " + seconds(*end) + "\n";
    return s;
}

}  // namespace timeline
