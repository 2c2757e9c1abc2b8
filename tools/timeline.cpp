// Runs programs through a scripted scenario on pseudo-terminals, records each
// line they print and each signal with its time, and draws the run as an SVG
// timeline, with a plain transcript beside it.
//   timeline SCENARIO OUT.svg [OUT.txt]
//
// A scenario, one directive a line ("#" starts a comment):
//   title TEXT                         the picture's title
//   program NAME [at S] [as LANE]      run NAME on its own terminal; its lane
//   ignore SIGNAL                      the first program inherits SIGNAL ignored
//   lane LANE "PATTERN"                lines holding PATTERN are drawn in LANE
//   wait "PATTERN" S                   a line beginning with PATTERN starts a wait of S seconds
//   from SOURCE SIGNAL "PATTERN" [to LANE]
//                                      an arrow from SOURCE at each line holding PATTERN
//                                      that the scenario did not itself cause
//   at S ctrl-c [LANE]                 type Ctrl-C on LANE's terminal
//   at S kill SIGNAL [LANE]            send SIGNAL with kill(2)
//   at S type LANE "TEXT"              type TEXT ({pid:LANE} is that lane's process number, \n a newline)
//   end S                              stop recording; what still runs is killed
#include "runner.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Action {
    double at;
    std::string kind;   // ctrl-c, kill, type
    std::string arg;    // signal name or text
    std::string lane;
};

struct Wait {
    std::string pattern;
    double seconds;
};

struct From {
    std::string source, signal, pattern, to;
};

struct Lane {
    std::string name, program;
    double at = 0;
    bool echo = false;
    std::unique_ptr<runner::Program> run;
};

struct Scenario {
    std::string title;
    std::vector<Lane> lanes;               // programs' lanes first, then pattern lanes
    std::vector<std::pair<std::string, std::string>> patterns;   // lane, pattern
    std::vector<int> ignored;
    std::vector<Wait> waits;
    std::vector<From> froms;
    std::vector<Action> actions;
    double end = 10;
};

struct Line {
    double at;
    std::string lane, text;
};

const std::map<std::string, int> kSignals = {{"SIGINT", SIGINT},   {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},
                                             {"SIGKILL", SIGKILL}, {"SIGUSR1", SIGUSR1}, {"SIGCHLD", SIGCHLD},
                                             {"SIGPIPE", SIGPIPE}};

std::string signal_name(const std::string &name) { return name.rfind("SIG", 0) == 0 ? name : "SIG" + name; }

int signal_number(const std::string &name)
{
    const auto it = kSignals.find(signal_name(name));
    if (it == kSignals.end())
        throw std::runtime_error("unknown signal " + name);
    return it->second;
}

double seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Words and "quoted strings" (with \n and \" inside quotes).
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '"') {
            std::string s;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    s += line[++i] == 'n' ? '\n' : line[i];
                else
                    s += line[i];
            }
            ++i;
            w.push_back(s);
        } else {
            const size_t j = line.find_first_of(" \t", i);
            w.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
            i = j == std::string::npos ? line.size() : j;
        }
    }
    return w;
}

