// Preloaded into a program under test: every signal handler it installs runs
// through a trampoline that marks "inside a handler of signal N", and each
// function below (none of them async-signal-safe) reports itself when
// called there: a line on stderr and on the runner's report descriptor,
// through write(2). The fortified variants (_FORTIFY_SOURCE) report the
// names they stand for. Built with neither fortify nor glibc's inline
// stdio, whose definitions would clash with these.
//
// The report descriptor also gets, once each, the lines a checker reads:
//   handler_check: unsafe SIG FUNCTION ADDRESS BASE
//     a handler of SIG called FUNCTION; ADDRESS is the handler, BASE where
//     its file is mapped (both hex), for its name in the symbol table
//   handler_check: interruptible SIG FUNCTION
//     FUNCTION was called with SIG caught and not blocked: SIG could land
//     inside it
//   handler_check: delivered SIG
//     SIG was raised in the middle of main's text (below)
// With HANDLER_CHECK_DELIVER=SIG in the environment, SIG is raised once in
// the middle of main's first text to standard output after SIG's handler
// is installed (half of it given to stdio, then the signal, then the rest),
// as a signal that lands while main is inside printf.
//
// The program holds the runner's report descriptor too, and its number is
// in its environment. So the checker reports on a copy of it at a number
// picked at random high in the table; each line of a report starts with a
// newline of its own, so that a partial line the program wrote cannot hide
// the next one; and a copy found closed or replaced is a loss the checker
// says on stderr, and with HANDLER_CHECK_STRICT ends the program with
// handler_check::kLostStatus.
#include "handler_check.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

constexpr int kDepth = 16;
volatile sig_atomic_t depth = 0;   // handlers running now (they may nest)
int running[kDepth];               // their signals, innermost last
int report_fd = -1;                // taken at load: getenv is no call for a handler
struct stat report_stat;           // what it was then
bool strict = false;               // HANDLER_CHECK_STRICT: a lost descriptor ends the program
int deliver = 0;                   // HANDLER_CHECK_DELIVER's signal, until raised
bool ending = false;               // inside exit: what it calls is its own
void (*handlers[NSIG])(int);
void (*actions[NSIG])(int, siginfo_t *, void *);
bool caught[NSIG];                 // a handler of the program's is installed now
const void *where[NSIG];           // that handler, and the base of its file
const void *base[NSIG];
bool interruptible_said[NSIG];
struct Said {
    int sig;
    const char *function;
};
Said unsafe_said[64];
int unsafe_count = 0;

void put(int fd, const char *text)
{
    if (fd >= 0) {
        ssize_t ignored = write(fd, text, strlen(text));
        (void)ignored;
    }
}

// One line of a report, whole in one write, after a newline of its own.
void put_report(const char *line)
{
    char framed[168] = "\n";
    strncat(framed, line, sizeof framed - 2);
    put(report_fd, framed);
}

// Appends to `line` (of 160 bytes) without any call of stdio.
void append(char *line, const char *text) { strncat(line, text, 159 - strlen(line)); }

void append_number(char *line, unsigned long n, unsigned base_of)
{
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    do {
        digits[--i] = "0123456789abcdef"[n % base_of];
        n /= base_of;
    } while (n > 0 && i > 0);
    if (base_of == 16)
        append(line, "0x");
    append(line, digits + i);
}

bool said_before(int sig, const char *function)
{
    for (int i = 0; i < unsafe_count; ++i)
        if (unsafe_said[i].sig == sig && strcmp(unsafe_said[i].function, function) == 0)
            return true;
    if (unsafe_count < static_cast<int>(sizeof unsafe_said / sizeof unsafe_said[0]))
        unsafe_said[unsafe_count++] = {sig, function};
    return false;
}

void say_unsafe(const char *function)
{
    char line[160] = "handler_check: ";
    append(line, function);
    append(line, " called inside a signal handler\n");
    put(STDERR_FILENO, line);
    put_report(line);
    const int sig = running[depth > kDepth ? kDepth - 1 : depth - 1];
    if (said_before(sig, function))
        return;
    char facts[160] = "handler_check: unsafe ";
    append_number(facts, static_cast<unsigned long>(sig), 10);
    append(facts, " ");
    append(facts, function);
    append(facts, " ");
    append_number(facts, reinterpret_cast<unsigned long>(where[sig]), 16);
    append(facts, " ");
    append_number(facts, reinterpret_cast<unsigned long>(base[sig]), 16);
    append(facts, "\n");
    put_report(facts);
}

