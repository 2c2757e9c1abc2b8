// runner: starts a program as a user would and records what it does. The
// tests, the timeline pictures and the benchmark start every process through
// it, and nothing else in the project forks or execs.
//
// A Program is one run of one program, started either
// - on pipes: standard input, output and error are each a pipe of the
//   caller's; or
// - on a terminal: as the foreground job of a real pseudo-terminal, in a
//   session led by a small stand-in for the shell, so that Ctrl-C typed on
//   the terminal is its interrupt character, as at a keyboard.
// It records every byte the program writes to standard output with the time
// it was read, and how the program ended: an exit status, or the signal that
// killed it.
//
// What it promises whoever starts a program:
// - The program dies when its starter dies, even one that died before the
//   program was set up; the destructor kills the program's whole process
//   group (a child it forked included) and reaps it.
// - A process group is signalled only while its leader is known unreaped,
//   so that a number the system has recycled is never hit.
// - No descriptor of the runner's leaks into a program it starts, and it
//   makes no file: libraries to preload are handed over as open descriptors
//   (LD_PRELOAD names /proc/self/fd/N, so no path needs quoting), and what
//   they report comes back on a pipe. They keep the numbers they have in the
//   caller, inside its RLIMIT_NOFILE; a start that finds none free fails
//   naming that limit.
// - Standard error is read alongside standard output for the whole run: a
//   program that floods it never blocks.
// - A start that fails says why: a call that failed between the fork and
//   the exec (setsid, the terminal, dup2, setuid, exec...) is thrown as
//   std::runtime_error with the call and its errno, as in
//   "exec /path/x: No such file or directory".
// - A preloaded library that has not reported itself loaded fails the start
//   (std::runtime_error naming it) before the program gets a byte of input.
// - In a sandbox (Options::sandbox), the program runs only inside it: its
//   own user, PID, network, IPC and UTS namespaces made by bubblewrap, the
//   system read-only, a private /tmp, its limits; the stand-in shell (on a
//   terminal, with the job control) is the runner's own init, the
//   namespace's first process. Where bubblewrap cannot make the sandbox,
//   the start fails (std::runtime_error, with bubblewrap's words) and
//   nothing runs. When the Program goes, so does every process in the
//   sandbox, however it hid (setsid, a double fork, SIGTERM ignored). As
//   root, the sandbox runs as the user nobody.
// - A terminal's shell that dies before its job (the job killed it) ends the
//   job with it, and the job's end is seen at once; its group is signalled
//   only while the job is the caller's to reap (a subreaper's or a namespace
//   leader's orphan).
// - What is typed goes in whole or the call says why: a full terminal is
//   waited for, a little at a time, never dropped.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace runner {

// Seconds on the monotonic clock, the one every time here is taken on.
double now();

// A program of this project by name (it lands in the build's bin/), or any
// program by its path.
std::string program_path(const std::string &name);

// Raises this process's limit on open descriptors, which whatever it starts
// inherits, toward `want`, as far as the hard limit (or root) allows; the
// limit now in force.
long raise_open_files(long want);

// A shared library to load into the program before its own code runs. Once
// loaded it writes "loaded NAME\n" to the descriptor named by $RUNNER_REPORT_FD,
// and whatever else it has to say later on; see Program::reports().
struct Preload {
    std::string name;
    std::string path;
};

// Preloaded into every program started with Options::standard_preload: the
// tests put their handler checker here.
extern std::vector<Preload> standard_preload;

// Called when a Program goes with reports() it never took: the tests make a
// handler checker's finding fail the test.
extern void (*unread_reports)(const std::string &reports);

// A bubblewrap sandbox for untrusted code, and its limits.
struct Sandbox {
    std::string init;                      // the runner's init program (runner-init)
    std::vector<std::string> read_only;    // paths it may read, bound where they are
    std::vector<std::string> writable;     // paths it may write, bound where they are
    std::string chdir = "/tmp";            // its working folder
    unsigned long tmp_bytes = 64UL << 20;  // size of its private /tmp
    unsigned processes = 64;               // RLIMIT_NPROC, its own processes (and strace's)
    unsigned cpu_seconds = 30;             // RLIMIT_CPU, each process
    unsigned long file_bytes = 16UL << 20; // RLIMIT_FSIZE
    unsigned long memory_bytes = 1UL << 30;   // RLIMIT_AS
};

