// strace's text into entries. Each line begins "PID SECONDS.MICROS "; the rest
// is a call, "--- SIG... {...} ---", "--- stopped by SIG... ---" or
// "+++ exited with N +++" / "+++ killed by SIG... [(core dumped)] +++".
#include "trace.h"

#include "signals.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace timeline {

namespace {

// substr clamps to the end, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts(std::string_view s, std::string_view with) { return s.substr(0, with.size()) == with; }

// Just past the quote that closes the string opening at `i`.
size_t past_string(std::string_view s, size_t i)
{
    // A backslash takes the next character with it, so an escaped quote does not close the string:
    // in "a\"b" the quote at index 3 is passed over, the one at 5 closes, and 6 is returned.
    for (++i; i < s.size() && s[i] != '"'; ++i)
        i += s[i] == '\\';
    // In a text cut inside the string, i can stop at the end or one beyond it; the clamp keeps the
    // result usable as an index for substr.
    return std::min(i + 1, s.size());
}

// Just past the bracket that closes the one at `open`, skipping strings;
// npos when the text ends first.
size_t closing(std::string_view s, size_t open)
{
    // One depth serves all three kinds of bracket. They are counted, not matched by kind, so
    // strace's notation is taken to be well nested.
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // One less than the position past the string, because the loop's own ++i makes up the
            // last step. A bracket inside a quoted argument is thus not counted.
            i = past_string(s, i) - 1;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

double real(std::string_view text)
{
    // strtod needs a terminating NUL, which a string_view does not promise, hence the bounded
    // copy. Reading stops at the first character that is not part of the number, and a text with
    // no number gives 0; timespec_seconds relies on that for absent fields.
    char buf[64];
    const size_t n = std::min(text.size(), sizeof buf - 1);
    text.copy(buf, n);
    buf[n] = '\0';
    return std::strtod(buf, nullptr);
}

// " = RESULT [ERRNO (text)] [<duration>]" after the arguments.
void parse_result(std::string_view r, Entry &e)
{
    // The duration is the last thing on the line, so it is searched for from the end, and the
    // closing '>' must be the last character. In " = 0 <0.000012>" real() reads 0.000012 and stops
    // at '>'. Without a duration, the end set by parse_call stands.
    const size_t lt = r.rfind(" <");
    if (lt != std::string::npos && !r.empty() && r.back() == '>') {
        e.end = e.t + real(r.substr(lt + 2));
        r = r.substr(0, lt);
    }
    // No result at all counts as a call that did not return; its result and error keep what the
    // caller gave them.
    const size_t eq = r.find("= ");
    if (eq == std::string::npos) {
        e.returned = false;
        return;
    }
    // For "-1 EINTR (Interrupted system call)" the value is "-1" and the error is cut at its first
    // blank to "EINTR".
    r = r.substr(eq + 2);
    const size_t blank = r.find(' ');
    const std::string_view value = r.substr(0, blank);
    std::string_view error = blank == std::string::npos ? std::string_view() : r.substr(blank + 1);
    error = error.substr(0, error.find(' '));
    // The word after "?" is kept as it stands, since it may be one of the kernel's restart codes,
    // such as ERESTARTSYS.
    if (value == "?") {
        e.returned = false;   // cut by death, or an internal restart code below
        e.error = error;
        return;
    }
    e.result = number(value);
    // Text in parentheses can also follow a successful result, as in "0 (Timeout)"; only a word
    // that begins with E is taken as an errno name.
    if (error.size() > 1 && error[0] == 'E')
        e.error = error;
}

// "name(args) = result <duration>", whole.
bool parse_call(std::string_view text, Entry &e)
{
    // A missing '(' is carried on as npos, so one test below covers both a line with no call and
    // one whose brackets do not close. In either case the entry is left untouched.
    const size_t open = text.find('(');
    const size_t close = open == std::string::npos ? open : closing(text, open);
    if (close == std::string::npos)
        return false;
    e.name = text.substr(0, open);
    // close is one past the ')', so both brackets come off the length. In "kill(12, 2)" open is 4
    // and close is 11, which leaves 5 characters: "12, 2".
    e.args = Args(text.substr(open + 1, close - open - 2));
    // Set before parse_result, which moves the end only when the line carries a duration.
    e.end = e.t;
    parse_result(text.substr(close), e);
    return true;
}

// The entry comes by value with its pid, time and line already set, and goes back completed. A
// signal takes no time, so its end is its start.
Entry parse_signal(std::string_view text, Entry e)
{
    e.kind = Entry::Kind::signal;
    e.end = e.t;
    if (starts(text, "--- stopped by ")) {
        e.stopped = true;
        // 15 is the length of "--- stopped by "; the name runs from there to the next blank. Such
        // a line carries no siginfo, so the function returns before reading one.
        e.sig = signal_number(text.substr(15, text.find(' ', 15) - 15));
        return e;
    }
    e.sig = signal_number(text.substr(4, text.find(' ', 4) - 4));
    read_siginfo(text, e);
    return e;
}

// Exactly one of status and sig is filled: "exited with 3" gives status 3 and leaves sig at 0,
// while "killed by SIGKILL" sets sig and leaves status at -1. Text of neither form keeps both
// defaults.
Entry parse_exit(std::string_view text, Entry e)
{
    e.kind = Entry::Kind::exit;
    e.end = e.t;
    if (starts(text, "+++ exited with ")) {
        e.status = static_cast<int>(number(text.substr(16)));
    } else if (starts(text, "+++ killed by ")) {
        e.sig = signal_number(text.substr(14, text.find(' ', 14) - 14));
        e.core = text.find("(core dumped)") != std::string::npos;
    }
    return e;
}

// The arguments an unfinished call had when strace cut it: "a, b, " less
// the last separator.
Args unfinished_args(std::string written)
{
    while (!written.empty() && (written.back() == ' ' || written.back() == ','))
        written.pop_back();
    return Args(written);
}

}  // namespace

// Copies each argument into text_ with a NUL after it. Commas count only outside brackets and
// strings, so "1, {sa_handler=f, sa_flags=0}, NULL" gives three arguments, the braces whole.
Args::Args(std::string_view written)
{
    // Each NUL takes the place of a comma, except the last argument's, which is the extra byte;
    // the text therefore fits without growing again.
    text_.reserve(written.size() + 1);
    size_t from = 0;
    int depth = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '"') {
            i = past_string(written, i) - 1;
            continue;
        }
        // Adds one for an opening bracket and takes one off for a closing bracket; other
        // characters leave the depth as it is.
        depth += (c == '{' || c == '[' || c == '(') - (c == '}' || c == ']' || c == ')');
        if (c != ',' || depth != 0)
            continue;
        text_.append(written.substr(from, i - from)).push_back('\0');
        while (i + 1 < written.size() && written[i + 1] == ' ')
            ++i;
        from = i + 1;
    }
    // Empty text yields no argument rather than one empty one, so "pause()" has size 0. A
    // separator at the very end adds nothing either.
    if (from < written.size())
        text_.append(written.substr(from)).push_back('\0');
}

