// sinais-check's graders' formats and a batch's summaries, written from
// submissions made here (checks failed with hostile bytes in their facts,
// a build that failed, a program not found): Gradescope's results.json
// against its documented keys and types, the JUnit XML against a schema of
// its documented shape (tests/formats/junit.xsd, by xmllint), the summary
// page and CSV with students' names that are markup, formulas and bytes.
#include "graders.h"
#include "labels.h"
#include "markup.h"
#include "summary.h"
#include "formats/gradescope.h"

#include "runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace {

using namespace check;
using nlohmann::json;

// Sets only the check's id and leans on a default Result counting as a pass: alvo_failing() fails
// two of seven results made here, and the tests then expect 5 of 7.
Result passed(Check c)
{
    Result r;
    r.check = c;
    return r;
}

// alvo: every check run, two failed; what one of them printed is markup,
// bytes that are not UTF-8 and controls.
Submission alvo_failing()
{
    Submission s{Program::alvo, {"alice/alvo/sinal.c"}, {}};
    for (Check c : checks_of(Program::alvo))
        s.results.push_back(passed(c));
    // Results follow the order of checks_of(), so index 1 is texts and index 2 is rhythm. The
    // tests look for both by name, so a new order of checks breaks these indices.
    Result &texts = s.results[1];
    texts.passed = false;
    texts.expected = Text{"Meu pid e: 2 \n"};
    // Each piece tries another way out of a text field: a tag, the end of a CDATA section, an
    // entity that is already escaped, control bytes, bytes that are not valid UTF-8, and both
    // kinds of quote.
    texts.actual = Text{"<script>alert(1)</script>]]>&amp;\x01\x1b[2J\xff\xfe\xc0\xaf\"'\n"};
    texts.hint = Hint::stdio_buffered;
    Result &rhythm = s.results[2];
    rhythm.passed = false;
    rhythm.expected = Moment{2.0, 0.3};
    // A zero tolerance is left out when the value is shown: the expected {2.0, 0.3} reads "2.00 s
    // ± 0.30 s", while this one reads just "3.10 s".
    rhythm.actual = Moment{3.1, 0};
    return s;
}

// pai_e_filho: its build failed, so nothing else ran.
Submission pai_not_built()
{
    Submission s{Program::pai_e_filho, {"alice/pai_e_filho/sinal.c"}, {}};
    Result r = passed(Check::pai_build);
    r.passed = false;
    r.expected = Text{""};
    r.actual = Build{"cc -Wall -Wextra -g -o x sinal.c", "sinal.c:1:1: error: expected ';' before '<' token\n", true};
    // The one result is the failed build. The other checks of pai_e_filho have no entry at all,
    // and the writers must report them as not run.
    s.results.push_back(r);
    return s;
}

// The stream is a temporary, so it is flushed and closed before the function returns and another
// process can read the whole file. Binary mode keeps the bytes as given.
void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Counts occurrences that do not overlap, as each search resumes after the last match. The
// searched string must not be empty, or the search would never move on and the loop would not end.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST(Gradescope, HasTheDocumentedKeysAndTypesAndATestForEveryCheck)
{
    // Two submissions are given but every program is asked about, so the others must be listed
    // too, as programs not found.
    const json j = json::parse(write_gradescope({alvo_failing(), pai_not_built()}, all_programs(), Words(Lang::en)));
    expect_gradescope_results(j, all_programs());

    // Looks a test up by name and returns a copy. An unknown name gives a null json, on which at()
    // throws, so a missing entry fails the test instead of passing unseen.
    const auto test = [&](const std::string &n) {
        for (const json &t : j.at("tests"))
            if (t.at("name") == n)
                return t;
        return json();
    };
    EXPECT_EQ(test("alvo/texts").at("status"), "failed");
    EXPECT_EQ(test("alvo/sigkill").at("status"), "passed");
    EXPECT_EQ(test("alvo/rhythm").at("output"),
              Words(Lang::en).title(Check::alvo_rhythm) + "\nexpected: 2.00 s \xc2\xb1 0.30 s\ngot: 3.10 s\n");
    EXPECT_NE(test("alvo/texts").at("output").get<std::string>().find(Words(Lang::en).hint(Hint::stdio_buffered)),
              std::string::npos);
    EXPECT_NE(test("pai_e_filho/build").at("output").get<std::string>().find("expected ';' before '<' token"),
              std::string::npos);
    EXPECT_EQ(test("pai_e_filho/lines").at("status"), "failed") << "a check that did not run scores nothing";
    EXPECT_NE(test("pai_e_filho/lines").at("output").get<std::string>().find(label(Lang::en, Label::not_run)),
              std::string::npos);
    EXPECT_NE(test("exterminador/kills").at("output").get<std::string>().find(label(Lang::en, Label::not_found)),
              std::string::npos);
    EXPECT_NE(j.at("output").get<std::string>().find("alvo: 5 of 7"), std::string::npos) << j.at("output");
}

