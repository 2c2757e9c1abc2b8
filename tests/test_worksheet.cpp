// The worksheet (docs/roteiro.md) and the teacher's notes (docs/professor.md)
// as a student and a teacher read them: every number comes from a traced
// run, each read again here from the transcript its link names
// (tools/worksheet/numbers.h), so that a number changed by hand, or a
// transcript redrawn with other times, fails; the pictures target writes
// the numbers anew, so that a redraw never does. A number with no link is
// a time the program or the scenario fixes, or none at all; every quote of
// what a program printed is what a run printed.
#include "docs.h"
#include "numbers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string kDocs = std::string(SOURCE_DIR) + "/docs/";
const std::string kWorksheet = kDocs + "roteiro.md";

// The documents a reader has: the worksheet, and the teacher's notes once
// they are there.
std::vector<std::string> documents()
{
    std::vector<std::string> d = {kWorksheet};
    if (access((kDocs + "professor.md").c_str(), R_OK) == 0)
        d.push_back(kDocs + "professor.md");
    return d;
}

std::string name_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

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
            i = std::min(worksheet::link_end(line, mid), line.size());
        } else {
            bare += line[i];
        }
    }
    return bare;
}

std::vector<std::string> lines_of(const std::string &text) { return docs::split_lines(text); }

TEST(Worksheet, EveryNumberIsTheTranscripts)
{
    for (const auto &doc : documents()) {
        size_t checked = 0;
        for (const auto &l : worksheet::links(docs::slurp(doc))) {
            if (!worksheet::reads_transcript(l) || worksheet::shown_number(l.text).empty())
                continue;   // a link to the whole transcript
            SCOPED_TRACE(name_of(doc) + ":" + std::to_string(l.line) + ": [" + l.text + "] " + l.title);
            ASSERT_FALSE(l.title.empty()) << "a transcript link says which line it reads";
            const std::string shown = worksheet::shown_number(l.text);
            EXPECT_EQ(shown, worksheet::read_number(worksheet::transcript(kDocs + l.target), l.title, shown));
            ++checked;
        }
        EXPECT_GE(checked, doc == kWorksheet ? 40U : 10U) << doc;
    }
}

// The pictures target redraws the transcripts and then writes each number
// anew from them: on the transcripts as they are it changes nothing, and a
// number gone wrong comes back right.
TEST(Worksheet, ARedrawWritesItsNumbersAnew)
{
    for (const auto &doc : documents()) {
        const std::string md = docs::slurp(doc);
        size_t rewritten = 0;
        EXPECT_EQ(worksheet::rewrite(md, kDocs, rewritten), md) << doc;
        EXPECT_EQ(rewritten, 0U);
        std::string wrong = md;
        for (const auto &l : worksheet::links(md))
            if (worksheet::reads_transcript(l) && !worksheet::shown_number(l.text).empty())
                wrong[l.at + l.text.find_first_of("0123456789")] = '9';
        EXPECT_NE(wrong, md);
        EXPECT_EQ(worksheet::rewrite(wrong, kDocs, rewritten), md) << doc;
        EXPECT_GT(rewritten, 0U);
    }
}

// Every picture, page and transcript the worksheet links to is one of a
// traced run's, in Portuguese: NAME has its scenario in docs/timelines.
TEST(Worksheet, LinksNameTracedRuns)
{
    size_t checked = 0;
    for (const auto &l : worksheet::links(docs::slurp(kWorksheet))) {
        if (l.target.rfind("timelines/", 0) != 0)
            continue;
        const std::string file = l.target.substr(10);
        const std::string name = file.substr(0, file.find('.'));
        const std::string kind = file.substr(name.size());
        EXPECT_TRUE(kind == ".pt.txt" || kind == ".pt.svg" || kind == ".pt.html") << l.target;
        EXPECT_NO_THROW(docs::slurp(kDocs + "timelines/" + name + ".scenario")) << l.target;
        EXPECT_NO_THROW(docs::slurp(kDocs + l.target)) << l.target;
        ++checked;
    }
    EXPECT_GE(checked, 70U);
}

