// The lanes of a run: which processes it has, who forked whom, which have
// ended, and each one's name, from strace's entries as they come and
// without the rest of the model. The tool asks it which process an action
// is aimed at while the run goes on, at the cost of each new line once;
// derive names its processes with the same words.
#pragma once

#include "model.h"
#include "run.h"
#include "trace.h"

#include <map>
#include <string>
#include <vector>

namespace timeline {

// A child's lane: "child2 of alvo", its parent's second fork.
std::string child_lane(int nth, const std::string &parent);
// A thread's lane: "thread 2 of alvo", the second of its process's threads.
std::string thread_lane(int nth, const std::string &process);
// The lanes of the programs started: named for the program (or as the
// request named them), by the path when two would share a name, counted
// when even the paths are the same.
std::vector<std::string> lane_names(const std::vector<Traced> &programs);

class Lanes {
public:
    // The real time that is the model's 0, once known.
    void origin(double real) { origin_ = real; }
    // A program the tool started (what a lane's name is made of: its lane
    // and path).
    void program(const Traced &t);
    // An entry of that program's trace, in the order its reader gives them.
    void entry(const Entry &e);
    // Programs first, in their order, then children in the order they were forked.
    const std::vector<Process> &processes() const { return procs_; }

private:
    void rename();

    std::vector<Traced> programs_;   // their lanes and paths only
    std::vector<Process> procs_;
    std::map<pid_t, size_t> index_;
    std::map<pid_t, double> first_seen_;   // a pid's first line, which may come before its fork returns
    std::map<pid_t, int> forks_, threads_;
    double origin_ = 0;
};

// A lane by its name, the start of its name (child1 for "child1 of x"), or
// its pid; the first program for an empty name; null when there is none.
const Process *find_lane(const std::vector<Process> &processes, const std::string &name);
const Process *find_lane(const Model &m, const std::string &name);

}  // namespace timeline