TEST(Gradescope, OneProgramAskedAboutListsThatProgramAloneInPortuguese)
{
    // With just one program asked about, the list must hold that program's checks and none of the
    // others', though all but the build have no result.
    const json j = json::parse(write_gradescope({pai_not_built()}, {Program::pai_e_filho}, Words(Lang::pt)));
    EXPECT_EQ(j.at("tests").size(), checks_of(Program::pai_e_filho).size());
    EXPECT_NE(j.at("tests")[1].at("output").get<std::string>().find("não compilou"), std::string::npos);
}

// Runs a command to its end and leaves its errors, then its output, in said. If the wait gives no
// end, the caller gets a default End.
runner::End run(const std::vector<std::string> &argv, std::string &said)
{
    runner::Options o;
    o.standard_preload = false;
    runner::Program p(argv, o);
    const auto end = p.wait_end(60);
    said = p.errors() + p.output();
    return end.value_or(runner::End{});
}

// xmllint against the schema: whether it validates, and what it said.
bool valid_junit(const std::string &xml, std::string &said)
{
    // The directory is a local of this function so that it outlives the run below, which reads the
    // file in it.
    const TempDir dir("graders");
    const std::string junit = (dir / "junit.xml").string();
    write(junit, xml);
    return run({"xmllint", "--noout", "--schema", std::string(SOURCE_DIR) + "/tests/formats/junit.xsd",
                junit},
               said) == runner::exited(0);
}

TEST(Junit, ValidatesAgainstTheSchemaWithCountsThatAddUp)
{
    // Skips only where xmllint is absent from this path and CI is not set. With CI set the test
    // goes on regardless, so a missing tool shows as a failure there and not as a quiet skip.
    if (access("/usr/bin/xmllint", X_OK) != 0 && getenv("CI") == nullptr)
        GTEST_SKIP() << "no xmllint (Debian: libxml2-utils)";
    const std::string xml = write_junit({alvo_failing(), pai_not_built()}, Words(Lang::en));
    std::string said;
    EXPECT_TRUE(valid_junit(xml, said)) << said << "\n" << xml;
    const size_t alvo = checks_of(Program::alvo).size(), pai = checks_of(Program::pai_e_filho).size();
    EXPECT_EQ(count(xml, "<testcase "), alvo + pai);
    // Two failures come from alvo and one from the build of pai_e_filho. The checks after that
    // build are skipped, not failed, hence pai - 1 below.
    EXPECT_EQ(count(xml, "<failure "), 3U);
    EXPECT_EQ(count(xml, "<skipped "), pai - 1);
    EXPECT_NE(xml.find("<testsuites name=\"sinais-check\" tests=\"" + std::to_string(alvo + pai) +
                       "\" failures=\"3\" errors=\"0\" skipped=\"" + std::to_string(pai - 1) + "\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<testsuite name=\"alvo\" tests=\"" + std::to_string(alvo) +
                       "\" failures=\"2\" errors=\"0\" skipped=\"0\">"),
              std::string::npos);
    EXPECT_NE(xml.find("classname=\"sinais-check.alvo\" name=\"texts\""), std::string::npos);
    EXPECT_EQ(xml.find("<script"), std::string::npos) << "what the program printed is text";
    EXPECT_EQ(xml.find('\x1b'), std::string::npos);

    // The schema is a real check: what breaks the shape is refused.
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {" name=\"texts\"", ""}, {"failures=\"2\"", "failures=\"two\""}, {"<properties>", "<property/><properties>"}}) {
        // Each case changes a fresh copy, and only at the first match. The total is failures="3",
        // so failures="2" first matches alvo's own suite. A pattern no longer in the XML makes
        // replace() throw, so a stale case cannot pass unnoticed.
        std::string broken = xml;
        broken.replace(broken.find(from), from.size(), to);
        EXPECT_FALSE(valid_junit(broken, said)) << "accepted with " << from << " as " << to;
    }
}