// Outside code, a number with two decimals is a time read from a run: it
// is a link to its transcript.
TEST(Worksheet, NoTimeWithoutItsTranscript)
{
    for (const auto &doc : documents()) {
        const auto lines = lines_of(docs::slurp(doc));
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string bare = prose(lines[n], false);
            for (size_t c = bare.find(','); c != std::string::npos; c = bare.find(',', c + 1))
                EXPECT_FALSE(c > 0 && isdigit(static_cast<unsigned char>(bare[c - 1])) && c + 2 < bare.size() + 1 &&
                             isdigit(static_cast<unsigned char>(bare[c + 1])) &&
                             isdigit(static_cast<unsigned char>(bare[c + 2])))
                    << name_of(doc) << ":" << n + 1 << ": a time that no transcript gives: " << lines[n];
        }
    }
}

// The numbered questions, and the numbered answers: "N. " at a line's start.
std::vector<int> numbered(const std::string &md)
{
    std::vector<int> found;
    std::smatch m;
    for (const auto &l : lines_of(md))
        if (std::regex_search(l, m, std::regex(R"(^([0-9]+)\. )")))
            found.push_back(std::stoi(m[1]));
    return found;
}

// The worksheet asks first and answers at the end, every question, the
// extras too; its prose quotes the Portuguese way (“ ”), straight quotes
// only in code and link titles.
TEST(Worksheet, AsksFirstAndAnswersEveryQuestion)
{
    const std::string md = docs::slurp(kWorksheet);
    const size_t answers = md.find("\n## Respostas\n");
    ASSERT_NE(answers, std::string::npos);
    EXPECT_EQ(md.find("\n## ", answers + 1), std::string::npos) << "the answers come last";
    const auto asked = numbered(md.substr(0, answers)), answered = numbered(md.substr(answers));
    EXPECT_GE(asked.size(), 20U);
    EXPECT_EQ(asked, answered) << "each question in order, and its answer";
    for (size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(asked[i], static_cast<int>(i + 1));
    const auto lines = lines_of(md);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].rfind("    ", 0) == 0 && lines[n].find_first_not_of(' ') != std::string::npos &&
            !isdigit(static_cast<unsigned char>(lines[n][lines[n].find_first_not_of(' ')])))
            continue;   // an indented command
        EXPECT_EQ(prose(lines[n], true).find('"'), std::string::npos) << "roteiro.md:" << n + 1 << ": " << lines[n];
    }
}

// Every step that runs exterminador on a number that is not the reader's
// own alvo runs it in a namespace of its own, with the README's line.
TEST(Worksheet, ExterminadorRunsWhereNothingElseLives)
{
    const std::string readme = docs::slurp(std::string(SOURCE_DIR) + "/README.md");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(readme, m, std::regex(R"(unshare --user[^`\n]*build/bin/exterminador)")));
    const std::string md = docs::slurp(kWorksheet);
    const size_t section = md.find("## 4. "), extras = md.find("**Para ir além.**", section);
    ASSERT_NE(extras, std::string::npos);
    for (const size_t where : {md.find("## Preparação"), section, extras})
        EXPECT_NE(md.find("    " + m[0].str() + "\n", where), std::string::npos) << md.substr(where, 40);
    EXPECT_NE(md.substr(extras, md.find("\n## ", extras) - extras).find("espaço de nomes"), std::string::npos);
}

