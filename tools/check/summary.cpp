/*
 * Renders a batch's results as text: a CSV table, an HTML table of students against programs, and
 * a page for one submission's report. The functions return strings and leave the writing to their
 * caller. A student's cells are matched to programs by position, the first cell going with the
 * first entry of all_programs(), so both must keep the same order. counts() feeds both tables, and
 * submission_path() gives the table's links their targets.
 */
#include "summary.h"

#include "labels.h"
#include "markup.h"

namespace check {

namespace {

// No script at all, nothing loaded: a name that got past the escaping
// could still run nothing.
const char kHead[] = "<!DOCTYPE html>\n<html lang=\"@LANG@\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                     "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
                     "<meta name=\"referrer\" content=\"no-referrer\">\n<title>@TITLE@</title>\n<style>\n"
                     "body{font-family:system-ui,sans-serif;margin:1rem;color:#111;background:#fff}\n"
                     "h1{font-size:1.3rem;margin:0 0 .5rem}h2{font-size:1.05rem;margin:1rem 0 .3rem}\n"
                     ".scroll{overflow-x:auto}\n"
                     "table{border-collapse:collapse}\n"
                     "th,td{border:1px solid #bbb;padding:.3rem .5rem;vertical-align:top;text-align:left}\n"
                     "thead th{background:#eee;font-size:.85rem}\n"
                     "tbody th{position:sticky;left:0;background:#fff;min-width:6rem;max-width:min(12rem,35vw);"
                     "overflow-wrap:break-word}\n"
                     "td{min-width:4.5rem}\n"
                     "td a{font-weight:bold;color:inherit}\n"
                     "td.passed{background:#d9f2d9}td.failed{background:#f8d4d4}\n"
                     "td.missing{background:#f0f0f0;color:#555}td.error{background:#fbe7b5}\n"
                     ".ids,.why{display:block;font-size:.8rem}\n"
                     "pre{white-space:pre-wrap;overflow-wrap:anywhere;background:#f6f6f6;padding:.5rem}\n"
                     "</style>\n</head>\n<body>\n";

// Returns the page up to the opened body, which the caller must close. The title is escaped here,
// so callers pass it raw; escaping it beforehand would do it twice. Both markers must stay in
// kHead, since replace() throws when find() gives npos, and the lengths 6 and 7 are those of the
// markers.
std::string head(const Words &w, const std::string &title)
{
    std::string h = kHead;
    h.replace(h.find("@LANG@"), 6, w.lang() == Lang::pt ? "pt-BR" : "en");
    h.replace(h.find("@TITLE@"), 7, escaped(title));
    return h;
}

// A program's name may break after each '_' on a narrow screen.
std::string breakable(const std::string &name)
{
    // The result contains markup, so escaping it afterwards would show the tags as text.
    std::string out;
    for (const char c : name)
        out += c == '_' ? std::string("_<wbr>") : std::string(1, c);
    return out;
}

struct Counts {
    long passed = 0, total = 0;
    std::string failed;   // the ids, blank-separated
};

// Three results of which the second fails give passed 2, total 3 and that one's id in `failed`.
// The blank goes in only before a later id, so the list never starts with one.
Counts counts(const Submission &s)
{
    Counts c;
    for (const Result &r : s.results) {
        ++c.total;
        c.passed += r.passed ? 1 : 0;
        if (!r.passed)
            c.failed += (c.failed.empty() ? "" : " ") + std::string(id(r.check));
    }
    return c;
}

// Without a newline find() gives npos and substr() returns the whole text; an empty text stays
// empty.
std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

std::string joined(const std::vector<std::string> &notes)
{
    std::string out;
    for (const std::string &n : notes)
        out += (out.empty() ? "" : "; ") + n;
    return out;
}

// The word is both the CSV's result column and, for a checked cell, the class that the styles in
// kHead colour, so a change here has to be made there too.
const char *result_word(const Cell &c)
{
    switch (c.state) {
    case Cell::State::checked: return c.submission.passed() ? "passed" : "failed";
    case Cell::State::missing: return "missing";
    case Cell::State::error: return "error";
    }
    return "error";
}

// A field as a spreadsheet reads it: quoted, quotes doubled, and a leading
// = + - @ (a formula to a spreadsheet) or control made plain text by a '.
std::string csv_field(const std::string &text)
{
    // The text -5 comes out as "'-5" with its quotes. Only the first character decides on the
    // apostrophe; a minus further in is left alone.
    std::string out = "\"";
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos)
        out += '\'';
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A missing cell gets no link. An error cell links to its page and shows the error's first line,
// and a checked one shows passed over total, such as 7/9, with the failed ids below if there are
// any.
std::string cell_html(const std::string &student, Program p, const Cell &c, const Words &w)
{
    const std::string link = url_path(submission_path(student, p, ".html"));
    if (c.state == Cell::State::missing)
        return "<td class=\"missing\">" + escaped(label(w.lang(), Label::missing_cell)) + "</td>";
    if (c.state == Cell::State::error)
        return "<td class=\"error\"><a href=\"" + link + "\">" + escaped(label(w.lang(), Label::error_cell)) +
               "</a><span class=\"why\">" + escaped(first_line(c.error)) + "</span></td>";
    const Counts n = counts(c.submission);
    std::string out = std::string("<td class=\"") + result_word(c) + "\"><a href=\"" + link + "\">" +
                      std::to_string(n.passed) + "/" + std::to_string(n.total) + "</a>";
    if (!n.failed.empty())
        out += "<span class=\"ids\">" + escaped(label(w.lang(), Label::failed_ids)) + " " + breakable(n.failed) +
               "</span>";
    return out + "</td>";
}

// The students' notes, each after the student's name.
std::string notes_list(const std::vector<Student> &students, const Words &w)
{
    // The heading is added only once some note exists, so a batch without notes gets no empty
    // section.
    std::string items;
    for (const Student &s : students)
        for (const std::string &note : s.notes)
            items += "<li>" + escaped(s.name) + ": " + escaped(note) + "</li>\n";
    if (items.empty())
        return "";
    return "<h2>" + escaped(label(w.lang(), Label::notes_title)) + "</h2>\n<ul>\n" + items + "</ul>\n";
}

// Cells that are missing or in error count neither as checked nor as passed. The three numbers go
// to filled() as students, checked, passed, an order the label has to follow.
std::string counts_line(const std::vector<Student> &students, const Words &w)
{
    long checked = 0, passed = 0;
    for (const Student &s : students)
        for (const Cell &c : s.cells)
            if (c.state == Cell::State::checked) {
                ++checked;
                passed += c.submission.passed() ? 1 : 0;
            }
    return filled(label(w.lang(), Label::summary_counts),
                  {std::to_string(students.size()), std::to_string(checked), std::to_string(passed)});
}

}  // namespace

// The path is plain, not encoded for a URL; cell_html() passes it through url_path() for its link.
// Its two folders are what the ../../ in write_report_page() climbs back over, so the depth of
// both must change together.
std::string submission_path(const std::string &student, Program p, const std::string &extension)
{
    return "submissions/" + student + "/" + name(p) + extension;
}

std::string write_csv(const std::vector<Student> &students)
{
    // Rows have these eight fields and end in CRLF, as the header does.
    std::string out = "student,program,result,passed,failed,failed_checks,reason,notes\r\n";
    for (const Student &s : students)
        for (size_t i = 0; i < s.cells.size() && i < all_programs().size(); ++i) {
            const Cell &c = s.cells[i];
            out += csv_field(s.name) + "," + name(all_programs()[i]) + "," + result_word(c) + ",";
            if (c.state == Cell::State::checked) {
                const Counts n = counts(c.submission);
                out += std::to_string(n.passed) + "," + std::to_string(n.total - n.passed) + "," + n.failed;
            } else {
                // Together with the comma already written after the result, these leave passed,
                // failed and failed_checks empty, so that reason and notes stay in their columns.
                out += ",,";
            }
            // Only the first line of an error is kept, as in the HTML cell; a missing or checked
            // cell has no reason.
            const std::string reason = c.state == Cell::State::error ? first_line(c.error) : "";
            out += "," + (reason.empty() ? "" : csv_field(reason)) + "," +
                   (s.notes.empty() ? "" : csv_field(joined(s.notes))) + "\r\n";
        }
    return out;
}

// The column heads come from all_programs() and each row from the student's own cells, stopping at
// the shorter of the two, so a student with fewer cells gets a shorter row.
std::string write_summary_page(const std::vector<Student> &students, const Words &w)
{
    const std::string title = label(w.lang(), Label::summary_title);
    std::string out = head(w, title) + "<h1>" + escaped(title) + "</h1>\n<p>" + escaped(counts_line(students, w)) +
                      "</p>\n<div class=\"scroll\"><table>\n<thead><tr><th scope=\"col\">" +
                      escaped(label(w.lang(), Label::student)) + "</th>";
    for (Program p : all_programs())
        out += "<th scope=\"col\">" + breakable(name(p)) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const Student &s : students) {
        out += "<tr><th scope=\"row\">" + escaped(s.name) + "</th>";
        for (size_t i = 0; i < s.cells.size() && i < all_programs().size(); ++i)
            out += cell_html(s.name, all_programs()[i], s.cells[i], w);
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table></div>\n" + notes_list(students, w) + "</body>\n</html>\n";
}

// The names are put into the title before it is escaped, so label and names are escaped together,
// once in head() and once for the heading. The report sits in a preformatted block, which keeps
// its line breaks.
std::string write_report_page(const std::string &student, Program p, const std::string &report, const Words &w)
{
    const std::string title = filled(label(w.lang(), Label::report_title), {student, name(p)});
    return head(w, title) + "<p><a href=\"../../summary.html\">" + escaped(label(w.lang(), Label::back)) +
           "</a></p>\n<h1>" + escaped(title) + "</h1>\n<pre>" + escaped(report) + "</pre>\n</body>\n</html>\n";
}

}  // namespace check
