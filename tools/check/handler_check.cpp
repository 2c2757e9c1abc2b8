// Preloaded into a program under test: every signal handler it installs runs
// through a trampoline that marks "inside a handler", and each function below
// (none of them async-signal-safe) reports itself when called there: a line
// on stderr and on the runner's report descriptor, through write(2). The
// fortified variants (_FORTIFY_SOURCE) report the names they stand for.
// Built with neither fortify nor glibc's inline stdio, whose definitions
// would clash with these.
#include <dlfcn.h>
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

volatile sig_atomic_t depth = 0;   // handlers running now (they may nest)
int report_fd = -1;                // taken at load: getenv is no call for a handler
void (*handlers[NSIG])(int);
void (*actions[NSIG])(int, siginfo_t *, void *);

void say(const char *text)
{
    for (int fd : {STDERR_FILENO, report_fd})
        if (fd >= 0) {
            ssize_t ignored = write(fd, text, strlen(text));
            (void)ignored;
        }
}

void report(const char *function)
{
    if (depth == 0)
        return;
    const int saved = errno;
    char line[128] = "handler_check: ";
    strcat(line, function);
    strcat(line, " called inside a signal handler\n");
    say(line);
    errno = saved;
}

__attribute__((constructor)) void loaded()
{
    if (const char *fd = getenv("RUNNER_REPORT_FD"))
        report_fd = atoi(fd);
    if (report_fd >= 0) {
        ssize_t ignored = write(report_fd, "loaded handler_check\n", 21);
        (void)ignored;
    }
}

void trampoline(int sig)
{
    depth = depth + 1;   // volatile: no ++, which C++20 deprecates
    handlers[sig](sig);
    depth = depth - 1;
}

