// The worksheet's numbers come from the traced runs: each one is a link to
// the transcript it was read from, whose title says which line holds it,
//   [2,50 s](timelines/NAME.txt "Ctrl-C typed #2")   the time of the 2nd line with the words
//   [7](timelines/NAME.txt "value alarm(5) = {}")     the number in the line at {}
//   [130](timelines/NAME.txt "status LANE")           what the shell shows for LANE's end
//   [1](timelines/NAME.txt 'count prints "O sinal')   how many lines have the words
//   [10](timelines/NAME.txt "lines prints")            how many lines those texts show
// and each is read again from the transcript here, so that a number changed
// by hand, or a transcript redrawn with other times, fails.
#include "docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>

namespace {

const std::string kDocs = std::string(SOURCE_DIR) + "/docs/";

struct Link {
    std::string text, target, title;
    size_t line;
};

// Where the link whose "](" is at `at` ends: its ')', after the title if
// there is one (a title may hold a parenthesis).
size_t link_end(const std::string &md, size_t at)
{
    const size_t stop = md.find_first_of(" )", at + 2);
    if (stop == std::string::npos || md[stop] == ')')
        return stop;
    const char quote = md[stop + 1];
    const size_t end = md.find(std::string(1, quote) + ")", stop + 2);
    return end == std::string::npos ? end : end + 1;
}

// Markdown links [text](target) and [text](target "title"), titles in
// double or single quotes.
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
        l.text = md.substr(open + 1, at - open - 1);
        const std::string inside = md.substr(at + 2, close - at - 2);
        const size_t blank = inside.find(' ');
        l.target = inside.substr(0, blank);
        if (blank != std::string::npos)
            l.title = inside.substr(blank + 2, inside.size() - blank - 3);
        found.push_back(l);
    }
    return found;
}

// The line without its code spans and links: the prose a reader reads.
std::string prose(const std::string &line, bool keep_link_texts)
{
    std::string bare;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '`') {
            i = std::min(line.find('`', i + 1), line.size());
        } else if (line[i] == '[' && line.find("](", i) != std::string::npos) {
            const size_t mid = line.find("](", i);
            if (keep_link_texts)
                bare += line.substr(i + 1, mid - i - 1);
            i = std::min(link_end(line, mid), line.size());
        } else {
            bare += line[i];
        }
    }
    return bare;
}

// One line of a transcript: its time in hundredths of a second (rounded),
// and the rest of the line.
struct Event {
    long centis;
    std::string rest;
};

std::vector<Event> transcript(const std::string &path)
{
    std::vector<Event> events;
    std::istringstream in(docs::slurp(path));
    for (std::string line; std::getline(in, line);) {
        const size_t dot = line.find('.'), blank = line.find(' ');
        if (line.empty() || line[0] == '#' || dot == std::string::npos || blank == std::string::npos || dot > blank)
            continue;
        std::string frac = line.substr(dot + 1, blank - dot - 1);
        frac = (frac + "000").substr(0, 3);
        const long ms = std::stol(line.substr(0, dot)) * 1000 + std::stol(frac);
        events.push_back({(ms + 5) / 10, line.substr(blank + 1)});
    }
    return events;
}

std::string seconds(long centis)
{
    const std::string cc = std::to_string(centis % 100);
    return std::to_string(centis / 100) + "," + (cc.size() < 2 ? "0" : "") + cc;
}

int signal_number(const std::string &name)
{
    for (int s = 1; s < NSIG; ++s)
        if (const char *abbrev = sigabbrev_np(s))
            if (name == std::string("SIG") + abbrev)
                return s;
    return -1;
}

