// Reading strace's text (-f -ttt -T): one entry a system call, a signal the
// kernel delivered, or the end of a process; a call that strace split in two
// ("<unfinished ...>", "<... resumed>") becomes one.
#include "timeline.h"

#include <algorithm>
#include <csignal>
#include <sstream>
#include <stdexcept>

namespace timeline {

namespace {

const std::vector<std::pair<int, std::string>> kSignals = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},     {SIGTRAP, "TRAP"},
    {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},   {SIGKILL, "KILL"},   {SIGUSR1, "USR1"},
    {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},   {SIGTERM, "TERM"},
    {SIGCHLD, "CHLD"}, {SIGCONT, "CONT"}, {SIGSTOP, "STOP"}, {SIGTSTP, "TSTP"},   {SIGTTIN, "TTIN"},
    {SIGTTOU, "TTOU"}, {SIGURG, "URG"},   {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"},   {SIGVTALRM, "VTALRM"},
    {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"}, {SIGIO, "IO"},   {SIGPWR, "PWR"},     {SIGSYS, "SYS"}};

// The index just past the ')' that closes the '(' at `open`, skipping
// quoted strings and nested brackets; npos when the line ends first.
size_t closing(const std::string &s, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i)
                if (s[i] == '\\')
                    ++i;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

// "name(args) = result <duration>", complete.
void parse_call(const std::string &text, Entry &e)
{
    const size_t open = text.find('(');
    const size_t close = closing(text, open);
    if (open == std::string::npos || close == std::string::npos)
        throw std::runtime_error("unreadable trace line: " + text);
    e.name = text.substr(0, open);
    e.args = text.substr(open + 1, close - open - 2);
    std::string rest = text.substr(close);
    const size_t lt = rest.rfind(" <");
    if (lt != std::string::npos && rest.back() == '>') {
        e.end = e.start + std::stod(rest.substr(lt + 2));
        rest.erase(lt);
    } else {
        e.end = e.start;
    }
    const size_t eq = rest.find("= ");
    e.result = eq == std::string::npos ? "" : rest.substr(eq + 2);
}

Entry parse_signal(const std::string &text, Entry e)
{
    e.kind = Entry::signal;
    std::istringstream in(text.substr(4));
    std::string name;
    in >> name;
    e.sig = signal_number(name);
    for (const std::string key : {"si_code=", "si_pid="}) {
        const size_t at = text.find(key);
        if (at == std::string::npos)
            continue;
        const std::string value = text.substr(at + key.size(), text.find_first_of(",}", at) - at - key.size());
        if (key == "si_code=")
            e.code = value;
        else
            e.sender = std::stoi(value);
    }
    e.end = e.start;
    return e;
}

Entry parse_exit(const std::string &text, Entry e)
{
    e.kind = Entry::exit;
    e.end = e.start;
    if (text.rfind("+++ exited with ", 0) == 0) {
        e.status = std::stoi(text.substr(16));
    } else {
        std::istringstream in(text.substr(14));   // "+++ killed by "
        std::string name;
        in >> name;
        e.sig = signal_number(name);
    }
    return e;
}

}  // namespace

int signal_number(const std::string &name)
{
    const std::string bare = name.rfind("SIG", 0) == 0 ? name.substr(3) : name;
    for (const auto &[number, n] : kSignals)
        if (n == bare)
            return number;
    throw std::runtime_error("unknown signal " + name);
}

std::string signal_name(int sig)
{
    for (const auto &[number, n] : kSignals)
        if (number == sig)
            return "SIG" + n;
    return "signal " + std::to_string(sig);
}

std::vector<int> parse_set(const std::string &set)
{
    std::vector<int> sigs;
    if (set.size() < 2 || set == "NULL")
        return sigs;
    const bool complement = set[0] == '~';
    std::istringstream in(set.substr(complement ? 2 : 1, set.size() - (complement ? 3 : 2)));
    std::vector<int> named;
    for (std::string name; in >> name;)
        if (name.rfind("RT", 0) != 0)
            named.push_back(signal_number(name));
    if (!complement)
        return named;
    for (const auto &[number, n] : kSignals)
        if (std::find(named.begin(), named.end(), number) == named.end() && number != SIGKILL && number != SIGSTOP)
            sigs.push_back(number);
    return sigs;
}

std::vector<std::string> split_args(const std::string &args)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (c == '"') {
            const size_t from = i;
            for (++i; i < args.size() && args[i] != '"'; ++i)
                if (args[i] == '\\')
                    ++i;
            cur += args.substr(from, i - from + 1);
            continue;
        }
        depth += (c == '{' || c == '[' || c == '(') - (c == '}' || c == ']' || c == ')');
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            while (i + 1 < args.size() && args[i + 1] == ' ')
                ++i;
            continue;
        }
        cur += c;
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// strace's C-style string, without its quotes (and the "..." of a cut one).
std::string unquote(const std::string &quoted)
{
    std::string out;
    const size_t last = quoted.rfind('"');
    for (size_t i = 1; i < last; ++i) {
        if (quoted[i] != '\\' || i + 1 >= last) {
            out += quoted[i];
            continue;
        }
        const char c = quoted[++i];
        if (c == 'n' || c == 't' || c == 'r' || c == 'v' || c == 'f')
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'v' ? '\v' : '\f';
        else if (c == 'x' && i + 2 < last)
            out += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16)), i += 2;
        else if (c >= '0' && c <= '7') {
            size_t n = 1;
            while (n < 3 && i + n < last && quoted[i + n] >= '0' && quoted[i + n] <= '7')
                ++n;
            out += static_cast<char>(std::stoi(quoted.substr(i, n), nullptr, 8));
            i += n - 1;
        } else
            out += c;
    }
    return out;
}

std::vector<Entry> parse_trace(const std::string &text, double offset)
{
    std::vector<Entry> entries;
    std::map<pid_t, size_t> unfinished;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream head(line);
        Entry e;
        double stamp = 0;
        if (!(head >> e.pid >> stamp))
            continue;
        e.start = stamp - offset;
        std::string rest;
        std::getline(head >> std::ws, rest);
        if (rest.rfind("--- SIG", 0) == 0) {
            entries.push_back(parse_signal(rest, e));
        } else if (rest.rfind("+++ ", 0) == 0) {
            entries.push_back(parse_exit(rest, e));
        } else if (rest.rfind("<... ", 0) == 0) {
            const auto u = unfinished.find(e.pid);
            if (u == unfinished.end())
                continue;
            Entry &call = entries[u->second];
            const size_t tail = rest.find("resumed>") + 8;
            parse_call(call.name + "(" + call.args + rest.substr(tail), call);
            call.end = std::max(call.end, e.start);   // strace saw it end here, not before
            call.finished = true;
            unfinished.erase(u);
        } else if (const size_t cut = rest.find(" <unfinished ...>"); cut != std::string::npos) {
            e.name = rest.substr(0, rest.find('('));
            e.args = rest.substr(e.name.size() + 1, cut - e.name.size() - 1);
            e.finished = false;
            e.end = e.start;
            unfinished[e.pid] = entries.size();
            entries.push_back(e);
        } else if (rest.find('(') != std::string::npos) {
            parse_call(rest, e);
            entries.push_back(e);
        }
    }
    return entries;
}

}  // namespace timeline
