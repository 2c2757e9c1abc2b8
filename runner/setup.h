// Inside the runner: what a start hands from the caller to the child, and
// how the child tells the caller what failed before its exec.
#pragma once

#include "runner.h"

#include <string>
#include <utility>
#include <vector>

namespace runner {

// What the child was doing when a call failed, between the fork and the exec.
enum class Step : int {
    hold_signals,
    tie_to_parent,
    parent_gone,
    group,
    session,
    controlling_terminal,
    fork_job,
    foreground,
    input,
    output,
    error_output,
    close_output,
    block,
    mask,
    ignore,
    group_id,
    user_id,
    hand_over,
    exec,
    drop_groups,
    limit,
    not_first,
};

// Sent by the child on a close-on-exec pipe: nothing comes once it has
// exec'd, this when it could not.
struct Failure {
    Step step;
    int detail;   // the signal, descriptor or id the call was about
    int error;    // its errno
};

// "exec /path/x: No such file or directory"; `path` is what was exec'd.
std::string describe(const Failure &f, const std::string &path);

// The descriptors the child needs are open in the caller at numbers above
// standard error, close-on-exec, and keep those numbers in the child: the
// report, trace and library descriptors are handed over as they are.
struct Program::Setup {
    Setup() = default;
    Setup(const Setup &) = delete;
    Setup &operator=(const Setup &) = delete;
    ~Setup();   // closes, in the caller, whatever is still open here

    Options o;
    std::vector<std::string> argv, env;
    std::vector<char *> args, envp;   // for execve, made before the fork
    std::vector<int> libraries;
    // The child's ends of its pipes.
    int in = -1, out = -1, err = -1, report = -1, trace = -1;
    // The terminal's: its slave (the caller's, never closed here), how the
    // shell reports to the caller and learns it may clean up, and how it
    // lets its job exec.
    int slave = -1, status = -1, control = -1, go_read = -1, go_write = -1;
    int failure = -1, failure_read = -1;   // Failure, child to caller
    pid_t caller = -1;
    long open_max = 1024;   // RLIMIT_NOFILE, for a kernel without close_range
    // Sandbox: bubblewrap's command line (the init's and the job's in it),
    // and its environment, which has no LD_PRELOAD: that is the job's alone.
    std::vector<std::string> bwrap, bwrap_env;
    std::vector<char *> bwrap_args, bwrap_envp;
    // As root the sandbox runs as nobody, who may not reach its read-only
    // files where they are (a checkout in a folder of root's own): each is
    // opened here and copied in by bubblewrap, at the same path.
    std::vector<std::pair<int, std::string>> copied;

    // In the caller.
    // `pointers` to each of `words`, and a null: an exec's argv or envp.
    static void point_at(std::vector<std::string> &words, std::vector<char *> &pointers);
    void seal();                      // args and envp from argv and env
    void seal_sandbox(const std::string &bwrap_path);   // bwrap and bwrap_env from the rest
    void close_child_ends();          // once forked
    void await_exec(int timeout);     // seconds; throws what the child could not do

    // In the child.
    [[noreturn]] void run_on_pipes() const;
    [[noreturn]] void run_shell() const;
    [[noreturn]] void run_job(pid_t shell) const;
    [[noreturn]] void run_sandbox() const;   // the caller's child: exec bubblewrap
    [[noreturn]] void run_init() const;      // inside: the namespace's first process
    [[noreturn]] void run_pipes_job(pid_t shell) const;
    void hand_over_all() const;           // clears close-on-exec on what the init needs
    [[noreturn]] void exec(pid_t parent) const;
    [[noreturn]] void failed(Step step, int detail = 0) const;
    void check(bool ok, Step step, int detail = 0) const;
    void die_with(pid_t parent) const;
    void keep_only(std::initializer_list<int> keep) const;
};

// The init's side: its Setup, from the command line and environment that
// the caller's bubblewrap handed it (see seal_sandbox); false when they are
// not the runner's.
bool decode_init(int argc, char **argv, char **envp, Program::Setup &s);

// The process, among `root`'s descendants, whose number in its namespace
// is `inner`; -1 when none is.
pid_t outer_pid(pid_t root, pid_t inner);

}  // namespace runner