// There is one NUL for each argument, so counting them gives the size. This walks the whole text
// at each call.
size_t Args::size() const { return static_cast<size_t>(std::count(text_.begin(), text_.end(), '\0')); }

// The view points into text_ and lasts only as long as this Args is neither changed nor destroyed.
// An index past the end gives an empty view, which is also what back() gives on an empty Args,
// where size() - 1 wraps to a huge index.
std::string_view Args::operator[](size_t i) const
{
    size_t from = 0;
    for (; i > 0 && from < text_.size(); --i)
        from = text_.find('\0', from) + 1;
    if (from >= text_.size())
        return {};
    return std::string_view(text_).substr(from, text_.find('\0', from) - from);
}

// The copy supplies the NUL strtol needs; 31 characters hold any 64-bit value in base 8, 10 or 16.
// Base 0 also means that a leading 0 reads as octal, so "010" is 8. Values outside long are
// clamped to its limits.
long number(std::string_view text)
{
    char buf[32];
    const size_t n = std::min(text.size(), sizeof buf - 1);
    text.copy(buf, n);
    buf[n] = '\0';
    return std::strtol(buf, nullptr, 0);
}

bool complement_set(std::string_view set) { return !set.empty() && set[0] == '~'; }

// The signals a set names; a complement (~[...]) is every standard signal
// not named, less those no mask can hold.
SigSet parse_set(std::string_view set)
{
    // Text without a bracket pair, such as NULL, gives the empty set, the same as "[]".
    SigSet named;
    const size_t open = set.find('['), close = set.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return named;
    std::string_view in = set.substr(open + 1, close - open - 1);
    while (!in.empty()) {
        const size_t blank = in.find(' ');
        // A name that signal_number does not know gives 0 and is passed over; the rest of the set
        // still counts.
        if (const int n = signal_number(in.substr(0, blank)); n != 0)
            named.insert(n);
        in = blank == std::string::npos ? std::string_view() : in.substr(blank + 1);
    }
    if (!complement_set(set))
        return named;
    SigSet all;
    for (const int number : standard_signals())
        if (!unstoppable(number) && named.count(number) == 0)
            all.insert(number);
    return all;
}