// Times a program or a scenario fixes: alarm(N), sleep(N) and "Ns" or "N
// segundos" in a program's texts; "at S", "end S" and "program P at S" in
// a scenario.
std::set<double> fixed_times(const std::vector<std::string> &programs, const std::vector<std::string> &scenarios)
{
    std::set<double> times;
    std::smatch m;
    for (const auto &p : programs) {
        const std::string code = docs::slurp(std::string(SOURCE_DIR) + "/" + p + "/sinal.cpp");
        for (const auto &re : {std::regex(R"((?:alarm|sleep)\(([0-9]+)\))"), std::regex(R"(([0-9]+) ?(?:s|segundos?)\b)")})
            for (std::sregex_iterator i(code.begin(), code.end(), re), end; i != end; ++i)
                times.insert(std::stod((*i)[1]));
    }
    for (const auto &s : scenarios)
        for (const auto &l : lines_of(docs::slurp(kDocs + "timelines/" + s + ".scenario")))
            if (std::regex_search(l, m, std::regex(R"(^(?:at|end|program \S+ at) ([0-9.]+))")))
                times.insert(std::stod(m[1]));
    return times;
}

// The programs a section is about (in its heading's backticks), and the
// scenarios its figures come from.
void section_sources(const std::string &section, std::vector<std::string> &programs, std::vector<std::string> &scenarios)
{
    const std::string heading = section.substr(0, section.find('\n'));
    std::smatch m;
    for (auto from = heading.cbegin(); std::regex_search(from, heading.cend(), m, std::regex("`([a-z_]+)`"));
         from = m.suffix().first)
        programs.push_back(m[1]);
    for (const auto &l : worksheet::links(section))
        if (l.target.rfind("timelines/", 0) == 0)
            scenarios.push_back(l.target.substr(10, l.target.find('.') - 10));
}

// A number in prose that no link holds: a time (N s, N,N s, N segundos,
// N ms) must be one that `times` has; anything else must be "128 + N" where
// the same answer's status link is 128 + N.
void expect_only_fixed_numbers(const std::string &text, const std::set<double> &times, bool times_only,
                               const std::string &where)
{
    std::set<long> statuses;
    for (const auto &l : worksheet::links(text))
        if (l.title.rfind("status ", 0) == 0)
            statuses.insert(std::stol(worksheet::shown_number(l.text)));
    std::string bare;
    for (const auto &l : lines_of(text))
        bare += prose(l, false) + " ";
    bare = std::regex_replace(bare, std::regex("“[^”]*”"), "");   // what a program printed: quoted, and checked apart
    bare = std::regex_replace(bare, std::regex(R"(^ *[0-9]+\. )"), "");
    const std::regex number(R"(\b(128 \+ )?([0-9]+(?:,[0-9]+)?)( ?(?:ms|s|segundos?)\b)?)");
    for (std::sregex_iterator i(bare.begin(), bare.end(), number), end; i != end; ++i) {
        const auto &m = *i;
        const double value = std::stod(std::regex_replace(m[2].str(), std::regex(","), "."));
        if (m[1].matched) {
            EXPECT_TRUE(statuses.count(128 + static_cast<long>(value))) << where << ": " << m[0] << " with no such status";
        } else if (m[3].matched && m[3].str().find("ms") != std::string::npos) {
            EXPECT_EQ(value, 10) << where << ": the transcripts round to 10 ms";
        } else if (m[3].matched) {
            EXPECT_TRUE(times.count(value)) << where << ": " << m[0] << " is a time no program nor scenario fixes";
        } else if (!times_only) {
            ADD_FAILURE() << where << ": " << m[0] << " is a number that no transcript gives";
        }
    }
}