// Each caught signal that is not blocked now could land inside `function`.
void say_interruptible(const char *function)
{
    bool any = false;
    for (int s = 1; s < NSIG && !any; ++s)
        any = caught[s] && !interruptible_said[s];
    sigset_t now;
    if (!any || sigprocmask(SIG_BLOCK, nullptr, &now) != 0)
        return;
    for (int s = 1; s < NSIG; ++s) {
        if (!caught[s] || interruptible_said[s] || sigismember(&now, s) == 1)
            continue;
        interruptible_said[s] = true;
        char line[160] = "handler_check: interruptible ";
        append_number(line, static_cast<unsigned long>(s), 10);
        append(line, " ");
        append(line, function);
        append(line, "\n");
        put_report(line);
    }
}

// The report descriptor is still the one taken at load (fstat is
// async-signal-safe); where not, nothing more is written to whatever holds
// that number now.
void check_report_fd()
{
    struct stat now;
    if (report_fd < 0 || (fstat(report_fd, &now) == 0 && now.st_dev == report_stat.st_dev &&
                          now.st_ino == report_stat.st_ino))
        return;
    report_fd = -1;
    put(STDERR_FILENO, "handler_check: the program closed or replaced the descriptor it reports on: "
                       "its handlers' calls can no longer be seen\n");
    if (strict)
        _exit(handler_check::kLostStatus);
}

void report(const char *function)
{
    if (ending)
        return;
    const int saved = errno;
    check_report_fd();
    if (depth > 0)
        say_unsafe(function);
    say_interruptible(function);
    errno = saved;
}

// A copy of `fd` at a number picked at random in the upper half of the
// table (close-on-exec: a program it execs loads its own checker), or `fd`
// itself where none is free there.
int hidden_copy(int fd)
{
    struct rlimit limit{};
    long top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                   ? static_cast<long>(limit.rlim_cur) : 1024;
    top = top > 65536 ? 65536 : top;
    unsigned pick = 0;
    if (getrandom(&pick, sizeof pick, GRND_NONBLOCK) != sizeof pick)
        pick = static_cast<unsigned>(getpid()) * 2654435761U;
    const long low = top / 2 > 3 ? top / 2 : 3;
    if (top - low < 2)
        return fd;
    const long at = low + static_cast<long>(pick % static_cast<unsigned>(top - low - 1));
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(at));
    return copy >= 0 ? copy : fd;
}

__attribute__((constructor)) void loaded()
{
    if (const char *fd = getenv("RUNNER_REPORT_FD"))
        report_fd = atoi(fd);
    strict = getenv("HANDLER_CHECK_STRICT") != nullptr;
    if (report_fd >= 0 && fstat(report_fd, &report_stat) == 0)
        report_fd = hidden_copy(report_fd);
    else
        report_fd = -1;
    if (const char *sig = getenv("HANDLER_CHECK_DELIVER"))
        deliver = atoi(sig);
    put(report_fd, "loaded handler_check\n");
}

void enter(int sig)
{
    if (depth < kDepth)
        running[depth] = sig;
    depth = depth + 1;   // volatile: no ++, which C++20 deprecates
}

void trampoline(int sig)
{
    enter(sig);
    handlers[sig](sig);
    depth = depth - 1;
}

void trampoline_info(int sig, siginfo_t *info, void *context)
{
    enter(sig);
    actions[sig](sig, info, context);
    depth = depth - 1;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void remember(int sig, const void *handler)
{
    caught[sig] = true;
    where[sig] = handler;
    Dl_info info{};
    // dladdr takes the loader's lock: not from inside a handler.
    base[sig] = depth == 0 && dladdr(handler, &info) != 0 ? info.dli_fbase : nullptr;
}

// main's text to standard output, with the signal to deliver raised in its
// middle: what stdio holds of it then is what a handler's output meets.
bool split_out(const char *text, size_t n, bool newline)
{
    static auto real_fwrite = next<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    const int sig = deliver;
    if (sig <= 0 || sig >= NSIG || !caught[sig] || depth > 0 || n < 2)
        return false;
    deliver = 0;
    real_fwrite(text, 1, n / 2, stdout);
    char line[160] = "handler_check: delivered ";
    append_number(line, static_cast<unsigned long>(sig), 10);
    append(line, "\n");
    put_report(line);
    raise(sig);
    real_fwrite(text + n / 2, 1, n - n / 2, stdout);
    if (newline)
        real_fwrite("\n", 1, 1, stdout);
    return true;
}

int split_format(const char *fmt, va_list ap)
{
    static auto real_vsnprintf = next<int (*)(char *, size_t, const char *, va_list)>("vsnprintf");
    char text[1024];
    va_list copy;
    va_copy(copy, ap);
    const int n = real_vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text || !split_out(text, static_cast<size_t>(n), false))
        return -1;
    return n;
}

bool delivering(FILE *f) { return deliver > 0 && f == stdout && depth == 0; }

}  // namespace