// Finds the key as a whole word followed by '=', and returns a view into the text, or an empty one
// when it is absent. The view is valid only while the text is.
std::string_view field(std::string_view text, std::string_view key)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t from = at + key.size() + 1;
        // The character before must be a brace, blank or comma, so "pid" does not match inside
        // "si_pid". The bound is tested before text[from - 1] is read, because the key may stand
        // at the very end.
        if ((at > 0 && std::strchr("{ ,", text[at - 1]) == nullptr) || from > text.size() || text[from - 1] != '=')
            continue;
        // The value ends at the first comma or '}' outside nested brackets, so a value that is
        // itself a structure or a list comes back whole.
        size_t to = from;
        for (int depth = 0; to < text.size(); ++to) {
            const char c = text[to];
            if (depth == 0 && (c == ',' || c == '}'))
                break;
            depth += (c == '[' || c == '{') - (c == ']' || c == '}');
        }
        return text.substr(from, to - from);
    }
    return {};
}

// Only one of tv_nsec and tv_usec is expected; the absent one reads as 0 and adds nothing.
// {tv_sec=1, tv_nsec=500000000} gives 1.5, and text without tv_sec, such as NULL, gives 0.
double timespec_seconds(std::string_view ts)
{
    const std::string_view sec = field(ts, "tv_sec"), nsec = field(ts, "tv_nsec"), usec = field(ts, "tv_usec");
    if (sec.empty())
        return 0;
    return real(sec) + real(nsec) / 1e9 + real(usec) / 1e6;
}

// An absent si_int or si_timerid leaves the entry's own value alone, so a fresh entry keeps "no
// value" and -1. An absent si_pid, by contrast, sets from to 0.
void read_siginfo(std::string_view text, Entry &e)
{
    e.code = field(text, "si_code");
    const std::string_view from = field(text, "si_pid"), value = field(text, "si_int"), timer = field(text, "si_timerid");
    e.from = from.empty() ? 0 : static_cast<pid_t>(number(from));
    if (!value.empty())
        e.value = number(value);
    if (!timer.empty())
        e.timer = static_cast<int>(number(timer));
}

