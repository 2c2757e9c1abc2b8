// Runs a built program as a user would: on pipes, or as the foreground job of
// a real pseudo-terminal, and records what it prints, when, and how it ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace harness {

// A built program by name, or any program by its path.
std::string program_path(const std::string &name);

struct Options {
    // Run on a pseudo-terminal, as the foreground process group of a session
    // whose leader stands in for the shell; otherwise stdin/stdout are pipes.
    bool terminal = false;
    bool echo = false;              // terminal: echo what is typed
    std::vector<int> ignored;       // signals the program inherits as SIG_IGN
    unsigned alarm = 0;             // seconds of an alarm pending at exec
    std::vector<std::string> env;   // extra NAME=value entries
    int uid = -1;                   // run as this user (needs root)
    bool stdout_closed = false;     // pipes: start with no standard output
    bool check_handlers = true;     // preload the handler checker, where built
};

struct Line {
    double at;          // seconds after the start when its newline was read
    std::string text;   // without the newline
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
    explicit Program(const std::string &name, Options options = {});
    ~Program();   // kills whatever is left of the job and reaps it
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    pid_t pid() const { return pid_; }
    double elapsed() const;   // seconds since the start

    void type(const std::string &bytes);   // the keyboard, or the stdin pipe
    void interrupt();                      // the terminal's VINTR character
    void close_input();                    // pipes: end of input
    void send(int sig);                    // kill(2) to the program

    // A slow or gone reader, on pipes: fill_output fills the program's stdout
    // pipe to the brim (with '.' bytes, through a descriptor of the test's
    // own, returned for the test to close) so that its next write blocks;
    // stuck_writing waits until it does; close_output closes the read end.
    int fill_output();
    bool stuck_writing(double timeout);
    // Whether `sig`, once sent, stays pending for `seconds`: the program
    // holds it rather than taking it.
    bool holds(int sig, double seconds);
    void close_output();

    // Read output until it holds `text` `count` times; false on timeout.
    bool wait_for(const std::string &text, double timeout, size_t count = 1);
    bool wait_lines(size_t n, double timeout);
    void collect(double seconds);          // read output for this long
    // Sends `sig` as fast as the program takes it for `seconds`, reading
    // output meanwhile unless told not to; `midway` runs once half way.
    // Returns how many were sent.
    int storm(int sig, double seconds, const std::function<void()> &midway = {}, bool reading = true);
    std::optional<End> wait_end(double timeout);
    bool ended() { poll_end(); return end_.has_value(); }

    std::string output() const;            // stdout, the terminal's CR LF as LF
    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;   // the lines' texts alone
    std::string errors();                  // all that reached stderr so far
    // What the handler checker saw; once taken, the end of the test does not
    // fail on it.
    std::string take_handler_violations();

private:
    void pump(double timeout);
    void poll_end();
    void drain();

    bool terminal_;
    pid_t pid_ = -1;         // the program
    pid_t shell_ = -1;       // terminal: the session leader
    int out_ = -1;           // stdout pipe or terminal master
    int in_ = -1;            // stdin pipe or terminal master
    int err_ = -1;           // stderr pipe
    int status_ = -1;        // terminal: the shell reports the wait status here
    int slave_ = -1;         // terminal: held open so the master never sees EIO
    double start_ = 0;
    bool eof_ = false;       // stdout pipe: every writer has closed it
    std::string raw_;
    std::vector<std::pair<double, std::string>> chunks_;
    std::string err_text_;
    std::optional<End> end_;
    std::string check_log_;   // the handler checker's findings, when preloaded
};

// Called with what the handler checker found, when a program ends; the
// tests make it fail the test (main.cpp).
extern void (*handler_violation)(const std::string &found);

// What a timeline should show: each line's text and when, in seconds after
// the start, it is due.
struct Due {
    std::string text;
    double at;
};
// The checks below need GoogleTest (checks.cpp).
// Expects exactly these lines, each within `tolerance` seconds of its time.
void expect_timeline(const std::vector<Line> &got, const std::vector<Due> &want, double tolerance);

// Expects the lines, less the handlers' `reports`, to be `header` and then
// `cycle` over and over, cut anywhere: main's lines whole and in order.
void expect_in_order(const std::vector<Line> &lines, const std::set<std::string> &reports,
                     std::vector<std::string> header, const std::vector<std::string> &cycle);

}  // namespace harness