extern "C" {

int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    static auto real = next<int (*)(int, const struct sigaction *, struct sigaction *)>("sigaction");
    if (act == nullptr || sig <= 0 || sig >= NSIG)
        return real(sig, act, old);
    struct sigaction wrapped = *act;
    bool handled = true;
    if (act->sa_flags & SA_SIGINFO) {
        actions[sig] = act->sa_sigaction;
        wrapped.sa_sigaction = trampoline_info;
    } else if (act->sa_handler != SIG_DFL && act->sa_handler != SIG_IGN) {
        handlers[sig] = act->sa_handler;
        wrapped.sa_handler = trampoline;
    } else {
        handled = false;
    }
    const int r = real(sig, &wrapped, old);
    if (r == 0 && old != nullptr && old->sa_handler == trampoline)
        old->sa_handler = handlers[sig];   // the program's own, as it gave it
    else if (r == 0 && old != nullptr && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == trampoline_info)
        old->sa_sigaction = actions[sig];
    if (r == 0 && handled)
        remember(sig, act->sa_flags & SA_SIGINFO ? reinterpret_cast<const void *>(act->sa_sigaction)
                                                 : reinterpret_cast<const void *>(act->sa_handler));
    else if (r == 0)
        caught[sig] = false;
    return r;
}

