/*
 * Finds the Markdown links that quote a traced run, works each quoted number out again from its
 * transcript and puts it into the document's text. rewrite drives the rest: links cuts the
 * document into links, transcript turns a file into timed events, and read_number chooses how to
 * search them by how the link's title begins. Answers travel as text, and a search that finds no
 * line gives a sentence instead, which rewrite tells from a number by its characters. Nothing is
 * kept between calls, so a transcript is read again for each link to it.
 */
#include "numbers.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace worksheet {

size_t link_end(const std::string &md, size_t at)
{
    // The target starts at + 2, past the "](". If a ')' comes before any blank, the link has no
    // title and ends there.
    const size_t stop = md.find_first_of(" )", at + 2);
    if (stop == std::string::npos || md[stop] == ')')
        return stop;
    const char quote = md[stop + 1];
    // Only the title's own quote with a ')' right after it ends the link, so the parentheses in
    // "value alarm() retorna {}" do not.
    const size_t end = md.find(std::string(1, quote) + ")", stop + 2);
    return end == std::string::npos ? end : end + 1;
}

std::vector<Link> links(const std::string &md)
{
    std::vector<Link> found;
    for (size_t at = md.find("]("); at != std::string::npos; at = md.find("](", at + 2)) {
        const size_t open = md.rfind('[', at);
        const size_t close = link_end(md, at);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        Link l;
        l.line = static_cast<size_t>(std::count(md.begin(), md.begin() + static_cast<long>(at), '\n')) + 1;
        l.at = open + 1;
        l.size = at - open - 1;
        l.text = md.substr(l.at, l.size);
        const std::string inside = md.substr(at + 2, close - at - 2);
        const size_t blank = inside.find(' ');
        l.target = inside.substr(0, blank);
        // Past the blank and the opening quote; the 3 taken off are the blank and both quotes. For
        // t "abc", 7 characters with the blank at 1, that leaves 3 from place 3: abc.
        if (blank != std::string::npos)
            l.title = inside.substr(blank + 2, inside.size() - blank - 3);
        found.push_back(l);
    }
    return found;
}

std::vector<Event> transcript(const std::string &path)
{
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::vector<Event> events;
    for (std::string line; std::getline(f, line);) {
        // An event line opens with its time, so the first point or comma must come before the
        // first blank; other lines are passed over.
        const size_t dot = line.find_first_of(".,"), blank = line.find(' ');
        if (line.empty() || line[0] == '#' || dot == std::string::npos || blank == std::string::npos || dot > blank)
            continue;
        std::string frac = line.substr(dot + 1, blank - dot - 1);
        // Padded on the right, since these are decimals: "5" means 500 ms, not 5. Digits past the
        // third are dropped.
        frac = (frac + "000").substr(0, 3);
        const long ms = std::stol(line.substr(0, dot)) * 1000 + std::stol(frac);
        // Rounds to the nearest hundredth, halves up: 2495 ms gives 250.
        events.push_back({(ms + 5) / 10, line.substr(blank + 1)});
    }
    return events;
}

std::string shown_number(const std::string &text)
{
    const size_t from = text.find_first_of("0123456789");
    if (from == std::string::npos)
        return "";
    return text.substr(from, text.find_first_not_of("0123456789,", from) - from);
}

