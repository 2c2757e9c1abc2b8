// The step-through page: the template in tools/timeline/page/ (built into
// the program as page.h) filled with the run's model as JSON, its picture,
// the page's words and script. The page loads nothing: every byte it needs
// is in the file.
#include "writers.h"

#include "layout.h"
#include "page.h"
#include "page_json.h"

#include <cstdio>
#include <map>

namespace timeline {

namespace {

std::string escape_html(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// JSON to sit inside <script>: no "<" at all (it only ever occurs inside
// strings, where \u003c means the same), so no text a program printed can
// close the script or open a comment.
std::string script_safe(const std::string &json)
{
    std::string out;
    for (const char c : json)
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return out;
}

std::string number(double v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The picture as an element of the page: from its <svg> tag on, without
// the namespace declarations, which HTML implies and which would read as
// addresses outside the file; with where its time axis runs, for the
// page's cursor: t at x = data-x0 + t * data-scale, the rows from data-y0
// to data-y1.
std::string inline_svg(const Drawing &d)
{
    const std::string svg = render_svg(d);
    const size_t start = svg.find("<svg");
    std::string out = start == std::string::npos ? svg : svg.substr(start);
    for (const std::string attr : {" xmlns=\"", " xmlns:xlink=\""})
        if (const size_t at = out.find(attr); at != std::string::npos && at < out.find('>'))
            out.erase(at, out.find('"', at + attr.size()) + 1 - at);
    return out.insert(4, " data-x0=\"" + number(d.left) + "\" data-scale=\"" + number(d.scale) + "\" data-y0=\"" +
                             number(d.top) + "\" data-y1=\"" + number(d.bottom) + "\"");
}

// Each @NAME@ of the template replaced by its part, in one pass, so that
// nothing a part holds is taken for a name.
std::string fill(const std::string &page, const std::map<std::string, std::string> &parts)
{
    std::string out;
    size_t at = 0;
    for (size_t from; (from = page.find('@', at)) != std::string::npos;) {
        const size_t to = page.find('@', from + 1);
        const auto part = to == std::string::npos ? parts.end() : parts.find(page.substr(from + 1, to - from - 1));
        if (part == parts.end()) {
            out += page.substr(at, from + 1 - at);
            at = from + 1;
            continue;
        }
        out += page.substr(at, from - at) + part->second;
        at = to + 1;
    }
    return out + page.substr(at);
}

// Each lane's name in the page's words, by pid: the model's names are data
// (and English), these are what the student reads.
std::string lanes(const Model &m, const Words &w)
{
    std::string out = "{";
    for (const Process &p : m.processes)
        out += (out.size() > 1 ? ", " : "") + json_quote(std::to_string(p.pid)) + ": " + json_quote(w.lane(m, p.pid));
    return out + "}";
}

// The title, or as the picture says it when there is none: the command.
std::string title(const Model &m)
{
    std::string t = m.title;
    if (t.empty())
        for (const auto &a : m.command)
            t += (t.empty() ? "" : " ") + a;
    return t;
}

}  // namespace

std::string write_html(const Model &m, const Words &w)
{
    const std::map<std::string, std::string> parts = {
        {"LANG", w.lang() == Lang::pt ? "pt-BR" : "en"},
        {"TITLE", escape_html(title(m))},
        {"CSS", std::string(page::page_css, page::page_css_size)},
        {"SVG", inline_svg(lay_out(m, w))},
        {"MODEL", script_safe(write_page_json(m))},
        {"WORDS", script_safe(std::string(page::words_json, page::words_json_size))},
        {"LANES", script_safe(lanes(m, w))},
        {"SCRIPT", std::string(page::page_js, page::page_js_size)},
    };
    return fill(std::string(page::page_html, page::page_html_size), parts);
}

}  // namespace timeline
