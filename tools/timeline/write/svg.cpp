// The picture: the layout's drawing printed as SVG, each mark styled by its
// legend row. Nothing here decides a place.
#include "layout.h"
#include "writers.h"

#include <cmath>
#include <cstdio>

namespace timeline {

namespace {

// Coordinates keep one decimal, and a whole number loses its ".0": 12.04 gives "12", 3.14159 gives
// "3.1".
std::string num(double v)
{
    char buf[32];
    // Adding 0.0 turns a negative zero into a plain one: -0.04 rounds to -0.0, which would
    // otherwise print as "-0".
    snprintf(buf, sizeof buf, "%.1f", std::round(v * 10) / 10 + 0.0);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// Text for XML, and only valid UTF-8: a stray byte from a program's output
// becomes '?'; a control character, its escape.
std::string xml(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte promises, read from its high bits,
        // and 9 marks a byte that cannot start a character. 0xC3 shifted right by 5 is 6, so one
        // byte must follow; 0x82 matches no case and gets 9.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // A sequence cut off by the end of the string, or broken by a byte that is not of the form
        // 10xxxxxx, falls back to 9 as well.
        for (size_t k = 1; n != 9 && k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                n = 9;
        if (n == 9)
            out += '?';
        else if (n > 0)
            out += s.substr(i, n + 1), i += n;
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c < 0x20 || c == 0x7f) {
            // XML 1.0 refuses most control characters even as character references, so they are
            // spelled out as visible text. Newline and tab go the same way: a newline becomes the
            // four characters \x0a.
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The name under which patterns() defines a fill or an arrowhead and box() and stroke() refer to
// it, so both sides must build it here. The letter in front is needed because an XML id may not
// begin with a digit.
std::string id(Mark m) { return "m" + std::to_string(static_cast<int>(m)); }

// A pattern for each mark that has one: its colour under white lines (or,
// for the hatch of an inherited disposition, grey lines over what is below).
std::string patterns()
{
    std::string out;
    for (const auto &r : legend_rows()) {
        if (r.pattern != Pattern::hatch && r.pattern != Pattern::cross && r.pattern != Pattern::dots)
            continue;
        // The inherited mark gets no background rectangle, so its tile stays transparent between
        // the lines and the box drawn beneath it shows through.
        const bool over = r.mark == Mark::inherited;
        const std::string ink = over ? r.colour : "#ffffff";
        out += "<pattern id=\"" + id(r.mark) + "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">";
        if (!over)
            out += "<rect width=\"6\" height=\"6\" fill=\"" + std::string(r.colour) + "\"/>";
        // The short strokes at the tile's corners continue the diagonal of the neighbouring tiles;
        // without them the lines would show gaps where tiles meet. A cross is this hatch plus the
        // opposite diagonal added below.
        if (r.pattern == Pattern::dots)
            out += "<circle cx=\"3\" cy=\"3\" r=\"1.2\" fill=\"" + ink + "\"/>";
        else
            out += "<path d=\"M-1,1 l2,-2 M0,6 l6,-6 M5,7 l2,-2\" stroke=\"" + ink + "\" stroke-width=\"1.3\"/>";
        if (r.pattern == Pattern::cross)
            out += "<path d=\"M-1,5 l2,2 M0,0 l6,6 M5,-1 l2,2\" stroke=\"" + ink + "\" stroke-width=\"1.3\"/>";
        out += "</pattern>";
    }
    // An arrowhead carries its own fill because a marker does not inherit the colour of the line
    // that uses it. refX sets the line's end just short of the tip, and orient turns the head
    // along the line.
    for (const Mark m : {Mark::arrow, Mark::keys})
        out += "<marker id=\"" + id(m) + "\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
               "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"" +
               legend_row(m).colour + "\"/></marker>";
    return out;
}

std::string box(const Drawing::Box &b)
{
    // Patterns other than outline and solid are filled by reference, so the mark must have a
    // definition from patterns() or the box has nothing to point at.
    const LegendRow &r = legend_row(b.mark);
    std::string style;
    if (r.pattern == Pattern::outline)
        style = "fill=\"#ffffff\" stroke=\"" + std::string(r.colour) + "\" stroke-width=\"1\"";
    else if (r.pattern == Pattern::solid)
        style = "fill=\"" + std::string(r.colour) + "\"";
    else
        style = "fill=\"url(#" + id(b.mark) + ")\"";
    // A wait's fill tells how it ended: the page hides that while it asks.
    const bool wait = b.mark == Mark::wait_returned || b.mark == Mark::wait_interrupted ||
                      b.mark == Mark::wait_restarted || b.mark == Mark::wait_death || b.mark == Mark::wait_open;
    return "<rect" + std::string(wait ? " class=\"wait\"" : "") + " x=\"" + num(b.x) + "\" y=\"" + num(b.y) +
           "\" width=\"" + num(b.w) + "\" height=\"" + num(b.h) + "\" " + style + "/>";
}

std::string stroke(const Drawing::Stroke &s)
{
    const bool arrow = s.mark == Mark::arrow || s.mark == Mark::keys;
    // A width given by the layout wins; otherwise it follows the mark: 3 for an end, 1.5 for the
    // two arrow kinds, 2 for the rest.
    const double width = s.width > 0 ? s.width : s.mark == Mark::end ? 3 : arrow ? 1.5 : 2;
    return "<line x1=\"" + num(s.x1) + "\" y1=\"" + num(s.y1) + "\" x2=\"" + num(s.x2) + "\" y2=\"" + num(s.y2) +
           "\" stroke=\"" + legend_row(s.mark).colour + "\" stroke-width=\"" + num(width) + "\"" +
           (legend_row(s.mark).pattern == Pattern::dots ? " stroke-dasharray=\"2,2\"" : "") +
           (arrow ? " marker-end=\"url(#" + id(s.mark) + ")\"" : "") + "/>";
}

std::string glyph(const Drawing::Glyph &g)
{
    // The glyph's x is its middle and its y its top edge, so the shapes hang down from the same
    // point: the triangle reaches 9 below y, the filled circle 12, the cross 10.
    const LegendRow &r = legend_row(g.mark);
    const std::string fill = r.colour;
    const std::string x = num(g.x), y = num(g.y);
    switch (r.shape) {
    case Shape::triangle:
        return "<path d=\"M" + num(g.x - 5) + "," + y + " h10 l-5,9 z\" fill=\"" + fill + "\"/>";
    case Shape::circle:
        if (r.pattern == Pattern::outline)   // hollow, smaller: beside a strip, not over it
            return "<circle cx=\"" + x + "\" cy=\"" + num(g.y + 4) + "\" r=\"3.5\" fill=\"#ffffff\" stroke=\"" + fill +
                   "\" stroke-width=\"1.5\"/>";
        return "<circle cx=\"" + x + "\" cy=\"" + num(g.y + 6) + "\" r=\"6\" fill=\"" + fill + "\"/>";
    case Shape::cross:
        return "<path d=\"M" + num(g.x - 5) + "," + y + " l10,10 m0,-10 l-10,10\" stroke=\"" + fill +
               "\" stroke-width=\"2.5\"/>";
    default: {   // a badge as wide as its letters
        // The width is measured at size 12, the size the letters are drawn at below; change both
        // together. The frame adds 4.4 on either side: with x 100 and w 14 it runs from 88.6 to
        // 111.4 and the text starts at 93.
        const double w = text_width(g.letter, 12);
        return "<rect x=\"" + num(g.x - w / 2 - 4.4) + "\" y=\"" + y + "\" width=\"" + num(w + 8.8) +
               "\" height=\"16\" rx=\"3\" fill=\"#ffffff\" stroke=\"" + fill + "\"/><text x=\"" + num(g.x - w / 2) + "\" y=\"" + num(g.y + 12) +
               "\" font-size=\"12\" font-weight=\"bold\" fill=\"" + fill + "\">" + xml(g.letter) + "</text>";
    }
    }
}

const char *colour(Drawing::Tone t)
{
    switch (t) {
    case Drawing::Tone::plain: case Drawing::Tone::heading: return "#000000";
    case Drawing::Tone::muted: return "#566573";
    case Drawing::Tone::signal: return "#b03a2e";
    case Drawing::Tone::number: return "#1a5276";
    case Drawing::Tone::error: return "#c0392b";
    case Drawing::Tone::alarm: return "#7d6608";
    case Drawing::Tone::keys: return "#1e8449";
    }
    return "#000000";
}

std::string text(const Drawing::Text &t)
{
    // xml:space keeps runs of spaces, which a renderer would otherwise collapse, and xml() makes
    // the words fit to stand between tags.
    return "<text x=\"" + num(t.x) + "\" y=\"" + num(t.y) + "\" font-size=\"" + num(t.size) + "\" fill=\"" +
           colour(t.tone) + "\"" + (t.bold ? " font-weight=\"bold\"" : "") + " xml:space=\"preserve\">" + xml(t.text) +
           "</text>";
}

}  // namespace

std::string render_svg(const Drawing &d)
{
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(d.width) + "\" height=\"" +
                      num(d.height) + "\" viewBox=\"0 0 " + num(d.width) + " " + num(d.height) +
                      "\" font-family=\"DejaVu Sans Mono, monospace\">\n<title>" + xml(d.title) + "</title>\n";
    svg += "<defs>" + patterns() + "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // SVG paints in document order, so the order of these loops is the stacking: bands at the
    // back, then boxes, strokes and glyphs, with the texts on top. Moving a loop changes what
    // covers what.
    for (const auto &b : d.bands)
        svg += "<rect x=\"0\" y=\"" + num(b.y) + "\" width=\"" + num(d.width) + "\" height=\"" + num(b.h) +
               "\" fill=\"#eaf2f8\"/>\n";
    for (const auto &b : d.boxes)
        svg += box(b) + "\n";
    for (const auto &s : d.strokes)
        svg += stroke(s) + "\n";
    for (const auto &g : d.glyphs)
        svg += glyph(g) + "\n";
    for (const auto &t : d.texts)
        svg += text(t) + "\n";
    return svg + "</svg>\n";
}

std::string write_svg(const Model &m, const Words &w)
{
    return render_svg(lay_out(m, w));
}

}  // namespace timeline