// The number that a link's title reads from the transcript, or why not.
std::string read_number(const std::vector<Event> &events, const std::string &title)
{
    auto words_after = [&](const std::string &kind) { return title.substr(kind.size() + 1); };
    if (title.rfind("count ", 0) == 0) {
        long n = 0;
        for (const Event &e : events)
            n += e.rest.find(words_after("count")) != std::string::npos;
        return std::to_string(n);
    }
    if (title.rfind("lines ", 0) == 0) {   // lines on the screen: the newlines the texts print
        long n = 0;
        for (const Event &e : events) {
            const size_t text = e.rest.find("prints \"");
            if (text == std::string::npos || e.rest.find(words_after("lines")) == std::string::npos)
                continue;
            for (size_t at = e.rest.find("\\n", text); at != std::string::npos; at = e.rest.find("\\n", at + 2))
                ++n;
        }
        return std::to_string(n);
    }
    if (title.rfind("status ", 0) == 0) {
        const std::string end = words_after("status") + ": ends: ";
        for (const Event &e : events) {
            if (e.rest.rfind(end, 0) != 0)
                continue;
            const std::string how = e.rest.substr(end.size());
            if (how.rfind("exit ", 0) == 0)
                return std::to_string(std::stoi(how.substr(5)));
            if (how.rfind("killed by ", 0) == 0)
                return std::to_string(128 + signal_number(how.substr(10, how.find(' ', 10) - 10)));
        }
        return "no end of " + words_after("status");
    }
    if (title.rfind("value ", 0) == 0) {
        const std::string pattern = words_after("value");
        const std::string before = pattern.substr(0, pattern.find("{}"));
        for (const Event &e : events) {
            const size_t at = e.rest.find(before);
            if (at != std::string::npos && pattern.find("{}") != std::string::npos)
                return std::to_string(std::stol(e.rest.substr(at + before.size())));
        }
        return "no line with " + before;
    }
    std::string words = title;
    int nth = 1;
    const size_t hash = title.rfind(" #");
    if (hash != std::string::npos) {
        words = title.substr(0, hash);
        nth = std::stoi(title.substr(hash + 2));
    }
    for (const Event &e : events)
        if (e.rest.find(words) != std::string::npos && --nth == 0)
            return seconds(e.centis);
    return "no line with " + title;
}

// The number a reader sees: "2,50 s" gives "2,50".
std::string shown_number(const std::string &text)
{
    const size_t from = text.find_first_of("0123456789");
    if (from == std::string::npos)
        return "";
    return text.substr(from, text.find_first_not_of("0123456789,", from) - from);
}

const std::string kWorksheet = kDocs + "roteiro.md";

TEST(Worksheet, EveryNumberIsTheTranscripts)
{
    size_t checked = 0;
    for (const Link &l : links(docs::slurp(kWorksheet))) {
        if (l.target.rfind("timelines/", 0) != 0 || l.target.size() < 4 ||
            l.target.compare(l.target.size() - 4, 4, ".txt") != 0)
            continue;
        SCOPED_TRACE("roteiro.md:" + std::to_string(l.line) + ": [" + l.text + "] " + l.title);
        ASSERT_FALSE(l.title.empty()) << "a transcript link says which line it reads";
        EXPECT_EQ(shown_number(l.text), read_number(transcript(kDocs + l.target), l.title));
        ++checked;
    }
    EXPECT_GE(checked, 35U);
}

// Every picture, page and transcript the worksheet links to is one of a
// traced run's: NAME has its scenario in docs/timelines.
TEST(Worksheet, LinksNameTracedRuns)
{
    size_t checked = 0;
    for (const Link &l : links(docs::slurp(kWorksheet))) {
        if (l.target.rfind("timelines/", 0) != 0)
            continue;
        const std::string file = l.target.substr(10);
        const std::string name = file.substr(0, file.find('.'));
        const std::string kind = file.substr(name.size());
        EXPECT_TRUE(kind == ".txt" || kind == ".pt.svg" || kind == ".pt.html") << l.target;
        EXPECT_NO_THROW(docs::slurp(kDocs + "timelines/" + name + ".scenario")) << l.target;
        ++checked;
    }
    EXPECT_GE(checked, 55U);
}

// Outside code, a number with two decimals is a time read from a run: it
// is a link to its transcript.
TEST(Worksheet, NoTimeWithoutItsTranscript)
{
    std::istringstream in(docs::slurp(kWorksheet));
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        const std::string bare = prose(line, false);
        for (size_t c = bare.find(','); c != std::string::npos; c = bare.find(',', c + 1))
            EXPECT_FALSE(c > 0 && isdigit(static_cast<unsigned char>(bare[c - 1])) && c + 2 < bare.size() + 1 &&
                         isdigit(static_cast<unsigned char>(bare[c + 1])) &&
                         isdigit(static_cast<unsigned char>(bare[c + 2])))
                << "roteiro.md:" << n << ": a time that no transcript gives: " << line;
    }
}

// The worksheet asks first and answers at the end; its prose quotes the
// Portuguese way (“ ”), straight quotes only in code and link titles.
TEST(Worksheet, AsksFirstAndQuotesInPortuguese)
{
    const std::string md = docs::slurp(kWorksheet);
    const size_t answers = md.find("\n## Respostas\n");
    ASSERT_NE(answers, std::string::npos);
    EXPECT_EQ(md.find("\n## ", answers + 1), std::string::npos) << "the answers come last";
    std::istringstream in(md);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.rfind("    ", 0) == 0)
            continue;
        const std::string bare = prose(line, true);
        EXPECT_EQ(bare.find('"'), std::string::npos) << "roteiro.md:" << n << ": " << line;
    }
}

}  // namespace