void trampoline_info(int sig, siginfo_t *info, void *context)
{
    depth = depth + 1;
    actions[sig](sig, info, context);
    depth = depth - 1;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    static auto real = next<int (*)(int, const struct sigaction *, struct sigaction *)>("sigaction");
    if (act == nullptr || sig <= 0 || sig >= NSIG)
        return real(sig, act, old);
    struct sigaction wrapped = *act;
    if (act->sa_flags & SA_SIGINFO) {
        actions[sig] = act->sa_sigaction;
        wrapped.sa_sigaction = trampoline_info;
    } else if (act->sa_handler != SIG_DFL && act->sa_handler != SIG_IGN) {
        handlers[sig] = act->sa_handler;
        wrapped.sa_handler = trampoline;
    }
    return real(sig, &wrapped, old);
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

FORWARD(puts, int, (const char *s), (s))
FORWARD(fputs, int, (const char *s, FILE *f), (s, f))
FORWARD(putchar, int, (int c), (c))
FORWARD(fputc, int, (int c, FILE *f), (c, f))
FORWARD(putc, int, (int c, FILE *f), (c, f))
FORWARD(fwrite, size_t, (const void *p, size_t n, size_t m, FILE *f), (p, n, m, f))
FORWARD(fflush, int, (FILE * f), (f))
FORWARD(getchar, int, (), ())
FORWARD(fgetc, int, (FILE * f), (f))
FORWARD(getc, int, (FILE * f), (f))
FORWARD(fgets, char *, (char *s, int n, FILE *f), (s, n, f))
FORWARD(fread, size_t, (void *p, size_t n, size_t m, FILE *f), (p, n, m, f))
FORWARD(vprintf, int, (const char *fmt, va_list ap), (fmt, ap))
FORWARD(vfprintf, int, (FILE * f, const char *fmt, va_list ap), (f, fmt, ap))
FORWARD(vsprintf, int, (char *s, const char *fmt, va_list ap), (s, fmt, ap))
FORWARD(vsnprintf, int, (char *s, size_t n, const char *fmt, va_list ap), (s, n, fmt, ap))
FORWARD(vdprintf, int, (int fd, const char *fmt, va_list ap), (fd, fmt, ap))
FORWARD(vscanf, int, (const char *fmt, va_list ap), (fmt, ap))
FORWARD(vfscanf, int, (FILE * f, const char *fmt, va_list ap), (f, fmt, ap))
FORWARD(vsscanf, int, (const char *s, const char *fmt, va_list ap), (s, fmt, ap))
FORWARD_AS("vprintf", __vprintf_chk, int, (int flag, const char *fmt, va_list ap), (flag, fmt, ap))
FORWARD_AS("vfprintf", __vfprintf_chk, int, (FILE * f, int flag, const char *fmt, va_list ap), (f, flag, fmt, ap))
FORWARD_AS("vsprintf", __vsprintf_chk, int, (char *s, int flag, size_t len, const char *fmt, va_list ap),
           (s, flag, len, fmt, ap))
FORWARD_AS("vsnprintf", __vsnprintf_chk, int, (char *s, size_t n, int flag, size_t len, const char *fmt, va_list ap),
           (s, n, flag, len, fmt, ap))
FORWARD_AS("vdprintf", __vdprintf_chk, int, (int fd, int flag, const char *fmt, va_list ap), (fd, flag, fmt, ap))
FORWARD_AS("fgets", __fgets_chk, char *, (char *s, size_t size, int n, FILE *f), (s, size, n, f))
FORWARD_AS("fread", __fread_chk, size_t, (void *p, size_t size, size_t n, size_t m, FILE *f), (p, size, n, m, f))

// The variadic ones go through their v-forms, under the names they stand for.
#define FORWARD_VARIADIC(shown, name, vname, ret, params, fixed, args) \
    ret name params                                                    \
    {                                                                  \
        report(shown);                                                 \
        static auto real = next<ret(*)(fixed, va_list)>(#vname);        \
        va_list ap;                                                    \
        va_start(ap, fmt);                                             \
        ret r = real args;                                             \
        va_end(ap);                                                    \
        return r;                                                      \
    }
#define COMMA ,

FORWARD_VARIADIC("printf", printf, vprintf, int, (const char *fmt, ...), const char *, (fmt, ap))
FORWARD_VARIADIC("fprintf", fprintf, vfprintf, int, (FILE * f, const char *fmt, ...), FILE * COMMA const char *,
                 (f, fmt, ap))
FORWARD_VARIADIC("sprintf", sprintf, vsprintf, int, (char *s, const char *fmt, ...), char * COMMA const char *,
                 (s, fmt, ap))
FORWARD_VARIADIC("snprintf", snprintf, vsnprintf, int, (char *s, size_t n, const char *fmt, ...),
                 char * COMMA size_t COMMA const char *, (s, n, fmt, ap))
FORWARD_VARIADIC("dprintf", dprintf, vdprintf, int, (int fd, const char *fmt, ...), int COMMA const char *,
                 (fd, fmt, ap))
FORWARD_VARIADIC("scanf", scanf, vscanf, int, (const char *fmt, ...), const char *, (fmt, ap))
FORWARD_VARIADIC("fscanf", fscanf, vfscanf, int, (FILE * f, const char *fmt, ...), FILE * COMMA const char *,
                 (f, fmt, ap))
FORWARD_VARIADIC("sscanf", sscanf, vsscanf, int, (const char *s, const char *fmt, ...),
                 const char * COMMA const char *, (s, fmt, ap))
FORWARD_VARIADIC("printf", __printf_chk, __vprintf_chk, int, (int flag, const char *fmt, ...),
                 int COMMA const char *, (flag, fmt, ap))
FORWARD_VARIADIC("fprintf", __fprintf_chk, __vfprintf_chk, int, (FILE * f, int flag, const char *fmt, ...),
                 FILE * COMMA int COMMA const char *, (f, flag, fmt, ap))
FORWARD_VARIADIC("sprintf", __sprintf_chk, __vsprintf_chk, int, (char *s, int flag, size_t len, const char *fmt, ...),
                 char * COMMA int COMMA size_t COMMA const char *, (s, flag, len, fmt, ap))
FORWARD_VARIADIC("snprintf", __snprintf_chk, __vsnprintf_chk, int,
                 (char *s, size_t n, int flag, size_t len, const char *fmt, ...),
                 char * COMMA size_t COMMA int COMMA size_t COMMA const char *, (s, n, flag, len, fmt, ap))
FORWARD_VARIADIC("dprintf", __dprintf_chk, __vdprintf_chk, int, (int fd, int flag, const char *fmt, ...),
                 int COMMA int COMMA const char *, (fd, flag, fmt, ap))

}  // extern "C"
