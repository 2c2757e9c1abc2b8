// strace's text into entries. Each line begins "PID SECONDS.MICROS "; the rest
// is a call, "--- SIG... {...} ---", "--- stopped by SIG... ---" or
// "+++ exited with N +++" / "+++ killed by SIG... [(core dumped)] +++".
#include "trace.h"

#include "signals.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <sstream>

namespace timeline {

namespace {

// Just past the bracket that closes the one at `open`, skipping strings;
// npos when the text ends first.
size_t closing(const std::string &s, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i)
                i += s[i] == '\\';
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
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
                i += args[i] == '\\';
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

// " = RESULT [ERRNO (text)] [<duration>]" after the arguments.
void parse_result(const std::string &rest, Entry &e)
{
    std::string r = rest;
    const size_t lt = r.rfind(" <");
    if (lt != std::string::npos && !r.empty() && r.back() == '>') {
        e.end = e.t + std::strtod(r.c_str() + lt + 2, nullptr);
        r.erase(lt);
    }
    const size_t eq = r.find("= ");
    if (eq == std::string::npos) {
        e.returned = false;
        return;
    }
    std::istringstream in(r.substr(eq + 2));
    std::string value, error;
    in >> value >> error;
    if (value == "?") {
        e.returned = false;   // cut by death, or an internal restart code below
        e.error = error;
        return;
    }
    e.result = std::strtol(value.c_str(), nullptr, 0);
    if (error.size() > 1 && error[0] == 'E')
        e.error = error;
}

// "name(args) = result <duration>", whole.
bool parse_call(const std::string &text, Entry &e)
{
    const size_t open = text.find('(');
    const size_t close = open == std::string::npos ? open : closing(text, open);
    if (close == std::string::npos)
        return false;
    e.name = text.substr(0, open);
    e.args = split_args(text.substr(open + 1, close - open - 2));
    e.end = e.t;
    parse_result(text.substr(close), e);
    return true;
}

Entry parse_signal(const std::string &text, Entry e)
{
    e.kind = Entry::Kind::signal;
    e.end = e.t;
    if (text.rfind("--- stopped by ", 0) == 0) {
        e.stopped = true;
        e.sig = signal_number(text.substr(15, text.find(' ', 15) - 15));
        return e;
    }
    e.sig = signal_number(text.substr(4, text.find(' ', 4) - 4));
    read_siginfo(text, e);
    return e;
}

Entry parse_exit(const std::string &text, Entry e)
{
    e.kind = Entry::Kind::exit;
    e.end = e.t;
    if (text.rfind("+++ exited with ", 0) == 0) {
        e.status = static_cast<int>(std::strtol(text.c_str() + 16, nullptr, 10));
    } else if (text.rfind("+++ killed by ", 0) == 0) {
        e.sig = signal_number(text.substr(14, text.find(' ', 14) - 14));
        e.core = text.find("(core dumped)") != std::string::npos;
    }
    return e;
}

// "<... name resumed>rest": the unfinished call of that pid, completed.
void resume(Entry &call, const std::string &rest, double t)
{
    const size_t tail = rest.find("resumed>");
    if (tail == std::string::npos)
        return;
    std::string after = rest.substr(tail + 8);
    if (after.rfind(" <unfinished ...>", 0) == 0) {   // died in it
        call.returned = false;
        call.end = t;
        return;
    }
    std::string text = call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i)
        text += call.args[i] + ", ";
    text += after;
    const double start = call.t;
    Entry joined = call;
    joined.returned = true;
    joined.error.clear();
    if (parse_call(text, joined)) {
        joined.t = start;
        if (joined.end < t)
            joined.end = t;   // strace saw it end here
        call = joined;
    }
}

}  // namespace

bool complement_set(const std::string &set) { return !set.empty() && set[0] == '~'; }

// The signals a set names; a complement (~[...]) is every standard signal
// not named, less those no mask can hold.
std::vector<int> parse_set(const std::string &set)
{
    std::vector<int> named;
    const size_t open = set.find('['), close = set.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return named;
    std::istringstream in(set.substr(open + 1, close - open - 1));
    for (std::string name; in >> name;)
        if (const int n = signal_number(name); n != 0)
            named.push_back(n);
    if (!complement_set(set))
        return named;
    std::vector<int> all;
    for (const int number : standard_signals()) {
        bool listed = unstoppable(number);
        for (int s : named)
            listed = listed || s == number;
        if (!listed)
            all.push_back(number);
    }
    return all;
}

