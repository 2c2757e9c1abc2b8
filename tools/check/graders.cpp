/*
 * Turns checked submissions into the two grader formats, a JSON object and an XML document, both
 * built in memory and returned as strings. Both writers go through rows_of(), which lines up a
 * program's full list of checks with the results a submission holds, and through details(), which
 * words a row. The Gradescope writer walks the programs asked about and looks up a submission for
 * each, while the JUnit writer walks the submissions themselves. Rows point into the submissions
 * they came from, so those must outlive them unchanged.
 */
#include "graders.h"

#include "labels.h"
#include "markup.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace check {

namespace {

// The first two come from a Result. not_run means there is a submission but it holds no result for
// the check; not_found means there is no submission at all.
enum class Outcome { passed, failed, not_run, not_found };

// One check as a grader lists it: its result, when it ran.
struct Row {
    Check check;
    Outcome outcome;
    const Result *result;   // nullptr when it did not run
};

// Starts from checks_of(p) rather than from the results, so the list has the same length and order
// whatever ran. A null `s` gives rows that are all not_found.
std::vector<Row> rows_of(Program p, const Submission *s)
{
    std::vector<Row> rows;
    for (Check c : checks_of(p)) {
        const Result *r = nullptr;
        // There is no break, so if a check had two results the later one would be used.
        if (s != nullptr)
            for (const Result &one : s->results)
                if (one.check == c)
                    r = &one;
        const Outcome o = r != nullptr ? (r->passed ? Outcome::passed : Outcome::failed)
                                       : (s != nullptr ? Outcome::not_run : Outcome::not_found);
        rows.push_back({c, o, r});
    }
    return rows;
}

// "label: fact", or the label on a line of its own and the fact indented
// under it where the fact holds several lines.
std::string labelled(const std::string &word, std::string fact)
{
    // An empty fact yields no line, which lets details() join the parts without testing them.
    if (fact.empty())
        return "";
    // Trailing newlines go first, so "42\n" still counts as one line and gives "word: 42", while
    // "a\nb\n" gives the label, then "  a" and "  b".
    while (!fact.empty() && fact.back() == '\n')
        fact.pop_back();
    if (fact.find('\n') == std::string::npos)
        return word + ": " + fact + "\n";
    std::string out = word + ":\n  ";
    for (const char c : fact)
        out += c == '\n' ? std::string("\n  ") : std::string(1, c);
    return out + "\n";
}

// What went wrong, as the text report says it; "" for a check that passed
// with nothing to note.
std::string details(const Row &row, const Words &w, Lang lang)
{
    // These two outcomes carry a null result, so they must return before the dereference below.
    if (row.outcome == Outcome::not_run)
        return label(lang, Label::not_run) + "\n";
    if (row.outcome == Outcome::not_found)
        return label(lang, Label::not_found) + "\n";
    const Result &r = *row.result;
    std::string out;
    if (!r.passed) {
        out += labelled(w.say(Words::Say::expected), w.fact(r.expected));
        out += labelled(w.say(Words::Say::actual), w.fact(r.actual));
        out += labelled(w.say(Words::Say::hint), w.hint(r.hint));
    }
    return out + labelled(w.say(Words::Say::note), w.note(r.note));
}

// The pointer is into `checked`; null tells rows_of() that the program was not found.
const Submission *find(const std::vector<Submission> &checked, Program p)
{
    for (const Submission &s : checked)
        if (s.program == p)
            return &s;
    return nullptr;
}

// The replace handler matters because dump() throws on invalid UTF-8 by default, and a check's
// facts may hold such bytes.
std::string dump(const nlohmann::json &j)
{
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string write_gradescope(const std::vector<Submission> &checked, const std::vector<Program> &asked,
                             const Words &w)
{
    // Made an array explicitly, so that with no tests it is written as [] and not null.
    nlohmann::json tests = nlohmann::json::array();
    std::string summary;
    for (Program p : asked) {
        const Submission *s = find(checked, p);
        long passed = 0, total = 0;
        for (const Row &row : rows_of(p, s)) {
            // Whatever is not a pass scores 0, so a program that was not found adds 0 to `passed`
            // and its full number of checks to `total`.
            const bool ok = row.outcome == Outcome::passed;
            passed += ok ? 1 : 0;
            ++total;
            // A braced list of pairs that each start with a string becomes a JSON object.
            tests.push_back({{"name", std::string(name(p)) + "/" + id(row.check)},
                             {"score", ok ? 1 : 0},
                             {"max_score", 1},
                             {"status", ok ? "passed" : "failed"},
                             {"output", w.title(row.check) + "\n" + details(row, w, w.lang())}});
        }
        summary += std::string(name(p)) + ": " +
                   filled(label(w.lang(), Label::checks_passed), {std::to_string(passed), std::to_string(total)}) +
                   "\n";
    }
    return dump({{"output", summary}, {"tests", tests}});
}

namespace {

// Escapes the value itself, so callers pass raw text; the key is written as it is.
std::string attribute(const std::string &key, const std::string &value)
{
    return " " + key + "=\"" + escaped(value) + "\"";
}

std::string testcase(Program p, const Row &row, const Words &w)
{
    std::string out = "    <testcase" + attribute("classname", std::string("sinais-check.") + name(p)) +
                      attribute("name", id(row.check));
    // Escaped here because it goes in as element text, not through attribute().
    const std::string body = escaped(w.title(row.check) + "\n" + details(row, w, w.lang()));
    if (row.outcome == Outcome::passed)
        return out + ">\n      <system-out>" + body + "</system-out>\n    </testcase>\n";
    if (row.outcome == Outcome::failed)
        return out + ">\n      <failure" + attribute("type", name(kind(row.check))) +
               attribute("message", w.title(row.check)) + ">" + body + "</failure>\n    </testcase>\n";
    // Reached for not_run only, since write_junit() always gives rows_of() a submission.
    return out + ">\n      <skipped" + attribute("message", details(row, w, w.lang())) + "/>\n    </testcase>\n";
}

}  // namespace

std::string write_junit(const std::vector<Submission> &checked, const Words &w)
{
    std::string suites;
    long tests = 0, failures = 0, skipped = 0;
    for (const Submission &s : checked) {
        // The cases are gathered before the suite's opening tag is written, because that tag
        // carries their counts: five rows with one failed and one not run give tests 5, failures
        // 1, skipped 1.
        std::string cases;
        long n = 0, failed = 0, not_run = 0;
        for (const Row &row : rows_of(s.program, &s)) {
            ++n;
            failed += row.outcome == Outcome::failed ? 1 : 0;
            not_run += row.outcome == Outcome::not_run ? 1 : 0;
            cases += testcase(s.program, row, w);
        }
        std::string files;
        for (const std::string &f : s.files)
            files += (files.empty() ? "" : " ") + f;
        suites += "  <testsuite" + attribute("name", name(s.program)) + attribute("tests", std::to_string(n)) +
                  attribute("failures", std::to_string(failed)) + attribute("errors", "0") +
                  attribute("skipped", std::to_string(not_run)) + ">\n    <properties>\n      <property" +
                  attribute("name", "files") + attribute("value", files) + "/>\n    </properties>\n" + cases +
                  "  </testsuite>\n";
        tests += n;
        failures += failed;
        skipped += not_run;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + attribute("name", "sinais-check") +
           attribute("tests", std::to_string(tests)) + attribute("failures", std::to_string(failures)) +
           attribute("errors", "0") + attribute("skipped", std::to_string(skipped)) + ">\n" + suites +
           "</testsuites>\n";
}

}  // namespace check