Scenario read_scenario(const std::string &path)
{
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    Scenario s;
    for (std::string line; std::getline(f, line);) {
        if (const size_t hash = line.find('#'); hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        const auto w = words(line);
        if (w.empty())
            continue;
        const std::string &d = w[0];
        auto need = [&](size_t n) {
            if (w.size() < n)
                throw std::runtime_error("too short: " + line);
        };
        if (d == "title") {
            s.title = line.substr(line.find("title") + 6);
        } else if (d == "program") {
            need(2);
            Lane l;
            l.program = l.name = w[1];
            for (size_t i = 2; i + 1 < w.size(); i += 2) {
                if (w[i] == "at")
                    l.at = std::stod(w[i + 1]);
                else if (w[i] == "as")
                    l.name = w[i + 1];
                else
                    throw std::runtime_error("unknown option: " + line);
            }
            s.lanes.push_back(std::move(l));
        } else if (d == "ignore") {
            need(2);
            s.ignored.push_back(signal_number(w[1]));
        } else if (d == "lane") {
            need(3);
            s.patterns.emplace_back(w[1], w[2]);
        } else if (d == "wait") {
            need(3);
            s.waits.push_back({w[1], std::stod(w[2])});
        } else if (d == "from") {
            need(4);
            s.froms.push_back({w[1], signal_name(w[2]), w[3], w.size() >= 6 && w[4] == "to" ? w[5] : ""});
        } else if (d == "at") {
            need(3);
            Action a{std::stod(w[1]), w[2], "", ""};
            if (a.kind == "ctrl-c")
                a.lane = w.size() > 3 ? w[3] : "";
            else if (a.kind == "kill")
                need(4), a.arg = signal_name(w[3]), a.lane = w.size() > 4 ? w[4] : "";
            else if (a.kind == "type")
                need(5), a.lane = w[3], a.arg = w[4];
            else
                throw std::runtime_error("unknown action: " + line);
            s.actions.push_back(a);
        } else if (d == "end") {
            need(2);
            s.end = std::stod(w[1]);
        } else {
            throw std::runtime_error("unknown directive: " + line);
        }
    }
    if (s.lanes.empty())
        throw std::runtime_error("no program in " + path);
    for (auto &a : s.actions) {
        if (a.lane.empty())
            a.lane = s.lanes[0].name;
        if (a.kind == "type")
            for (auto &l : s.lanes)
                l.echo = l.echo || l.name == a.lane;
    }
    for (const auto &[lane, pattern] : s.patterns) {
        Lane l;
        l.name = lane;
        s.lanes.push_back(std::move(l));
    }
    std::sort(s.actions.begin(), s.actions.end(), [](const Action &a, const Action &b) { return a.at < b.at; });
    return s;
}

Lane &lane_named(Scenario &s, const std::string &name)
{
    for (auto &l : s.lanes)
        if (l.name == name)
            return l;
    throw std::runtime_error("no lane " + name);
}

std::string expand(Scenario &s, std::string text)
{
    for (size_t at; (at = text.find("{pid:")) != std::string::npos;) {
        const size_t close = text.find('}', at);
        text.replace(at, close - at + 1, std::to_string(lane_named(s, text.substr(at + 5, close - at - 5)).run->pid()));
    }
    return text;
}

// Where an action's signal or text comes from.
std::string source(const Action &a)
{
    return a.kind == "ctrl-c" ? "terminal" : a.kind == "kill" ? "kill (another process)" : "keyboard";
}

std::string describe(const runner::End &e)
{
    if (e.signal == 0)
        return "exit " + std::to_string(e.status);
    for (const auto &[name, number] : kSignals)
        if (number == e.signal)
            return "killed by " + name;
    return "killed by " + std::to_string(e.signal);
}

std::string xml(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

std::string fixed(double v, int digits = 2)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: timeline SCENARIO OUT.svg [OUT.txt]\n";
        return 2;
    }
    try {
        Scenario s = read_scenario(argv[1]);
        const size_t programs = s.lanes.size() - s.patterns.size();

        // The run, in real time.
        std::vector<Action> done;
        std::map<std::string, std::string> ends;
        std::map<std::string, double> ended_at;
        size_t next = 0;
        const double start = seconds();
        // A stalled machine may wake us past the end: what was due before it is still done.
        while (seconds() - start < s.end || (next < s.actions.size() && s.actions[next].at < s.end)) {
            const double now = seconds() - start;
            for (size_t i = 0; i < programs; ++i) {
                Lane &l = s.lanes[i];
                if (!l.run && now >= l.at) {
                    runner::Options o;
                    o.terminal = true;
                    o.echo = l.echo;
                    if (i == 0)
                        o.ignored = s.ignored;
                    l.run = std::make_unique<runner::Program>(l.program, o);
                    // The lane's clock starts where the runner's did, not before
                    // the fork: a line must never look older than its cause.
                    l.at = seconds() - start - l.run->elapsed();
                }
            }
            for (; next < s.actions.size() && s.actions[next].at <= now; ++next) {
                Action a = s.actions[next];
                Lane &l = lane_named(s, a.lane);
                if (!l.run || l.run->ended())
                    continue;
                a.at = seconds() - start;
                if (a.kind == "ctrl-c")
                    l.run->interrupt();
                else if (a.kind == "kill")
                    l.run->send(signal_number(a.arg));
                else
                    l.run->type(a.arg = expand(s, a.arg));
                done.push_back(a);
            }
            for (size_t i = 0; i < programs; ++i) {
                Lane &l = s.lanes[i];
                if (!l.run)
                    continue;
                l.run->collect(0.002);
                if (!ended_at.count(l.name) && l.run->ended())
                    ended_at[l.name] = seconds() - start;
            }
        }

        // What each program printed, on the scenario's clock.
        std::vector<Line> lines;
        for (size_t i = 0; i < programs; ++i) {
            Lane &l = s.lanes[i];
            if (!l.run)
                continue;
            const auto end = l.run->wait_end(0.3);
            ends[l.name] = end ? describe(*end) : "still running";
            for (const auto &pl : l.run->lines()) {
                std::string lane = l.name;
                for (const auto &[name, pattern] : s.patterns)
                    if (pl.text.find(pattern) != std::string::npos)
                        lane = name;
                std::string text = pl.text;
                for (size_t c; (c = text.find("^C")) != std::string::npos;)
                    text.erase(c, 2);
                lines.push_back({l.at + pl.at, text.empty() ? "" : lane, text});
            }
            // Standard error is a pipe of its own: its lines go in at the end.
            std::istringstream err(l.run->errors());
            const double at = ended_at.count(l.name) ? ended_at[l.name] : s.end;
            for (std::string e; std::getline(err, e);)
                lines.push_back({at, l.name, "[stderr] " + e});
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.at < b.at; });

        // Geometry.
        std::vector<std::string> sources;
        auto add_source = [&](const std::string &name) {
            bool is_lane = false;
            for (const auto &l : s.lanes)
                is_lane = is_lane || l.name == name;
            if (!is_lane && std::find(sources.begin(), sources.end(), name) == sources.end())
                sources.push_back(name);
        };
        for (const auto &a : done)
            add_source(source(a));
        for (const auto &f : s.froms)
            for (const auto &l : lines)
                if (l.text.find(f.pattern) != std::string::npos)
                    add_source(f.source);
        const double left = 170, right = 230, width = 1250, row = 34, lane_h = 190;
        const double top = 50 + row * static_cast<double>(sources.size());
        const double scale = (width - left - right) / s.end;
        auto x = [&](double t) { return left + t * scale; };
        std::map<std::string, double> y;
        for (size_t i = 0; i < sources.size(); ++i)
            y[sources[i]] = 50 + row * static_cast<double>(i) + row / 2;
        for (size_t i = 0; i < s.lanes.size(); ++i)
            y[s.lanes[i].name] = top + lane_h * static_cast<double>(i + 1) - 30;
        const double height = top + lane_h * static_cast<double>(s.lanes.size()) + 40;

        std::ostringstream svg, txt;
        svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
            << "\" font-family=\"monospace\" font-size=\"11\">\n"
            << "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
               "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#c0392b\"/></marker></defs>\n"
            << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
            << "<text x=\"10\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" << xml(s.title) << "</text>\n";
        for (const auto &src : sources)
            svg << "<text x=\"10\" y=\"" << y[src] + 4 << "\" fill=\"#c0392b\">" << xml(src) << "</text>\n";
        for (const auto &l : s.lanes)
            svg << "<text x=\"10\" y=\"" << y[l.name] + 4 << "\" font-weight=\"bold\">" << xml(l.name) << "</text>\n"
                << "<line x1=\"" << left << "\" y1=\"" << y[l.name] << "\" x2=\"" << width - right << "\" y2=\""
                << y[l.name] << "\" stroke=\"#999\"/>\n";
        const double axis = height - 25;
        svg << "<line x1=\"" << left << "\" y1=\"" << axis << "\" x2=\"" << width - right << "\" y2=\"" << axis
            << "\" stroke=\"black\"/>\n";
        for (int t = 0; t <= static_cast<int>(s.end); ++t)
            svg << "<line x1=\"" << x(t) << "\" y1=\"" << axis - 4 << "\" x2=\"" << x(t) << "\" y2=\"" << axis + 4
                << "\" stroke=\"black\"/><text x=\"" << x(t) - 3 << "\" y=\"" << axis + 17 << "\">" << t
                << "</text>\n";
        svg << "<text x=\"" << left - 70 << "\" y=\"" << axis + 17 << "\">seconds</text>\n";

        // Events, in time order: waits, lines, signals, ends.
        std::vector<std::pair<double, std::string>> events;
        std::vector<std::pair<double, std::string>> transcript;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line &l = lines[i];
            for (const auto &w : s.waits) {
                if (l.text.rfind(w.pattern, 0) != 0)
                    continue;
                // It lasts until the lane's next line, or its end, whichever comes first.
                double until = std::min(l.at + w.seconds, ended_at.count(l.lane) ? ended_at[l.lane] : s.end);
                for (size_t k = i + 1; k < lines.size(); ++k)
                    if (lines[k].lane == l.lane && lines[k].at > l.at + 0.02) {
                        until = std::min(until, lines[k].at);
                        break;
                    }
                const bool cut = until < l.at + w.seconds - 0.05 && until < s.end;
                const double yy = y[l.lane];
                std::ostringstream e;
                e << "<g class=\"wait\"><title>wait " << fixed(w.seconds, 0) << " s"
                  << (cut ? ", cut short at " + fixed(until) + " s" : "") << "</title><rect x=\"" << x(l.at)
                  << "\" y=\"" << yy + 6 << "\" width=\"" << std::max(0.0, (until - l.at) * scale - 1) << "\" height=\"7\" fill=\""
                  << (cut ? "#e67e22" : "#aed6f1") << "\"/>";
                if (cut)
                    e << "<rect x=\"" << x(until) << "\" y=\"" << yy + 6 << "\" width=\""
                      << (l.at + w.seconds - until) * scale << "\" height=\"7\" fill=\"none\" stroke=\"#e67e22\" "
                      << "stroke-dasharray=\"3,2\"/>";
                e << "</g>\n";
                events.emplace_back(l.at, e.str());
            }
        }
        auto said = [&](const Line &l) {
            transcript.emplace_back(l.at, fixed(l.at) + (l.lane.empty() ? "" : "  " + l.lane + ": " + l.text));
        };
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line &l = lines[i];
            said(l);
            if (l.text.empty())
                continue;
            // Lines of one lane printed together make one mark.
            std::vector<std::string> group = {l.text};
            while (i + 1 < lines.size() && (lines[i + 1].lane == l.lane || lines[i + 1].lane.empty()) &&
                   lines[i + 1].at - l.at < 0.05) {
                ++i;
                said(lines[i]);
                if (!lines[i].text.empty())
                    group.push_back(lines[i].text);
            }
            std::string all, label = group[0].size() > 44 ? group[0].substr(0, 42) + ".." : group[0];
            for (const auto &g : group)
                all += (all.empty() ? "" : " | ") + g;
            if (group.size() > 1)
                label += " (+" + std::to_string(group.size() - 1) + ")";
            const double xx = x(l.at), yy = y[l.lane];
            std::ostringstream e;
            e << "<g class=\"line\"><title>" << fixed(l.at) << " s: " << xml(all) << "</title><circle cx=\"" << xx
              << "\" cy=\"" << yy << "\" r=\"3.5\" fill=\"#2c3e50\"/><text x=\"" << xx + 3 << "\" y=\"" << yy - 8
              << "\" transform=\"rotate(-38 " << xx + 3 << " " << yy - 8 << ")\">" << xml(label) << "</text></g>\n";
            events.emplace_back(l.at, e.str());
        }
        auto arrow = [&](double t, const std::string &from, const std::string &to, const std::string &what) {
            const double y1 = y[from], y2 = y[to] + (y[from] < y[to] ? -4 : 4);
            std::ostringstream e;
            e << "<g class=\"signal\"><title>" << fixed(t) << " s: " << xml(what) << " from " << xml(from) << " to "
              << xml(to) << "</title><line x1=\"" << x(t) << "\" y1=\"" << y1 << "\" x2=\"" << x(t) << "\" y2=\""
              << y2 << "\" stroke=\"#c0392b\" stroke-width=\"1.5\" marker-end=\"url(#arrow)\"/><text x=\"" << x(t) + 4
              << "\" y=\"" << (y1 < y2 ? y1 + 12 : y1 - 4) << "\" fill=\"#c0392b\">" << xml(what) << "</text></g>\n";
            events.emplace_back(t, e.str());
        };
        for (const auto &a : done) {
            const std::string from = source(a);
            std::string typed = a.arg;
            while (!typed.empty() && typed.back() == '\n')
                typed.pop_back();
            const std::string what = a.kind == "ctrl-c" ? "Ctrl-C: SIGINT" : a.kind == "kill" ? a.arg : "types " + typed;
            arrow(a.at, from, a.lane, what);
            transcript.emplace_back(a.at - 1e-6, fixed(a.at) + "  >> " + what + " (" + from + " to " + a.lane + ")");
        }
        for (const auto &f : s.froms)
            for (const auto &l : lines) {
                if (l.text.find(f.pattern) == std::string::npos)
                    continue;
                const std::string to = f.to.empty() ? l.lane : f.to;
                bool caused = false;
                for (const auto &a : done)
                    caused = caused || (a.lane == to && a.at <= l.at && l.at - a.at < 0.2 && a.kind != "type");
                if (caused)
                    continue;
                arrow(l.at, f.source, to, f.signal);
                transcript.emplace_back(l.at - 1e-6, fixed(l.at) + "  >> " + f.signal + " (" + f.source + " to " +
                                                         to + ")");
            }
        for (size_t i = 0; i < programs; ++i) {
            const Lane &l = s.lanes[i];
            if (!l.run)
                continue;
            const double at = ended_at.count(l.name) ? ended_at[l.name] : s.end;
            std::ostringstream e;
            e << "<g class=\"end\"><title>" << xml(l.name) << ": " << xml(ends[l.name]) << "</title><rect x=\""
              << x(at) + 6 << "\" y=\"" << y[l.name] + 16 << "\" width=\"" << 8 * ends[l.name].size() + 8
              << "\" height=\"16\" fill=\"#fdebd0\" stroke=\"#e67e22\"/><text x=\"" << x(at) + 10 << "\" y=\""
              << y[l.name] + 28 << "\" font-weight=\"bold\">" << xml(ends[l.name]) << "</text></g>\n";
            events.emplace_back(at + 1e-3, e.str());
            transcript.emplace_back(at + 1e-3, fixed(at) + "  " + l.name + " ends: " + ends[l.name]);
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &e : events)
            svg << e.second;
        svg << "</svg>\n";
        std::ofstream(argv[2]) << svg.str();

        std::stable_sort(transcript.begin(), transcript.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        txt << "# " << s.title << "\n";
        for (const auto &t : transcript)
            txt << t.second << "\n";
        if (argc > 3)
            std::ofstream(argv[3]) << txt.str();
        else
            std::cout << txt.str();
    } catch (const std::exception &e) {
        std::cerr << "timeline: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