namespace {

std::string seconds(long centis, bool whole)
{
    // Halves go up here too: 250 gives "3", 249 gives "2".
    if (whole)
        return std::to_string((centis + 50) / 100);
    // The remainder loses its leading zero, so 205 needs one put back to read "2,05" and not
    // "2,5".
    const std::string cc = std::to_string(centis % 100);
    return std::to_string(centis / 100) + "," + (cc.size() < 2 ? "0" : "") + cc;
}

int signal_number(const std::string &name)
{
    // sigabbrev_np gives the name without its "SIG", and null for a number that has no name.
    for (int s = 1; s < NSIG; ++s)
        if (const char *abbrev = sigabbrev_np(s))
            if (name == std::string("SIG") + abbrev)
                return s;
    return -1;
}

// How LANE ended, as the shell shows it: the exit status, or 128 + the
// signal's number; the transcript says it in English or in Portuguese.
std::string status_of(const std::vector<Event> &events, const std::string &lane)
{
    for (const Event &e : events)
        for (const char *ends : {": ends: ", ": termina: "}) {
            // The line must begin with the lane's name; finding it further in is not enough.
            if (e.rest.rfind(lane + ends, 0) != 0)
                continue;
            const std::string how = e.rest.substr(lane.size() + strlen(ends));
            if (how.rfind("exit ", 0) == 0)
                return std::to_string(std::stoi(how.substr(5)));
            for (const char *killed : {"killed by ", "morto por "})
                if (how.rfind(killed, 0) == 0) {
                    // The signal's name runs to the next blank, or to the end of the line.
                    // SIGALRM, 14 on Linux, gives 142.
                    const std::string sig = how.substr(strlen(killed), how.find(' ', strlen(killed)) - strlen(killed));
                    return std::to_string(128 + signal_number(sig));
                }
        }
    return "no end of " + lane;
}

// The lines on the screen that texts with `words` show: their newlines.
long screen_lines(const std::vector<Event> &events, const std::string &words)
{
    long n = 0;
    for (const Event &e : events) {
        size_t text = e.rest.find("prints \"");
        if (text == std::string::npos)
            text = e.rest.find("escreve \"");
        if (text == std::string::npos || e.rest.find(words) == std::string::npos)
            continue;
        // The transcript spells a newline as a backslash and an n, so two characters are sought,
        // from the printed text onwards.
        for (size_t at = e.rest.find("\\n", text); at != std::string::npos; at = e.rest.find("\\n", at + 2))
            ++n;
    }
    return n;
}

}  // namespace

std::string read_number(const std::vector<Event> &events, const std::string &title, const std::string &shown)
{
    auto after = [&](const std::string &kind) { return title.substr(kind.size() + 1); };
    if (title.rfind("count ", 0) == 0)
        return std::to_string(std::count_if(events.begin(), events.end(), [&](const Event &e) {
            return e.rest.find(after("count")) != std::string::npos;
        }));
    if (title.rfind("lines ", 0) == 0)
        return std::to_string(screen_lines(events, after("lines")));
    if (title.rfind("status ", 0) == 0)
        return status_of(events, after("status"));
    if (title.rfind("value ", 0) == 0) {
        const std::string pattern = after("value");
        // Only what stands before the {} is looked for; words after it are not compared.
        const std::string before = pattern.substr(0, pattern.find("{}"));
        for (const Event &e : events) {
            const size_t at = e.rest.find(before);
            // stol stops at the first character that is no digit, so text may follow the number,
            // but it throws if no number comes first.
            if (at != std::string::npos && pattern.find("{}") != std::string::npos)
                return std::to_string(std::stol(e.rest.substr(at + before.size())));
        }
        return "no line with " + before;
    }
    std::string words = title;
    int nth = 1;
    // The last " #" splits off the count: "Ctrl-C digitado #2" seeks the second line with "Ctrl-C
    // digitado". Without one, the first line serves.
    if (const size_t hash = title.rfind(" #"); hash != std::string::npos) {
        words = title.substr(0, hash);
        nth = std::stoi(title.substr(hash + 2));
    }
    // nth goes down only on lines that have the words. A comma in the number shown asks for two
    // decimals, none for whole seconds.
    for (const Event &e : events)
        if (e.rest.find(words) != std::string::npos && --nth == 0)
            return seconds(e.centis, shown.find(',') == std::string::npos);
    return "no line with " + title;
}

bool reads_transcript(const Link &l)
{
    return l.target.rfind("timelines/", 0) == 0 && l.target.size() > 4 &&
           l.target.compare(l.target.size() - 4, 4, ".txt") == 0;
}

std::string rewrite(const std::string &md, const std::string &dir, size_t &rewritten)
{
    std::string out = md;
    auto found = links(md);
    std::reverse(found.begin(), found.end());   // from the end: the places before stay put
    for (const Link &l : found) {
        if (!reads_transcript(l) || l.title.empty())
            continue;
        const std::string shown = shown_number(l.text);
        const std::string number = read_number(transcript(dir + "/" + l.target), l.title, shown);
        // A reason holds letters, so it never replaces a number: the old one stays. An unchanged
        // number is not counted either, and main writes the file only when the count is above
        // zero.
        if (shown.empty() || number == shown || number.find_first_not_of("0123456789,") != std::string::npos)
            continue;
        // The new number may be longer or shorter than the old, as when "9,50" becomes "10,50";
        // the text around it in the link is kept.
        const size_t from = l.at + l.text.find(shown);
        out.replace(from, shown.size(), number);
        ++rewritten;
    }
    return out;
}

}  // namespace worksheet