// Every number a reader reads is tested: in the answers, each is a link
// to a transcript or a time the programs fix; before them, each time in a
// program's section is one its program or its scenarios fix.
TEST(Worksheet, EveryNumberAReaderReadsIsTested)
{
    const std::string md = docs::slurp(kWorksheet);
    const size_t answers = md.find("\n## Respostas\n");
    ASSERT_NE(answers, std::string::npos);
    for (size_t at = md.find("\n## "); at < answers; at = md.find("\n## ", at + 1)) {
        const std::string section = md.substr(at + 1, md.find("\n## ", at + 1) - at - 1);
        if (!std::regex_search(section, std::regex(R"(^## [0-9]+\. )")))
            continue;   // no program of its own: the set-up, the checker's
        std::vector<std::string> programs, scenarios;
        section_sources(section, programs, scenarios);
        expect_only_fixed_numbers(section, fixed_times(programs, scenarios), true, section.substr(0, 40));
    }
    std::vector<std::string> all;
    for (const char *p : {"resiste_interrupcao", "alarme_simples", "alarme_rearmado", "alvo", "exterminador", "pai_e_filho"})
        all.push_back(p);
    for (const auto &doc : documents()) {
        const std::string text = docs::slurp(doc);
        const size_t from = doc == kWorksheet ? answers : text.find("\n## Respostas");
        ASSERT_NE(from, std::string::npos) << doc;
        const auto times = fixed_times(all, {});
        std::string item;
        for (const auto &l : lines_of(text.substr(from + 1, text.find("\n## ", from + 1) - from))) {
            if (std::regex_search(l, std::regex(R"(^[0-9]+\. )")) || l.rfind("## ", 0) == 0) {
                expect_only_fixed_numbers(item, times, false, name_of(doc) + ": " + item.substr(0, 50));
                item.clear();
            }
            item += l + "\n";
        }
        expect_only_fixed_numbers(item, times, false, name_of(doc) + ": " + item.substr(0, 50));
    }
}

// What the answers quote (“...”) a program printed: a run's transcript
// has it, or a tested example, or the program's own text.
TEST(Worksheet, AnswersQuoteWhatRunsPrinted)
{
    const std::string root = SOURCE_DIR;
    std::string printed = docs::slurp(root + "/README.md");
    for (const char *p : {"resiste_interrupcao", "alarme_simples", "alarme_rearmado", "alvo", "exterminador", "pai_e_filho"})
        printed += docs::slurp(root + "/" + p + "/sinal.cpp");
    std::smatch m;
    for (const auto &doc : documents())
        for (const auto &l : worksheet::links(docs::slurp(doc)))
            if (worksheet::reads_transcript(l))
                printed += docs::slurp(kDocs + l.target);
    for (const auto &doc : documents()) {
        const std::string text = docs::slurp(doc);
        const std::string answers = text.substr(text.find("\n## Respostas"));
        size_t checked = 0;
        for (auto from = answers.cbegin(); std::regex_search(from, answers.cend(), m, std::regex("“([^”]*)”"));
             from = m.suffix().first, ++checked) {
            const std::string quote = std::regex_replace(m[1].str(), std::regex("\n +"), " ");
            EXPECT_NE(printed.find(quote), std::string::npos) << name_of(doc) << ": “" << quote << "” was never printed";
        }
        EXPECT_GE(checked, doc == kWorksheet ? 15U : 1U);
    }
}

// The rubric of the teacher's notes gives points to sinais-check's checks:
// every check of every program, by the id sinais-check(1) lists, and no
// other; ten points a program.
TEST(Professor, TheRubricIsOnTheCheckersIds)
{
    std::set<std::pair<std::string, std::string>> listed;
    std::string program;
    std::smatch m;
    for (const auto &l : lines_of(docs::slurp(std::string(SOURCE_DIR) + "/tools/check/sinais-check.1"))) {
        if (std::regex_match(l, m, std::regex(R"(\.B ([a-z_]+))")))
            program = m[1];
        else if (std::regex_match(l, m, std::regex(R"x(\.BR ([a-z_0-9]+) " \([a-z]+\)")x")))
            listed.insert({program, m[1]});
    }
    ASSERT_GE(listed.size(), 60U);
    std::set<std::pair<std::string, std::string>> rubric;
    std::map<std::string, int> points;
    for (const auto &l : lines_of(docs::slurp(kDocs + "professor.md")))
        if (std::regex_match(l, m, std::regex(R"(\| ([a-z_]+) \| ([a-z_0-9]+) \| ([0-9]+) \|)"))) {
            EXPECT_TRUE(rubric.insert({m[1], m[2]}).second) << l;
            points[m[1]] += std::stoi(m[3]);
        }
    EXPECT_EQ(rubric, listed);
    for (const auto &[name, sum] : points)
        EXPECT_EQ(sum, 10) << name;
}

}  // namespace