// The page's elements: those of the summary's own shape, and no other.
void expect_only_our_markup(const std::string &html)
{
    static const std::set<std::string> kTags = {"!DOCTYPE", "html", "head", "meta", "title", "style", "body", "h1",
                                                "h2", "p", "div", "table", "thead", "tbody", "tr", "th", "td", "a",
                                                "span", "wbr", "pre", "ul", "li"};
    // Matches opening and closing tags, with the name in group 2. Text that was escaped starts
    // with &lt; and does not match, so a name such as <img ...> is caught only if it reached the
    // page raw.
    const std::regex tag("<(/?)([A-Za-z0-9!]+)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(kTags.count((*it)[2])) << "an element of no summary: " << it->str();
    const std::regex href("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
        const std::string to = (*it)[1];
        // The summary links down into submissions/, and a report, two directories below it, links
        // back up. No other target is accepted.
        EXPECT_TRUE(to.rfind("submissions/", 0) == 0 || to == "../../summary.html") << to;
        // Neither a colon nor a quote is in this set, so a link can't carry a scheme or close its
        // attribute. Other characters must come percent-encoded.
        EXPECT_EQ(to.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._~/-%"),
                  std::string::npos)
            << to;
    }
    EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                        "'unsafe-inline'; base-uri 'none'; form-action 'none'\">"),
              std::string::npos);
    // The quote is part of the pattern: the hostile name holds src=x without one, so its escaped
    // text does not trip this check.
    EXPECT_EQ(html.find("src=\""), std::string::npos) << "nothing loaded";
}

// The tests pick names by position (0, 1, 2 and 5), so new ones belong at the end. They cover
// markup, a leading quote, formulas, characters special in URLs, invalid UTF-8 with a control, and
// one plain name.
const std::vector<std::string> kNames = {"<img src=x onerror=alert(1)>", "\"; rm -rf ~", "=HYPERLINK(\"http://x\")",
                                         "a&b #1?%41", "bad\xff\xfe utf-8\x1b[31m", "+1", "Ana Souza"};

std::vector<Student> class_of_names()
{
    std::vector<Student> students;
    for (const std::string &n : kNames) {
        // Cells start in their default state, which the page shows as "not submitted" and the CSV
        // as "missing". The note starts with the student's name, so it carries the same hostile
        // text into another field.
        Student s{n, std::vector<Cell>(all_programs().size()), {n + ".c is not PROGRAM/sinal.c"}};
        // Cells are indexed in the order of all_programs(): 3 is alvo, 5 is pai_e_filho and 0 is
        // resiste_interrupcao. The row arithmetic of the CSV test depends on the same positions.
        s.cells[3] = {Cell::State::checked, alvo_failing(), ""};
        s.cells[5] = {Cell::State::checked, pai_not_built(), ""};
        s.cells[0] = {Cell::State::error, {}, "<b>bwrap</b>: no namespaces"};
        students.push_back(s);
    }
    return students;
}

TEST(Summary, PageTakesEveryNameAndTextAsData)
{
    const std::vector<Student> students = class_of_names();
    const std::string html = write_summary_page(students, Words(Lang::en));
    expect_only_our_markup(html);
    EXPECT_NE(html.find("<th scope=\"row\">&lt;img src=x onerror=alert(1)&gt;</th>"), std::string::npos);
    EXPECT_NE(html.find("<th scope=\"row\">&quot;; rm -rf ~</th>"), std::string::npos);
    // The percent sign is itself encoded, so %41 becomes %2541. Left alone, it would be decoded to
    // the letter A and the link would name another directory.
    EXPECT_NE(html.find("href=\"submissions/a%26b%20%231%3F%2541/alvo.html\""), std::string::npos);
    // Each bad byte gives one U+FFFD, two for \xff\xfe and one for the escape. What followed the
    // escape, [31m, stays as harmless text.
    EXPECT_NE(html.find("bad\xef\xbf\xbd\xef\xbf\xbd utf-8\xef\xbf\xbd[31m"), std::string::npos)
        << "bytes that are not UTF-8, and controls, as U+FFFD";
    EXPECT_NE(html.find("<td class=\"failed\"><a href=\"submissions/Ana%20Souza/alvo.html\">5/7</a>"
                        "<span class=\"ids\">failed: texts rhythm</span></td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"missing\">not submitted</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"error\"><a href=\"submissions/Ana%20Souza/resiste_interrupcao.html\">not "
                        "checked</a><span class=\"why\">&lt;b&gt;bwrap&lt;/b&gt;: no namespaces</span></td>"),
              std::string::npos)
        << "an error with its reason";
    EXPECT_NE(html.find("<li>&lt;img src=x onerror=alert(1)&gt;: &lt;img src=x onerror=alert(1)&gt;.c is not "
                        "PROGRAM/sinal.c</li>"),
              std::string::npos);
    EXPECT_EQ(count(html, "<li>"), kNames.size());
    EXPECT_EQ(count(html, "<tr><th scope=\"row\">"), kNames.size());

    // The report's text keeps its leading spaces and its line break inside <pre>, and only its
    // markup is escaped.
    const std::string page = write_report_page(kNames[0], Program::alvo, "  FAILED texts: <script>\n", Words(Lang::pt));
    expect_only_our_markup(page);
    EXPECT_NE(page.find("<pre>  FAILED texts: &lt;script&gt;\n</pre>"), std::string::npos);
    EXPECT_NE(page.find("<html lang=\"pt-BR\">"), std::string::npos);
}

