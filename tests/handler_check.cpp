// Preloaded into a program under test: every signal handler it installs runs
// through a trampoline that marks "inside a handler", and each function below
// (none of them async-signal-safe) reports itself when called there: a line
// on stderr through write(2), and the same line in $HANDLER_CHECK_LOG.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// glibc's own entries to its allocator. The wrappers below call these rather than look the real
// functions up, because dlsym may itself allocate and would come back into malloc.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

// A count, not a flag: when a nested handler returns, depth goes from 2 to 1 and the outer handler
// is still watched. It is volatile because a signal can change it between any two steps of the
// code it interrupts.
volatile sig_atomic_t depth = 0;   // handlers running now (they may nest)
char log_path[4096];               // taken at load: getenv is no call for a handler
// The program's real handlers, indexed by signal number, for the trampolines to call. There are
// two tables because SA_SIGINFO handlers take other arguments.
void (*handlers[NSIG])(int);
void (*actions[NSIG])(int, siginfo_t *, void *);

// Calls nothing that this library wraps, or a report would set off another. The fixed text takes
// 47 characters and the NUL one more, which leaves 80 of the 128 bytes for the function's name.
void report(const char *function)
{
    if (depth == 0)
        return;
    // The writes and the open may change errno, which the handler, or the code it interrupted, may
    // still be about to read.
    const int saved = errno;
    char line[128] = "handler_check: ";
    strcat(line, function);
    strcat(line, " called inside a signal handler\n");
    ssize_t ignored = write(STDERR_FILENO, line, strlen(line));
    if (log_path[0] != '\0') {
        // Opened anew for each report, so that the program under test holds no extra descriptor;
        // O_APPEND puts each line after those already there, whichever process wrote them.
        int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ignored = write(fd, line, strlen(line));
            close(fd);
        }
    }
    (void)ignored;
    errno = saved;
}

// Runs when the library is loaded, before main, so the path is ready by the time main installs a
// handler. At most 4095 bytes are copied and the static array began as zeros, so the path stays
// terminated; with no variable it stays empty and report skips the file.
__attribute__((constructor)) void loaded()
{
    if (const char *path = getenv("HANDLER_CHECK_LOG"))
        strncpy(log_path, path, sizeof log_path - 1);
}

// What the kernel calls in place of the program's handler. A handler that calls exit never returns
// here, so depth stays raised and what runs during exit is reported too.
void trampoline(int sig)
{
    ++depth;
    handlers[sig](sig);
    --depth;
}

void trampoline_info(int sig, siginfo_t *info, void *context)
{
    ++depth;
    actions[sig](sig, info, context);
    --depth;
}

// RTLD_NEXT starts the search after this library and so finds the real function; an ordinary
// lookup could find the wrapper itself, which would then call itself without end.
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
    // A null act only asks for the present action, and a number out of range must not index the
    // tables; both go straight to the real call, which sets the result and errno.
    if (act == nullptr || sig <= 0 || sig >= NSIG)
        return real(sig, act, old);
    // The caller's struct is const, so the handler is swapped in a copy; mask and flags pass
    // unchanged.
    struct sigaction wrapped = *act;
    // The table is filled before the real call, as the signal may arrive the moment the trampoline
    // is installed. SIG_DFL and SIG_IGN are not functions to call, so they are passed on as they
    // are.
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
    // Goes through the sigaction above, so that this handler gets a trampoline too. SA_RESTART
    // keeps glibc's default for signal(), under which an interrupted read or write is resumed.
    struct sigaction act = {}, old = {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    if (sigaction(sig, &act, &old) != 0)
        return SIG_ERR;
    return old.sa_handler;
}

// The allocator wrappers also catch C++ code: the library's operator new calls malloc, so a "new"
// in a handler is reported under that name.
void *malloc(size_t n) { report("malloc"); return __libc_malloc(n); }
void *calloc(size_t n, size_t size) { report("calloc"); return __libc_calloc(n, size); }
void *realloc(void *p, size_t n) { report("realloc"); return __libc_realloc(p, n); }
void free(void *p) { report("free"); __libc_free(p); }

// The pointer's type does not say that the real exit never returns; abort() keeps the [[noreturn]]
// promise for the compiler.
[[noreturn]] void exit(int status)
{
    report("exit");
    static auto real = next<void (*)(int)>("exit");
    real(status);
    abort();
}

// Reports first, then calls the real function, looked up on the first call and kept in a static.
// params serves twice, as the wrapper's own parameters and in the pointer's type, so the two
// cannot differ.
#define FORWARD(name, ret, params, args)              \
    ret name params                                   \
    {                                                 \
        report(#name);                                \
        static auto real = next<ret(*) params>(#name); \
        return real args;                             \
    }

// The __..._chk names are what glibc's headers turn printf-like calls into when a program is built
// with _FORTIFY_SOURCE; without them those calls would pass unseen.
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
FORWARD(__vfprintf_chk, int, (FILE * f, int flag, const char *fmt, va_list ap), (f, flag, fmt, ap))
FORWARD(__vsnprintf_chk, int, (char *s, size_t n, int flag, size_t len, const char *fmt, va_list ap),
        (s, n, flag, len, fmt, ap))

// The variadic ones go through their v-forms, under their own names.
#define FORWARD_VARIADIC(name, vname, ret, params, fixed, args) \
    ret name params                                             \
    {                                                           \
        report(#name);                                          \
        static auto real = next<ret(*)(fixed, va_list)>(#vname); \
        va_list ap;                                             \
        va_start(ap, fmt);                                      \
        ret r = real args;                                      \
        va_end(ap);                                             \
        return r;                                               \
    }
#define COMMA ,

FORWARD_VARIADIC(printf, vprintf, int, (const char *fmt, ...), const char *, (fmt, ap))
FORWARD_VARIADIC(fprintf, vfprintf, int, (FILE * f, const char *fmt, ...), FILE * COMMA const char *, (f, fmt, ap))
FORWARD_VARIADIC(sprintf, vsprintf, int, (char *s, const char *fmt, ...), char * COMMA const char *, (s, fmt, ap))
FORWARD_VARIADIC(snprintf, vsnprintf, int, (char *s, size_t n, const char *fmt, ...),
                 char * COMMA size_t COMMA const char *, (s, n, fmt, ap))
FORWARD_VARIADIC(dprintf, vdprintf, int, (int fd, const char *fmt, ...), int COMMA const char *, (fd, fmt, ap))
FORWARD_VARIADIC(scanf, vscanf, int, (const char *fmt, ...), const char *, (fmt, ap))
FORWARD_VARIADIC(fscanf, vfscanf, int, (FILE * f, const char *fmt, ...), FILE * COMMA const char *, (f, fmt, ap))
FORWARD_VARIADIC(sscanf, vsscanf, int, (const char *s, const char *fmt, ...), const char * COMMA const char *,
                 (s, fmt, ap))
FORWARD_VARIADIC(__printf_chk, __vprintf_chk, int, (int flag, const char *fmt, ...), int COMMA const char *,
                 (flag, fmt, ap))
FORWARD_VARIADIC(__fprintf_chk, __vfprintf_chk, int, (FILE * f, int flag, const char *fmt, ...),
                 FILE * COMMA int COMMA const char *, (f, flag, fmt, ap))
FORWARD_VARIADIC(__snprintf_chk, __vsnprintf_chk, int, (char *s, size_t n, int flag, size_t len, const char *fmt, ...),
                 char * COMMA size_t COMMA int COMMA size_t COMMA const char *, (s, n, flag, len, fmt, ap))

}  // extern "C"