// Whether bubblewrap can make a sandbox here; if not, why (its own words).
bool sandbox_works(const std::string &init, std::string &why);

struct Options {
    bool terminal = false;          // on a pseudo-terminal, else on pipes
    bool echo = false;              // terminal: echo what is typed
    bool stderr_on_terminal = false;   // terminal: standard error there too, not on a pipe
    std::vector<int> ignored;       // signals the program inherits as SIG_IGN
    std::vector<int> blocked;       // signals it inherits blocked, as a parent may leave them
    unsigned alarm = 0;             // seconds of an alarm pending at exec
    std::vector<std::string> env;   // extra NAME=value entries, each in place of an inherited one of its name
    int uid = -1;                   // run as this user and group id (needs root)
    bool stdout_closed = false;     // pipes: start with no standard output
    std::vector<Preload> preload;   // libraries to load into the program
    bool standard_preload = true;   // and those of runner::standard_preload
    double preload_timeout = 30;    // seconds each may take to say it is loaded
    // Run the program under strace with these options (it follows forks and
    // the program keeps its pid); trace() returns what strace wrote.
    std::vector<std::string> trace;
    std::optional<Sandbox> sandbox;   // run it inside this sandbox
    // Terminal: every byte the program writes to its terminal is also written
    // here as it is read (the user's own terminal, for live use), and the
    // terminal takes this one's window size; -1: neither.
    int mirror = -1;
    // Terminal: the program's standard input is this descriptor of the
    // caller's (a file or a pipe it was given), not the terminal; -1: the terminal.
    int input = -1;
    // False: strace's output never wakes a pump, and is read whenever one
    // runs (its pipe is made as large as the system allows meanwhile).
    bool wake_on_trace = true;
};

struct Line {
    double at;          // seconds after the start when its newline was read
    std::string text;   // without the newline (nor the terminal's CR)
};

// How a process ended: an exit status, or the signal that killed it.
struct End {
    int status = -1;
    int signal = 0;
    bool operator==(const End &o) const { return status == o.status && signal == o.signal; }
};
inline End exited(int status) { return End{status, 0}; }
inline End killed_by(int sig) { return End{-1, sig}; }
std::ostream &operator<<(std::ostream &os, const End &e);

class Program {
public:
    // A program by name or path (see program_path), or a command line whose
    // first word is looked up as a program name, a path, or on $PATH.
    explicit Program(const std::string &name, Options options = {});
    Program(const std::vector<std::string> &argv, Options options);
    ~Program();   // kills whatever is left of the job and reaps it
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    pid_t pid() const { return pid_; }
    // In a sandbox: the number the program has there (its getpid()), else pid().
    pid_t inner_pid() const { return inner_pid_ > 0 ? inner_pid_ : pid_; }
    // In a sandbox: the processes alive in it but its init, the program
    // among them while it runs (zombies are not counted).
    std::vector<pid_t> sandbox_processes() const;
    double started() const { return start_; }   // runner::now() just before the fork
    double elapsed() const;                     // seconds since then

    // Input and signals.
    void type(const std::string &bytes);   // the keyboard, or the stdin pipe
    void interrupt();                      // the terminal's VINTR character
    void close_input();                    // pipes: end of input
    void send(int sig);                    // kill(2) to the program
    void resume();                         // SIGCONT to its whole group, as a shell's fg

    // A gone reader, on pipes: closes the read end of standard output.
    void close_output();

    // Waiting, all with a limit; each returns whether its condition held.
    bool wait_for(const std::string &text, double timeout, size_t count = 1);
    bool wait_lines(size_t n, double timeout);
    void collect(double seconds);          // read output for this long
    std::optional<End> wait_end(double timeout);
    bool ended();
    // Reads what the programs have written, waiting at most `timeout` for
    // any of them to write or end.
    static void pump_all(const std::vector<Program *> &programs, double timeout);
    // The same, woken also by `also` (descriptors of the caller's): gives
    // those of them that are readable, or at their end.
    static std::vector<int> pump_all(const std::vector<Program *> &programs, double timeout,
                                     const std::vector<int> &also);

