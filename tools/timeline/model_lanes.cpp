// The lanes as the trace comes: a fork adds a child, an end ends it.
#include "model_lanes.h"

#include <algorithm>
#include <cstdlib>

namespace timeline {

// Builds a list of processes from the programs started and each trace entry, with a map from pid
// to position in that list for lookups. A program goes in ahead of the forked children, which
// moves them, so the map and the names are then made afresh. A trace entry finds its own process
// through the map, then either ends it or, for a fork that succeeded, appends a child or thread
// named after its owner.
std::string child_lane(int nth, const std::string &parent) { return "child" + std::to_string(nth) + " of " + parent; }

std::string thread_lane(int nth, const std::string &process) { return "thread " + std::to_string(nth) + " of " + process; }

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> lane_names(const std::vector<Traced> &programs)
{
    std::vector<std::string> names;
    for (const Traced &t : programs)
        names.push_back(t.lane.empty() ? base_name(t.path) : t.lane);
    // Clashes are judged on the untouched names, so both sides of one get their path: /a/x and
    // /b/x each show in full, while /a/x twice stays x here.
    std::vector<std::string> named = names;
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < names.size(); ++j)
            if (i != j && names[i] == names[j] && programs[i].lane.empty() && programs[i].path != programs[j].path)
                named[i] = programs[i].path;
    for (size_t i = 0; i < named.size(); ++i) {   // the same program twice: counted
        int same = 1;
        // The prefix test counts names already numbered: a third x meets "x" and "x (2)" and
        // becomes "x (3)".
        for (size_t j = 0; j < i; ++j)
            same += named[j] == named[i] || named[j].rfind(named[i] + " (", 0) == 0;
        if (same > 1)
            named[i] += " (" + std::to_string(same) + ")";
    }
    return named;
}

void Lanes::program(const Traced &t)
{
    Traced kept;
    kept.lane = t.lane;
    kept.path = t.path;
    kept.pid = t.pid;
    Process p;
    p.pid = t.pid;
    p.program = t.path;
    const auto seen = first_seen_.find(t.pid);
    p.start = seen != first_seen_.end() ? seen->second : 0;
    // Children behind this spot shift by one, so index_ is stale until rename() rebuilds it.
    procs_.insert(procs_.begin() + static_cast<long>(programs_.size()), p);
    programs_.push_back(kept);
    rename();
}

// A later program of the same name renames the ones before it, and their children.
void Lanes::rename()
{
    const auto names = lane_names(programs_);
    // Filled again as the loop goes: an owner stands before its children, so its new name is ready
    // when theirs are made.
    index_.clear();
    for (size_t i = 0; i < procs_.size(); ++i) {
        Process &p = procs_[i];
        if (i < names.size())
            p.name = names[i];
        else if (const auto group = index_.find(p.group); p.thread > 0 && group != index_.end())
            p.name = thread_lane(p.thread, procs_[group->second].name);
        else if (const auto parent = index_.find(p.parent); parent != index_.end())
            p.name = child_lane(p.nth, procs_[parent->second].name);
        index_[p.pid] = i;
    }
}

void Lanes::entry(const Entry &e)
{
    // Noted before the lookup, since a child's line can precede the fork return that creates its
    // lane.
    first_seen_.try_emplace(e.pid, e.t - origin_);
    const auto at = index_.find(e.pid);
    if (at == index_.end())
        return;
    Process *self = &procs_[at->second];
    if (e.kind == Entry::Kind::exit) {
        self->end = e.t - origin_;
        self->how = End{e.status, e.sig, e.core};
        return;
    }
    static const Atom forks[] = {"clone", "clone3", "fork", "vfork"};
    if (e.kind != Entry::Kind::call || std::find(std::begin(forks), std::end(forks), e.name) == std::end(forks) ||
        !e.returned || e.result <= 0)
        return;
    bool thread = false;
    for (size_t i = 0; i < e.args.size(); ++i)
        thread = thread || e.args[i].find("CLONE_THREAD") != std::string::npos;
    // A fork made by a thread counts for its whole process.
    const pid_t group = self->group != 0 ? self->group : self->pid;
    const Process &owner = procs_[index_.at(group)];
    Process child;
    child.pid = static_cast<pid_t>(e.result);
    child.program = self->program;
    if (thread) {
        child.group = group;
        // Counting starts at 1 for the process's first thread, so the first one added is thread 2.
        child.thread = ++threads_.try_emplace(group, 1).first->second;
        child.name = thread_lane(child.thread, owner.name);
    } else {
        child.nth = ++forks_[group];
        child.name = child_lane(child.nth, owner.name);
        child.parent = group;
    }
    const auto seen = first_seen_.find(child.pid);
    // With a fork returning at 1.20 and the child's first line at 1.18, the start is 1.18.
    child.start = std::min(e.end - origin_, seen != first_seen_.end() ? seen->second : e.end - origin_);
    index_[child.pid] = procs_.size();   // a pid used again is the newer process's
    // May move the whole list, so self and owner must not be used after it.
    procs_.push_back(child);
}

const Process *find_lane(const std::vector<Process> &processes, const std::string &name)
{
    if (name.empty())
        return processes.empty() ? nullptr : &processes[0];
    for (const Process &p : processes)
        if (p.name == name || p.name.rfind(name + " of ", 0) == 0 || std::to_string(p.pid) == name)
            return &p;
    return nullptr;
}

const Process *find_lane(const Model &m, const std::string &name) { return find_lane(m.processes, name); }

}  // namespace timeline