// RFC 4180 fields, as a spreadsheet reads them.
std::vector<std::vector<std::string>> parse_csv(const std::string &text)
{
    // There is always a current row with a current field, so the loop can append without checking
    // for either.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled quote inside a quoted field is one literal quote, and the second is skipped.
        // This must be tested before the lone quote, which opens or closes quoting: "a""b" reads
        // as a"b.
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
            rows.back().back() += text[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            rows.back().emplace_back();
        else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            rows.emplace_back(1), ++i;
        else
            rows.back().back() += c;
    }
    // The line end of the last record has opened one more, empty row, dropped here. Text without
    // that line end would lose its last record, and the row count below would show it.
    rows.pop_back();
    return rows;
}

TEST(Summary, CsvHasARowAProgramWithNamesThatNoSpreadsheetRuns)
{
    const auto rows = parse_csv(write_csv(class_of_names()));
    // An ASSERT, as the lines below index into rows and must not run if there are too few.
    ASSERT_EQ(rows.size(), 1 + kNames.size() * all_programs().size());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"student", "program", "result", "passed", "failed", "failed_checks",
                                                 "reason", "notes"}))
        << "the first six as they always were, new columns after them";
    for (const auto &row : rows)
        EXPECT_EQ(row.size(), 8U);
    // Rows run student by student, each in program order, after one header: 1 + student * programs
    // + program. Here the student is 2 and the program 3.
    const size_t alvo = 1 + 2 * all_programs().size() + 3;   // the third student's alvo
    // A field that starts with = gets an apostrophe in front, so a spreadsheet takes it as text.
    // The note starts with the name, so it needs one as well.
    const std::string note = "'=HYPERLINK(\"http://x\").c is not PROGRAM/sinal.c";
    EXPECT_EQ(rows[alvo], (std::vector<std::string>{"'=HYPERLINK(\"http://x\")", "alvo", "failed", "5", "2",
                                                    "texts rhythm", "", note}));
    // Checks that did not run count neither as passed nor as failed: 0 and 1, though the program
    // has more checks than the build.
    EXPECT_EQ(rows[alvo + 2], (std::vector<std::string>{"'=HYPERLINK(\"http://x\")", "pai_e_filho", "failed", "0",
                                                        "1", "build", "", note}));
    // With an error the counts are blank, not 0, so it can't be taken for a submission that was
    // checked and passed nothing.
    EXPECT_EQ(rows[alvo - 3], (std::vector<std::string>{"'=HYPERLINK(\"http://x\")", "resiste_interrupcao", "error",
                                                        "", "", "", "<b>bwrap</b>: no namespaces", note}));
    EXPECT_EQ(rows[alvo - 2][2], "missing");
    EXPECT_EQ(rows[1 + 5 * all_programs().size()][0], "'+1");
    // A leading quote is no formula, so this name gets no apostrophe and comes back unchanged once
    // its CSV quoting is undone.
    EXPECT_EQ(rows[1 + 1 * all_programs().size()][0], "\"; rm -rf ~");
}

TEST(Markup, PrintableNamesCarryNoTerminalControls)
{
    // The pair \xc2\x9b is valid UTF-8 but encodes a control that terminals may obey, so it is
    // escaped like the escape and bell bytes. The accented letter, \xc3\xa9, passes through.
    EXPECT_EQ(printable("ana \x1b]0;x\x07 \xc2\x9b\xff \xc3\xa9"), "ana \\x1b]0;x\\x07 \\xc2\\x9b\\xff \xc3\xa9");
    // Values are put in once and not searched again: the %2 that replaces %1 stays as it is. A
    // second pass would give "alvo: alvo".
    EXPECT_EQ(filled("%1: %2", {"%2", "alvo"}), "%2: alvo");
}

}  // namespace