    // What it printed.
    std::string output() const;            // stdout, the terminal's CR LF as LF
    const std::vector<Line> &lines() const { return lines_; }
    std::vector<std::string> texts() const;   // the lines' texts alone
    std::string errors();                  // all that reached stderr so far
    // What the preloaded libraries reported after loading, and the same
    // taken (the destructor then does not hand it to unread_reports).
    std::string reports();
    std::string take_reports();
    const std::string &trace();            // strace's output so far
    std::string take_trace();              // the same, moved out: trace() is empty after

    struct Setup;   // the runner's own (setup.h): what a start hands its child

private:
    void start(const std::vector<std::string> &argv, const Options &o);
    void start_on_pipes(Setup &s);
    void start_on_terminal(Setup &s);
    void start_in_sandbox(Setup &s);
    void open_terminal(Setup &s);
    pid_t read_job_number(const std::string &who);
    void await_preloads(const std::vector<Preload> &preloads, double timeout);
    void stop();
    void stop_sandbox();
    void pump(double timeout);
    std::vector<int> poll_fds() const;
    void read_ready();
    void append_output(const char *bytes, size_t n, double at);
    void poll_end();
    void shell_gone();
    void drain();

    bool terminal_ = false;
    pid_t pid_ = -1;         // the program, the leader of its process group
    pid_t shell_ = -1;       // terminal: the session leader; sandbox: bubblewrap
    pid_t inner_pid_ = -1;   // sandbox: the program's number inside it
    bool reported_ = false;  // its end comes on status_ (a shell's), not from waitid
    int out_ = -1;           // stdout pipe or terminal master
    int in_ = -1;            // stdin pipe or terminal master
    int err_ = -1;           // stderr pipe
    int status_ = -1;        // terminal: the shell reports the job's end here
    int control_ = -1;       // terminal: closing it lets the shell clean up
    int slave_ = -1;         // terminal: held open so the master never sees EIO
    int pidfd_ = -1;         // pipes: readable once the program has ended; sandbox: once its init has
    int report_ = -1;        // what preloaded libraries write
    int trace_ = -1;         // strace's output
    int mirror_ = -1;        // terminal: where its output is copied as it comes
    bool lost_ = false;      // terminal: its shell died, and the job went to another reaper
    bool wake_on_trace_ = true;
    double start_ = 0;
    bool eof_ = false;       // stdout pipe: every writer has closed it
    std::string raw_;
    std::string partial_;    // the line being read
    std::vector<Line> lines_;
    std::string err_text_, report_text_, trace_text_;
    size_t reports_taken_ = 0;
    std::optional<End> end_;
};

// Isolation: work done in a process of its own that leads a PID namespace
// of its own, with its own /proc, where one can be made (as root, or as a
// user where the kernel allows user namespaces): when that process ends,
// however it ends, the kernel kills whatever is left in the namespace.
// Where none can be made, the work runs in a plain child, a child subreaper,
// to which every orphan below it comes back. The caller waits meanwhile and
// passes on to the work the signals in `forwarded` that reach it.
//
// work(true) runs in the namespace, work(false) outside; it gives an exit
// status, or 128 + a signal to end as if killed by that signal (a namespace's
// first process cannot kill itself).
End isolated(const std::function<int(bool own_namespace)> &work, const std::vector<int> &forwarded);

// Kills one process only while it is below the caller (its descendant, or
// in the caller's namespace when it leads one), by a pidfd taken before the
// check, so that a number recycled meanwhile is never hit. False: not ours,
// or gone.
bool kill_if_below(pid_t pid);
// Kills every process below the caller and reaps what comes back to it;
// gives the pids still there after `timeout` seconds (none: all gone).
std::vector<pid_t> kill_below(double timeout);

}  // namespace runner
