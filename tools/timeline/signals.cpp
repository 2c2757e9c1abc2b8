// The table of standard signals, and the real-time ones counted from it.
#include "signals.h"

#include <cctype>
#include <csignal>
#include <cstdlib>

namespace timeline {

namespace {

struct Row {
    int number;
    const char *name;
    Effect dfl;
};

// One row a number, names without the SIG prefix. The lookups below scan it from the top and take
// the first match, so a second row for a number would never be named. A signal left out would be
// printed as SIG and its number, and would count as terminating in default_effect.
const Row kSignals[] = {
    {SIGHUP, "HUP", Effect::terminate},    {SIGINT, "INT", Effect::terminate},     {SIGQUIT, "QUIT", Effect::core},
    {SIGILL, "ILL", Effect::core},         {SIGTRAP, "TRAP", Effect::core},        {SIGABRT, "ABRT", Effect::core},
    {SIGBUS, "BUS", Effect::core},         {SIGFPE, "FPE", Effect::core},          {SIGKILL, "KILL", Effect::terminate},
    {SIGUSR1, "USR1", Effect::terminate},  {SIGSEGV, "SEGV", Effect::core},        {SIGUSR2, "USR2", Effect::terminate},
    {SIGPIPE, "PIPE", Effect::terminate},  {SIGALRM, "ALRM", Effect::terminate},   {SIGTERM, "TERM", Effect::terminate},
    {SIGSTKFLT, "STKFLT", Effect::terminate}, {SIGCHLD, "CHLD", Effect::ignored}, {SIGCONT, "CONT", Effect::resume},
    {SIGSTOP, "STOP", Effect::stop},       {SIGTSTP, "TSTP", Effect::stop},        {SIGTTIN, "TTIN", Effect::stop},
    {SIGTTOU, "TTOU", Effect::stop},       {SIGURG, "URG", Effect::ignored},       {SIGXCPU, "XCPU", Effect::core},
    {SIGXFSZ, "XFSZ", Effect::core},       {SIGVTALRM, "VTALRM", Effect::terminate}, {SIGPROF, "PROF", Effect::terminate},
    {SIGWINCH, "WINCH", Effect::ignored},  {SIGIO, "IO", Effect::terminate},       {SIGPWR, "PWR", Effect::terminate},
    {SIGSYS, "SYS", Effect::core}};

constexpr int kKernelRtMin = 32;   // strace counts real-time signals from here: SIGRTMIN, SIGRT_1 ...

// Strips one leading SIG, so SIGINT and INT meet the table alike; the match is case-sensitive.
std::string bare(const std::string &name) { return name.rfind("SIG", 0) == 0 ? name.substr(3) : name; }

int standard(const std::string &name)
{
    for (const Row &r : kSignals)
        if (name == r.name)
            return r.number;
    return 0;
}

int number(const std::string &text)
{
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // strtol alone would skip blanks and accept a sign, hence the test of the first character; the
    // test of *end refuses trailing text such as "9x". An overflowing number comes back as
    // LONG_MAX or so and fails the range test.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || n < 1 || n >= NSIG)
        return 0;
    return static_cast<int>(n);
}

}  // namespace

int signal_number(std::string_view name)
{
    const std::string b = bare(std::string(name));
    if (const int s = standard(b); s != 0)
        return s;
    if (b == "RTMIN")
        return kKernelRtMin;
    if (b == "RTMAX")
        return SIGRTMAX;
    if (b.rfind("RT_", 0) == 0) {
        // RT_2 is 32 + 2 = 34. RT_0 is refused, since number() gives 0 for anything below 1.
        const int n = number(b.substr(3));
        return n != 0 && kKernelRtMin + n <= SIGRTMAX ? kKernelRtMin + n : 0;
    }
    return number(b);
}

int user_signal(const std::string &text)
{
    const std::string b = bare(text);
    // RTMIN here is the C library's SIGRTMIN, not the kernel's 32 that signal_number gives, so
    // this test must come before falling back to it. With glibc, where SIGRTMIN is 34, RTMIN+1 is
    // 35.
    const int base = b.rfind("RTMIN", 0) == 0 ? SIGRTMIN : b.rfind("RTMAX", 0) == 0 ? SIGRTMAX : 0;
    if (base == 0)
        return signal_number(b);
    const std::string rest = b.substr(5);
    if (rest.empty())
        return base;
    // Offsets only go inward: RTMIN-1 and RTMAX+1 give 0, and so does an offset of 0.
    const char sign = base == SIGRTMIN ? '+' : '-';
    const int n = rest[0] == sign ? number(rest.substr(1)) : 0;
    const long sig = base == SIGRTMIN ? base + n : base - n;
    return n != 0 && sig >= SIGRTMIN && sig <= SIGRTMAX ? static_cast<int>(sig) : 0;
}

namespace {

std::string name_of(int sig)
{
    for (const Row &r : kSignals)
        if (r.number == sig)
            return std::string("SIG") + r.name;
    // Named as a C program names them; the C library keeps the first two for itself.
    if (sig == SIGRTMAX)
        return "SIGRTMAX";
    // SIGRTMAX was taken above, so 64 is not written as SIGRTMIN+30. A name with an offset is read
    // back by user_signal; signal_number gives 0 for it.
    if (sig >= SIGRTMIN && sig < SIGRTMAX)
        return sig == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    return "SIG" + std::to_string(sig);
}

}  // namespace

// Made once: the writers name a signal for every event they write.
const std::string &signal_name(int sig)
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        // Starts at 0 so that a signal's number is its index.
        for (int s = 0; s <= 64; ++s)
            n.push_back(name_of(s));
        return n;
    }();
    if (sig >= 0 && sig <= 64)
        return names[static_cast<size_t>(sig)];
    // Overwritten by the thread's next call with a number outside 0 to 64: copy the result to keep
    // it past that.
    static thread_local std::string other;
    other = name_of(sig);
    return other;
}

Effect default_effect(int sig)
{
    for (const Row &r : kSignals)
        if (r.number == sig)
            return r.dfl;
    return Effect::terminate;   // a real-time signal
}

bool unstoppable(int sig) { return sig == SIGKILL || sig == SIGSTOP; }

// With glibc these are 32 and 33. SIGRTMIN is asked of the library at run time, so the upper bound
// follows it.
bool library_signal(int sig) { return sig >= kKernelRtMin && sig < SIGRTMIN; }

const std::vector<int> &standard_signals()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> n;
        for (const Row &r : kSignals)
            n.push_back(r.number);
        return n;
    }();
    return numbers;
}

}  // namespace timeline
