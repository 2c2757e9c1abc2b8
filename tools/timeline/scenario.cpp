// Reading a scenario, one directive a line ("#" starts a comment):
//   title TEXT                      the picture's title
//   program NAME [at S] [as LANE]   run NAME on its own terminal, traced
//   child LANE                      the lane of the process the last program forks
//   ignore SIGNAL                   the first program inherits SIGNAL ignored
//   at S ctrl-c [LANE]              type Ctrl-C on LANE's terminal
//   at S kill SIGNAL [LANE]         send SIGNAL with kill(2), as a shell's kill would
//   at S type LANE "TEXT"           type TEXT ({pid:LANE} is that lane's process number, \n a newline)
//   end S                           stop; what still runs is killed
#include "stable_sort.h"
#include "timeline.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace timeline {

namespace {

std::string quoted_word(const std::string &line, size_t &i)
{
    std::string s;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            s += line[++i] == 'n' ? '\n' : line[i];
        else
            s += line[i];
    }
    ++i;
    return s;
}

// Words and "quoted strings" (with \n and \" inside quotes).
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '"') {
            w.push_back(quoted_word(line, i));
        } else {
            const size_t j = std::min(line.find_first_of(" \t", i), line.size());
            w.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return w;
}

void need(const std::vector<std::string> &w, size_t n, const std::string &line)
{
    if (w.size() < n)
        throw std::runtime_error("too short: " + line);
}

ProgramLane program_directive(const std::vector<std::string> &w, const std::string &line)
{
    need(w, 2, line);
    ProgramLane l;
    l.program = l.name = w[1];
    for (size_t i = 2; i + 1 < w.size(); i += 2) {
        if (w[i] == "at")
            l.at = std::stod(w[i + 1]);
        else if (w[i] == "as")
            l.name = w[i + 1];
        else
            throw std::runtime_error("unknown option: " + line);
    }
    return l;
}

Action action_directive(const std::vector<std::string> &w, const std::string &line)
{
    need(w, 3, line);
    Action a{std::stod(w[1]), w[2], "", ""};
    if (a.kind == "ctrl-c") {
        a.lane = w.size() > 3 ? w[3] : "";
    } else if (a.kind == "kill") {
        need(w, 4, line);
        a.arg = signal_name(signal_number(w[3]));
        a.lane = w.size() > 4 ? w[4] : "";
    } else if (a.kind == "type") {
        need(w, 5, line);
        a.lane = w[3];
        a.arg = w[4];
    } else {
        throw std::runtime_error("unknown action: " + line);
    }
    return a;
}

void directive(Scenario &s, const std::string &line)
{
    const auto w = words(line);
    if (w.empty())
        return;
    const std::string &d = w[0];
    if (d == "title") {
        s.title = line.substr(line.find("title") + 6);
    } else if (d == "program") {
        s.programs.push_back(program_directive(w, line));
    } else if (d == "child") {
        need(w, 2, line);
        if (s.programs.empty())
            throw std::runtime_error("child before any program: " + line);
        s.programs.back().child = w[1];
    } else if (d == "ignore") {
        need(w, 2, line);
        s.ignored.push_back(signal_number(w[1]));
    } else if (d == "at") {
        s.actions.push_back(action_directive(w, line));
    } else if (d == "end") {
        need(w, 2, line);
        s.end = std::stod(w[1]);
    } else {
        throw std::runtime_error("unknown directive: " + line);
    }
}

}  // namespace

Scenario read_scenario(const std::string &path)
{
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    Scenario s;
    for (std::string line; std::getline(f, line);) {
        if (const size_t hash = line.find('#'); hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        directive(s, line);
    }
    if (s.programs.empty())
        throw std::runtime_error("no program in " + path);
    for (auto &a : s.actions) {
        if (a.lane.empty())
            a.lane = s.programs[0].name;
        if (a.kind == "type")
            for (auto &l : s.programs)
                l.echo = l.echo || l.name == a.lane;
    }
    timeline::stable_sort(s.actions, [](const Action &a, const Action &b) { return a.at < b.at; });
    return s;
}

}  // namespace timeline