std::string field(const std::string &text, const std::string &key)
{
    for (size_t at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1)) {
        if (at > 0 && std::strchr("{ ,", text[at - 1]) == nullptr)
            continue;
        const size_t from = at + key.size() + 1;
        size_t to = from;
        for (int depth = 0; to < text.size(); ++to) {
            const char c = text[to];
            if (depth == 0 && (c == ',' || c == '}'))
                break;
            depth += (c == '[' || c == '{') - (c == ']' || c == '}');
        }
        return text.substr(from, to - from);
    }
    return "";
}

double timespec_seconds(const std::string &ts)
{
    const std::string sec = field(ts, "tv_sec"), nsec = field(ts, "tv_nsec"), usec = field(ts, "tv_usec");
    if (sec.empty())
        return 0;
    return std::strtod(sec.c_str(), nullptr) + std::strtod(nsec.c_str(), nullptr) / 1e9 +
           std::strtod(usec.c_str(), nullptr) / 1e6;
}

void read_siginfo(const std::string &text, Entry &e)
{
    e.code = field(text, "si_code");
    const std::string from = field(text, "si_pid"), value = field(text, "si_int"), timer = field(text, "si_timerid");
    e.from = from.empty() ? 0 : static_cast<pid_t>(std::strtol(from.c_str(), nullptr, 10));
    if (!value.empty())
        e.value = std::strtol(value.c_str(), nullptr, 0);
    if (!timer.empty())
        e.timer = std::strtol(timer.c_str(), nullptr, 0);
}

// strace's C string without its quotes (and the "..." of a cut one).
std::string unquote(const std::string &quoted)
{
    std::string out;
    const size_t last = quoted.rfind('"');
    for (size_t i = 1; i < last && last != std::string::npos; ++i) {
        if (quoted[i] != '\\' || i + 1 >= last) {
            out += quoted[i];
            continue;
        }
        const char c = quoted[++i];
        static const char escapes[] = "ntrvf", meant[] = "\n\t\r\v\f";
        const char *plain = std::strchr(escapes, c);
        if (plain != nullptr && c != '\0') {
            out += meant[plain - escapes];
        } else if (c == 'x' && i + 2 < last) {
            out += static_cast<char>(std::strtol(quoted.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (c >= '0' && c <= '7') {
            size_t n = 1;
            while (n < 3 && i + n < last && quoted[i + n] >= '0' && quoted[i + n] <= '7')
                ++n;
            out += static_cast<char>(std::strtol(quoted.substr(i, n).c_str(), nullptr, 8));
            i += n - 1;
        } else {
            out += c;
        }
    }
    return out;
}

// One line into the entries it finishes: a whole call, a signal, an end;
// an unfinished call is held until its "<... resumed>" line, or its end.
void TraceReader::line(const std::string &text, std::vector<Entry> &done)
{
    std::istringstream head(text);
    Entry e;
    e.line = lines_++;
    if (!(head >> e.pid >> e.t))
        return;
    std::string rest;
    std::getline(head >> std::ws, rest);
    const auto held = open_.find(e.pid);
    if (rest.rfind("--- ", 0) == 0) {
        done.push_back(parse_signal(rest, e));
    } else if (rest.rfind("+++ ", 0) == 0) {
        if (held != open_.end()) {
            held->second.end = e.t;   // it died in that call
            done.push_back(held->second);
            open_.erase(held);
        }
        done.push_back(parse_exit(rest, e));
    } else if (rest.rfind("<... ", 0) == 0) {
        if (held != open_.end()) {
            resume(held->second, rest, e.t);
            done.push_back(held->second);
            open_.erase(held);
        }
    } else if (const size_t cut = rest.find(" <unfinished ...>"); cut != std::string::npos) {
        const size_t open = rest.find('(');
        if (open == std::string::npos || open > cut)
            return;
        e.name = rest.substr(0, open);
        e.args = split_args(rest.substr(open + 1, cut - open - 1));
        if (!e.args.empty() && e.args.back().empty())
            e.args.pop_back();
        e.returned = false;
        e.end = e.t;
        open_[e.pid] = e;
    } else if (parse_call(rest, e)) {
        done.push_back(e);
    }
}

std::vector<Entry> TraceReader::feed(const std::string &text)
{
    std::vector<Entry> done;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        line(l, done);
    return done;
}

std::vector<Entry> TraceReader::rest()
{
    std::vector<Entry> left;
    for (auto &[pid, e] : open_)
        left.push_back(e);
    open_.clear();
    return left;
}

std::vector<Entry> parse_trace(const std::string &text)
{
    TraceReader reader;
    std::vector<Entry> entries = reader.feed(text);
    const std::vector<Entry> left = reader.rest();
    entries.insert(entries.end(), left.begin(), left.end());
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.line < b.line; });
    return entries;
}

}  // namespace timeline