// strace's C string without its quotes (and the "..." of a cut one).
std::string unquote(std::string_view quoted)
{
    std::string out;
    // Whatever follows the last quote, such as the "..." of a cut string, is left out. Text with
    // no quote at all gives an empty string. The loop starts at 1 because the first character is
    // taken to be the opening quote.
    const size_t last = quoted.rfind('"');
    for (size_t i = 1; i < last && last != std::string::npos; ++i) {
        if (quoted[i] != '\\' || i + 1 >= last) {
            out += quoted[i];
            continue;
        }
        const char c = quoted[++i];
        // The two arrays run in parallel: the place of the letter in the first is the place of its
        // byte in the second.
        static const char escapes[] = "ntrvf", meant[] = "\n\t\r\v\f";
        const char *plain = std::strchr(escapes, c);
        // strchr also finds the terminating NUL, so that character has to be ruled out by hand.
        if (plain != nullptr && c != '\0') {
            out += meant[plain - escapes];
        } else if (c == 'x' && i + 2 < last) {
            out += static_cast<char>(std::strtol(std::string(quoted.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else if (c >= '0' && c <= '7') {
            // Octal escapes have one to three digits: "\0" is a NUL and "\12" a newline. Of the n
            // digits n - 1 are skipped here, and the loop's ++i passes the last.
            size_t n = 1;
            while (n < 3 && i + n < last && quoted[i + n] >= '0' && quoted[i + n] <= '7')
                ++n;
            out += static_cast<char>(std::strtol(std::string(quoted.substr(i, n)).c_str(), nullptr, 8));
            i += n - 1;
        } else {
            // An escaped quote or backslash stands for itself.
            out += c;
        }
    }
    return out;
}

// One line into the entries it finishes: a whole call, a signal, an end;
// an unfinished call is held until its "<... resumed>" line, or its end.
void TraceReader::line(std::string_view text, std::vector<Entry> &done)
{
    Entry e;
    // Counted before any early return, so the number stays the line's place in the text even when
    // earlier lines gave no entry.
    e.line = lines_++;
    // A NUL-terminated copy of the line's start, enough for the pid and the time stamp. It is a
    // prefix of the text, so an offset found in it holds in the text too.
    const std::string head(text.substr(0, std::min<size_t>(text.size(), 48)));
    char *after = nullptr;
    e.pid = static_cast<pid_t>(std::strtol(head.c_str(), &after, 10));
    const char *stamp = after;
    e.t = std::strtod(stamp, &after);
    if (after == stamp || e.pid <= 0)
        return;
    std::string_view rest = text.substr(static_cast<size_t>(after - head.c_str()));
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const auto held = open_.find(e.pid);
    if (starts(rest, "--- ")) {
        done.push_back(parse_signal(rest, e));
    } else if (starts(rest, "+++ ")) {
        // The call that the process died in goes out before the exit itself, and takes the time of
        // death as its end.
        if (held != open_.end()) {
            held->second.entry.end = e.t;   // it died in that call
            held->second.entry.args = unfinished_args(std::move(held->second.written));
            done.push_back(std::move(held->second.entry));
            open_.erase(held);
        }
        done.push_back(parse_exit(rest, e));
    } else if (starts(rest, "<... ")) {
        // Tested before "<unfinished ...>", because a resumed line can carry that mark as well. A
        // resumption with no held call, as when the trace starts in the middle of one, gives
        // nothing.
        if (held != open_.end()) {
            resume(held->second, rest, e.t);
            done.push_back(std::move(held->second.entry));
            open_.erase(held);
        }
    } else if (const size_t cut = rest.find(" <unfinished ...>"); cut != std::string::npos) {
        const size_t open = rest.find('(');
        if (open == std::string::npos || open > cut)
            return;
        e.name = rest.substr(0, open);
        e.returned = false;
        e.end = e.t;
        // One held call for each pid is enough, since a thread is in one system call at a time.
        // The raw argument text is kept, because it can be split only once the rest has come.
        open_[e.pid] = Open{e, std::string(rest.substr(open + 1, cut - open - 1))};
    } else if (parse_call(rest, e)) {
        done.push_back(std::move(e));
    }
}

// "<... name resumed>rest": the unfinished call of that pid, completed.
void TraceReader::resume(Open &open, std::string_view rest, double t)
{
    Entry &call = open.entry;
    const size_t tail = rest.find("resumed>");
    if (tail == std::string::npos || starts(rest.substr(tail + 8), " <unfinished ...>")) {   // died in it
        call.args = unfinished_args(std::move(open.written));
        call.returned = false;
        call.end = t;
        return;
    }
    // The two halves are joined into one ordinary line and parsed again: "read(3, " and "\"ab\",
    // 10) = 2 <0.1>" become a whole call.
    std::string text = call.name.str() + "(" + open.written;
    text.append(rest.substr(tail + 8));
    // Parsing works on a copy, so that a line that does not parse leaves the held entry as it was,
    // with only its arguments to fill in.
    Entry joined = call;
    // parse_result can clear returned but does not set it, and it writes the error only when there
    // is one. Both must be reset here, or a completed call would still look cut.
    joined.returned = true;
    joined.error = Atom();
    if (parse_call(text, joined)) {
        joined.t = call.t;
        joined.end = std::max(joined.end, t);   // strace saw it end here
        call = std::move(joined);
    } else {
        call.args = unfinished_args(std::move(open.written));
    }
}

// A last piece without a newline is handled as a complete line, so the caller must hold back a
// partial line until the rest of it arrives.
void TraceReader::feed(std::string_view text, std::vector<Entry> &done)
{
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        line(text.substr(0, eol), done);
        text = eol == std::string::npos ? std::string_view() : text.substr(eol + 1);
    }
}

void TraceReader::rest(std::vector<Entry> &left)
{
    for (auto &[pid, open] : open_) {
        open.entry.args = unfinished_args(std::move(open.written));
        left.push_back(std::move(open.entry));
    }
    open_.clear();
}

// Entries arrive in the order they finish, and the leftovers of rest() in order of pid; sorting by
// starting line puts a split call back where it began. No two entries share a line, so an unstable
// sort is enough.
std::vector<Entry> parse_trace(std::string_view text)
{
    TraceReader reader;
    std::vector<Entry> entries;
    reader.feed(text, entries);
    reader.rest(entries);
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.line < b.line; });
    return entries;
}

}  // namespace timeline