// glibc's signal() calls its own sigaction directly, past this one.
sighandler_t signal(int sig, sighandler_t handler)
{
    struct sigaction act = {}, old = {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (sigaction(sig, &act, &old) != 0)
        return SIG_ERR;
    return old.sa_handler;
}

void *malloc(size_t n) { report("malloc"); return __libc_malloc(n); }
void *calloc(size_t n, size_t size) { report("calloc"); return __libc_calloc(n, size); }
void *realloc(void *p, size_t n) { report("realloc"); return __libc_realloc(p, n); }
void free(void *p) { report("free"); __libc_free(p); }

void exit(int status)
{
    report("exit");
    ending = true;
    static auto real = next<void (*)(int)>("exit");
    real(status);
    abort();
}

// `name` reports itself as `shown` and goes on to the real `name`.
#define FORWARD_AS(shown, name, ret, params, args)    \
    ret name params                                   \
    {                                                 \
        report(shown);                                \
        static auto real = next<ret(*) params>(#name); \
        return real args;                             \
    }
#define FORWARD(name, ret, params, args) FORWARD_AS(#name, name, ret, params, args)

FORWARD(putchar, int, (int c), (c))
FORWARD(fputc, int, (int c, FILE *f), (c, f))
FORWARD(putc, int, (int c, FILE *f), (c, f))
FORWARD(fflush, int, (FILE * f), (f))
FORWARD(getchar, int, (), ())
FORWARD(fgetc, int, (FILE * f), (f))
FORWARD(getc, int, (FILE * f), (f))
FORWARD(fgets, char *, (char *s, int n, FILE *f), (s, n, f))
FORWARD(fread, size_t, (void *p, size_t n, size_t m, FILE *f), (p, n, m, f))
FORWARD(vsprintf, int, (char *s, const char *fmt, va_list ap), (s, fmt, ap))
FORWARD(vsnprintf, int, (char *s, size_t n, const char *fmt, va_list ap), (s, n, fmt, ap))
FORWARD(vdprintf, int, (int fd, const char *fmt, va_list ap), (fd, fmt, ap))
FORWARD(vscanf, int, (const char *fmt, va_list ap), (fmt, ap))
FORWARD(vfscanf, int, (FILE * f, const char *fmt, va_list ap), (f, fmt, ap))
FORWARD(vsscanf, int, (const char *s, const char *fmt, va_list ap), (s, fmt, ap))
FORWARD_AS("vsprintf", __vsprintf_chk, int, (char *s, int flag, size_t len, const char *fmt, va_list ap),
           (s, flag, len, fmt, ap))
FORWARD_AS("vsnprintf", __vsnprintf_chk, int, (char *s, size_t n, int flag, size_t len, const char *fmt, va_list ap),
           (s, n, flag, len, fmt, ap))
FORWARD_AS("vdprintf", __vdprintf_chk, int, (int fd, int flag, const char *fmt, va_list ap), (fd, flag, fmt, ap))
FORWARD_AS("fgets", __fgets_chk, char *, (char *s, size_t size, int n, FILE *f), (s, size, n, f))
FORWARD_AS("fread", __fread_chk, size_t, (void *p, size_t size, size_t n, size_t m, FILE *f), (p, size, n, m, f))

// main's output to standard output: where a signal is to be delivered in
// its middle, `split` does it; otherwise the real function.
#define FORWARD_OUT(shown, name, ret, params, args, stream, split) \
    ret name params                                                \
    {                                                              \
        report(shown);                                             \
        if (delivering(stream))                                    \
            split;                                                 \
        static auto real = next<ret(*) params>(#name);              \
        return real args;                                          \
    }

FORWARD_OUT("puts", puts, int, (const char *s), (s), stdout, if (split_out(s, strlen(s), true)) return 1)
FORWARD_OUT("fputs", fputs, int, (const char *s, FILE *f), (s, f), f, if (split_out(s, strlen(s), false)) return 1)
FORWARD_OUT("fwrite", fwrite, size_t, (const void *p, size_t n, size_t m, FILE *f), (p, n, m, f), f,
            if (split_out(static_cast<const char *>(p), n * m, false)) return m)
FORWARD_OUT("vprintf", vprintf, int, (const char *fmt, va_list ap), (fmt, ap), stdout,
            if (const int n = split_format(fmt, ap); n >= 0) return n)
FORWARD_OUT("vfprintf", vfprintf, int, (FILE * f, const char *fmt, va_list ap), (f, fmt, ap), f,
            if (const int n = split_format(fmt, ap); n >= 0) return n)
FORWARD_OUT("vprintf", __vprintf_chk, int, (int flag, const char *fmt, va_list ap), (flag, fmt, ap), stdout,
            if (const int n = split_format(fmt, ap); n >= 0) return n)
FORWARD_OUT("vfprintf", __vfprintf_chk, int, (FILE * f, int flag, const char *fmt, va_list ap), (f, flag, fmt, ap),
            f, if (const int n = split_format(fmt, ap); n >= 0) return n)

// The variadic ones go through their v-forms, under the names they stand for.
#define FORWARD_VARIADIC_TO(shown, name, vname, ret, params, fixed, args, stream) \
    ret name params                                                    \
    {                                                                  \
        report(shown);                                                 \
        static auto real = next<ret(*)(fixed, va_list)>(#vname);        \
        va_list ap;                                                    \
        va_start(ap, fmt);                                             \
        ret r = -1;                                                    \
        if (delivering(stream))                                        \
            r = split_format(fmt, ap);                                 \
        if (r < 0)                                                     \
            r = real args;                                             \
        va_end(ap);                                                    \
        return r;                                                      \
    }
#define COMMA ,

FORWARD_VARIADIC_TO("printf", printf, vprintf, int, (const char *fmt, ...), const char *, (fmt, ap), stdout)
FORWARD_VARIADIC_TO("fprintf", fprintf, vfprintf, int, (FILE * f, const char *fmt, ...), FILE * COMMA const char *,
                    (f, fmt, ap), f)
FORWARD_VARIADIC_TO("sprintf", sprintf, vsprintf, int, (char *s, const char *fmt, ...), char * COMMA const char *,
                 (s, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("snprintf", snprintf, vsnprintf, int, (char *s, size_t n, const char *fmt, ...),
                 char * COMMA size_t COMMA const char *, (s, n, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("dprintf", dprintf, vdprintf, int, (int fd, const char *fmt, ...), int COMMA const char *,
                 (fd, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("scanf", scanf, vscanf, int, (const char *fmt, ...), const char *, (fmt, ap), nullptr)
FORWARD_VARIADIC_TO("fscanf", fscanf, vfscanf, int, (FILE * f, const char *fmt, ...), FILE * COMMA const char *,
                 (f, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("sscanf", sscanf, vsscanf, int, (const char *s, const char *fmt, ...),
                 const char * COMMA const char *, (s, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("printf", __printf_chk, __vprintf_chk, int, (int flag, const char *fmt, ...),
                    int COMMA const char *, (flag, fmt, ap), stdout)
FORWARD_VARIADIC_TO("fprintf", __fprintf_chk, __vfprintf_chk, int, (FILE * f, int flag, const char *fmt, ...),
                    FILE * COMMA int COMMA const char *, (f, flag, fmt, ap), f)
FORWARD_VARIADIC_TO("sprintf", __sprintf_chk, __vsprintf_chk, int, (char *s, int flag, size_t len, const char *fmt, ...),
                 char * COMMA int COMMA size_t COMMA const char *, (s, flag, len, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("snprintf", __snprintf_chk, __vsnprintf_chk, int,
                 (char *s, size_t n, int flag, size_t len, const char *fmt, ...),
                 char * COMMA size_t COMMA int COMMA size_t COMMA const char *, (s, n, flag, len, fmt, ap), nullptr)
FORWARD_VARIADIC_TO("dprintf", __dprintf_chk, __vdprintf_chk, int, (int fd, int flag, const char *fmt, ...),
                 int COMMA int COMMA const char *, (fd, flag, fmt, ap), nullptr)

}  // extern "C"
