// Laying the story out on a 900-pixel-wide page: a title, a band of rows
// for each process on one time axis, the texts printed listed whole by their
// numbers, and a legend of the marks used. Every text is horizontal and is
// placed where no other text is (monospace metrics).
#include "stable_sort.h"
#include "timeline.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace timeline {

namespace {

// Time zero falls at kPlot and the story's end at kRight, so the time axis has 760 pixels; row
// names start at kLeft. kSub is the height of one line of text.
constexpr double kLeft = 10, kPlot = 128, kRight = 888, kSub = 16;

// Escapes one character at a time, so the "&" of an entity just written is not escaped again. It
// is applied in render_svg, after layout, so widths are measured on the text as the reader sees
// it.
std::string xml(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// Words put on lines of at most `room` pixels.
std::vector<std::string> wrap(const std::string &text, double room, double size)
{
    std::vector<std::string> lines;
    // The limit is in characters: the title, at size 15, has 9 pixels a character, so 878 pixels
    // hold 97.
    const auto most = static_cast<size_t>(room / text_width("x", size));
    std::string line;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        // The 1 is the joining space. A word longer than the limit gets a line of its own, uncut,
        // and the test for an empty line keeps a blank one from being pushed before it.
        if (!line.empty() && line.size() + 1 + w.size() > most) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// x is the pixel of the mark that the label belongs to, not where the text will start; pack()
// decides that.
struct Label {
    double x;
    std::string text, fill = "#000";
};

// The page as it is being drawn. y is a cursor: a row draws from y down and then moves y below
// itself. The rows also fill row_y and used on the way, which arrows() and legend() read, so those
// two must run after the rows.
struct Page {
    const Story &story;
    Drawing d;
    double y = 0;
    // Pixels per second; lay_out() sets it before anything is drawn by time.
    double scale = 1;
    std::set<std::string> used;   // kinds of mark drawn, for the legend
    // Also keyed by a bare lane or a source's name. The value is the height that arrows are
    // measured from, which for the waits and kill() rows lies a few pixels below the row's top.
    std::map<std::string, double> row_y;   // "lane/row" -> the row's top

    double x(double t) const { return kPlot + t * scale; }
    void rect(double x0, double y0, double w, double h, const std::string &style)
    {
        // A negative width is an error in SVG, hence the clamp to zero.
        d.shapes.push_back("<rect x=\"" + fixed(x0, 1) + "\" y=\"" + fixed(y0, 1) + "\" width=\"" +
                           fixed(std::max(w, 0.0), 1) + "\" height=\"" + fixed(h, 1) + "\" " + style + "/>");
    }
    void line(double x0, double y0, double x1, double y1, const std::string &style)
    {
        d.shapes.push_back("<line x1=\"" + fixed(x0, 1) + "\" y1=\"" + fixed(y0, 1) + "\" x2=\"" + fixed(x1, 1) +
                           "\" y2=\"" + fixed(y1, 1) + "\" " + style + "/>");
    }
    void text(double x0, double baseline, const std::string &s, const std::string &fill = "#000",
              const std::string &weight = "normal", double size = kFont)
    {
        // Texts go to a list apart from the shapes, because render_svg writes them after the
        // shapes and so on top of them.
        d.texts.push_back({x0, baseline, size, s, fill, weight});
    }
    double pack(std::vector<Label> labels, double top);
    void title();
    void sources();
    void process(const Process &p);
    double header(const Process &p);
    void output_row(const Process &p);
    void waits_row(const Process &p);
    void sends_row(const Process &p);
    void signal_row(const Process &p, int sig);
    void alarm_row(const Process &p);
    void span_bar(const Span &s, double top, const std::string &style, std::vector<Label> &below, bool inside);
    void arrows();
    void axis(double top);
    void printed();
    void legend();
    void paragraph(const std::string &s, double indent, const std::string &weight = "normal");
};

// Labels on lines below `top`, each as near its time as the others allow;
// returns the height they took.
double Page::pack(std::vector<Label> labels, double top)
{
    // Sorted by time, so that lines fill from left to right and one number per line, its right
    // end, is enough to test for an overlap.
    timeline::stable_sort(labels, [](const Label &a, const Label &b) { return a.x < b.x; });
    std::vector<double> ends;   // each line's rightmost pixel so far
    for (const auto &l : labels) {
        // Right of its mark, or left of it where the page ends.
        const double w = text_width(l.text, kFont);
        // With a mark at 800, a text 100 wide would end at 904, past 888, so it starts at 696 and
        // ends 4 pixels before the mark. It is never put left of the plot, where the row names
        // stand.
        const double x0 = std::max(kPlot, l.x + 4 + w <= kRight ? l.x + 4 : l.x - 4 - w);
        size_t line = 0;
        // Takes the first line with more than 8 pixels free before the label: one whose last text
        // ends at 300 refuses a start at 308 and accepts 309. If none will do, a new line is
        // opened below.
        while (line < ends.size() && ends[line] + 8 > x0)
            ++line;
        if (line == ends.size())
            ends.push_back(0);
        ends[line] = x0 + w;
        text(x0, top + kSub * static_cast<double>(line + 1) - 3, l.text, l.fill);
    }
    // Zero when there are no labels, so callers add their own minimum height and margins.
    return kSub * static_cast<double>(ends.size());
}

// Moves y down by one line for each line written; a text without words leaves y as it was.
void Page::paragraph(const std::string &s, double indent, const std::string &weight)
{
    for (const auto &l : wrap(s, kRight - indent, kFont)) {
        y += kSub;
        text(indent, y - 3, l, "#000", weight);
    }
}

void Page::title()
{
    // Sets y outright instead of adding to it, so the title has to be drawn first.
    y = 6;
    for (const auto &l : wrap(story.title, kRight - kLeft, 15)) {
        y += 20;
        text(kLeft, y - 4, l, "#000", "bold", 15);
    }
    y += 8;
}

// The rows of whatever acts from outside: the terminal, a shell, the keyboard.
void Page::sources()
{
    // Looked up with at(), which throws for any other source: a new kind of source needs an entry
    // here.
    const std::map<std::string, std::string> names = {
        {"terminal", "terminal"}, {"shell", "a shell"}, {"keyboard", "keyboard"}};
    for (const auto &src : story.sources) {
        // Stored under the source's bare name, the same string that an arrow carries in its from
        // field.
        row_y[src] = y;
        text(kLeft, y + 15, names.at(src), "#c0392b", "bold");
        std::vector<Label> labels;
        for (const auto &a : story.arrows)
            if (a.from == src)
                labels.push_back({x(a.at), a.label, "#c0392b"});
        y += pack(labels, y) + 6;
    }
}

// Draws at y but leaves y alone; the height returned, 20 or 36, is added by process().
double Page::header(const Process &p)
{
    std::string head = p.lane + " (pid " + std::to_string(p.pid) + ")";
    // A parent of 0 means that no fork is shown. A start within the first 0.2 s is not mentioned,
    // being as good as the start of the run.
    if (p.parent != 0)
        head += ", forked at " + fixed(p.born, 2) + " s";
    else if (p.born > 0.2)
        head += ", started at " + fixed(p.born, 2) + " s";
    d.shapes.push_back("<rect x=\"0\" y=\"" + fixed(y, 1) + "\" width=\"900\" height=\"20\" fill=\"#eaf2f8\"/>");
    text(kLeft, y + 15, head, "#000", "bold");
    // A negative end time means the process was still running; its text is then set against the
    // right edge, without "ends:".
    const double end_x = p.ended >= 0 ? x(p.ended) + 4 : kRight;
    const std::string end = p.ended >= 0 ? "ends: " + p.ending : p.ending;
    const double room = kLeft + text_width(head, kFont) + 10;
    const double w = text_width(end, kFont);
    // Right of the end when the text fits there, but not over the name; otherwise it finishes 8
    // pixels left of the end. For a running process end_x is 888, so its text finishes at 880.
    const double ex = end_x + w <= kRight ? std::max(end_x, room) : end_x - 8 - w;
    double h = 20;
    // Just the text moved to the left can land here, since the other choice is never less than
    // room.
    if (ex < room) {   // no room beside the name: on a line of its own
        h += kSub;
        text(std::max(kPlot, std::min(end_x, kRight - w)), y + 15 + kSub, end, "#000", "bold");
    } else {
        text(ex, y + 15, end, "#000", "bold");
    }
    used.insert(p.ended >= 0 ? "end" : "running");
    return h;
}

void Page::output_row(const Process &p)
{
    text(kLeft, y + 15, "output");
    std::vector<Label> badges;
    for (size_t i = 0; i < p.writes.size(); ++i) {
        const Mark &first = p.writes[i];
        size_t j = i;
        // Measured from the first write of the group, not from the one before, so a group stays
        // under 4 pixels wide. Writes at pixels 200, 203 and 205 give one badge for the first two
        // and another for the third.
        while (j + 1 < p.writes.size() && x(p.writes[j + 1].at) - x(first.at) < 4)
            ++j;
        // Sharing a badge does not merge the ticks: each write keeps its own.
        for (size_t k = i; k <= j; ++k)
            line(x(p.writes[k].at), y + 2, x(p.writes[k].at), y + 20, "stroke=\"#2c3e50\" stroke-width=\"1.5\"");
        std::string n = std::to_string(first.number);
        if (j > i)
            n += "-" + std::to_string(p.writes[j].number);
        // pack() adds 4 pixels, so the number starts 2 pixels right of the tick.
        badges.push_back({x(first.at) - 2, n, "#1a5276"});
        // The loop's own ++i then steps to the first write after the group.
        i = j;
    }
    used.insert("write");
    y += 20 + pack(badges, y + 2) + 4;
}

// A bar on the row at `top`, its label inside when it fits, else below.
void Page::span_bar(const Span &s, double top, const std::string &style, std::vector<Label> &below, bool inside)
{
    // At least 2 pixels, so that a span of almost no time can still be seen.
    const double w = std::max(x(s.to) - x(s.from), 2.0);
    rect(x(s.from), top, w, 16, style);
    used.insert(s.kind);
    if (s.label.empty())
        return;
    // Drops the six characters of "sleep ", so "sleep 1 s" becomes "1 s" for a bar too narrow for
    // the whole label.
    const std::string brief = s.kind == "sleep" && s.label.rfind("sleep ", 0) == 0 ? s.label.substr(6) : "";
    if (inside && text_width(s.label, kFont) + 6 <= w)
        text(x(s.from) + 3, top + 12, s.label);
    else if (inside && !brief.empty() && text_width(brief, kFont) + 6 <= w)
        text(x(s.from) + 3, top + 12, brief);   // "1 s": the row says it is a sleep
    else if (s.kind != "sleep")   // the legend says what a plain sleep is
        below.push_back({x(s.from) - 4, s.label});
}

// The look of each kind of span. The rows fetch it with at(), which throws for a kind missing
// here, and legend() draws its sample from the same entry; a new kind needs a line both here and
// in kLegend.
const std::map<std::string, std::string> kStyle = {
    {"sleep", "fill=\"#aed6f1\""},
    {"sleep-cut", "fill=\"#f5b041\""},
    {"unslept", "fill=\"none\" stroke=\"#e67e22\" stroke-width=\"1.5\" stroke-dasharray=\"4,3\""},
    {"sigsuspend", "fill=\"#d7bde2\""},
    {"read", "fill=\"#a9dfbf\""},
    {"default", "fill=\"#e5e7e9\""},
    {"ignored", "fill=\"#ffffff\" stroke=\"#7f8c8d\" stroke-dasharray=\"3,2\""},
    {"handler", "fill=\"#abebc6\""},
    {"alarm", "fill=\"#f9e79f\""},
    {"alarm-cancelled", "fill=\"none\" stroke=\"#b7950b\" stroke-width=\"1.5\" stroke-dasharray=\"4,3\""},
    {"blocked", "fill=\"#34495e\""},
    {"held", "fill=\"#8e44ad\""},
    {"pending", "fill=\"#e74c3c\""}};

void Page::waits_row(const Process &p)
{
    text(kLeft, y + 15, "waits");
    // The top of the bars, where the arrows of typed keys point.
    row_y[p.lane + "/waits"] = y + 3;
    std::vector<Label> below;
    for (const auto &w : p.waits) {
        Span s = w;
        // Two pixels turned into seconds: at 76 pixels a second about 0.026 s. Bars of 6 pixels or
        // less keep their full width, as the gap would eat too much of them. The change is made on
        // a copy, so the story keeps its true times.
        if ((s.kind == "sleep" || s.kind == "sleep-cut") && x(s.to) - x(s.from) > 6)
            s.to -= 2 / scale;   // a gap between one wait and the next
        // The bars cover y + 3 to y + 19, so a strip at y + 20 stays clear of them.
        if (s.kind == "unslept") {   // under the bars: the next wait may already have begun
            rect(x(s.from), y + 20, x(s.to) - x(s.from), 4, kStyle.at(s.kind));
            used.insert(s.kind);
            continue;
        }
        // A cut sleep is always labelled below its bar, even where the label would fit inside.
        span_bar(s, y + 3, kStyle.at(s.kind), below, s.kind != "sleep-cut");
    }
    y += 24 + pack(below, y + 23) + 4;
}

void Page::sends_row(const Process &p)
{
    text(kLeft, y + 15, "kill()");
    // The middle of the ticks, which run from y + 2 to y + 20; arrows() prefers this as the
    // starting height of a signal sent by the process.
    row_y[p.lane + "/kill"] = y + 11;
    std::vector<Label> below;
    for (const auto &m : p.sends) {
        line(x(m.at), y + 2, x(m.at), y + 20, "stroke=\"#c0392b\" stroke-width=\"2\"");
        below.push_back({x(m.at), m.label, "#c0392b"});
        used.insert("kill");
    }
    // The 4 taken off here is what pack() adds, so the sentence starts exactly at the plot's left
    // edge.
    if (p.sends.empty())
        below.push_back({kPlot - 4, "no kill() call: it sends no signal", "#566573"});
    y += std::max(22.0, pack(below, y + 2) + 6);
}

// From the top down: delivery triangles to y + 9, pending strips from y + 1, disposition bars from
// y + 6 to y + 22, blocked and held strips from y + 23, then labels from y + 28. These offsets
// depend on each other, so move them together.
void Page::signal_row(const Process &p, int sig)
{
    const std::string name = signal_name(sig);
    text(kLeft, y + 18, name, "#000", "bold");
    // arrows() builds the same key from the lane and signal_name(), and drops the arrow if the two
    // differ.
    row_y[p.lane + "/" + name] = y;
    std::vector<Label> below;
    if (const auto d = p.disposition.find(sig); d != p.disposition.end())
        for (const auto &s : d->second)
            span_bar(s, y + 6, kStyle.at(s.kind), below, true);
    // Both maps are walked through pointers, so neither is copied; the kind of the span decides
    // whether its strip goes above or below the bar.
    for (const auto *m : {&p.blocked, &p.pending})
        if (const auto b = m->find(sig); b != m->end())
            for (const auto &s : b->second) {
                rect(x(s.from), s.kind == "pending" ? y + 1 : y + 23, std::max(3.0, x(s.to) - x(s.from)), 5,
                     kStyle.at(s.kind));
                used.insert(s.kind);
                // Pending strips carry no label; the legend explains them.
                if (s.kind != "pending")
                    below.push_back({x(s.from) - 4, s.label, s.kind == "held" ? "#6c3483" : "#34495e"});
            }
    if (const auto m = p.deliveries.find(sig); m != p.deliveries.end())
        for (const auto &dl : m->second) {
            // A triangle pointing down, its tip 3 pixels into the bar, so it marks the disposition
            // in force at the delivery.
            const double cx = x(dl.at);
            d.shapes.push_back("<path d=\"M" + fixed(cx - 5, 1) + "," + fixed(y, 1) + " L" + fixed(cx + 5, 1) + "," +
                               fixed(y, 1) + " L" + fixed(cx, 1) + "," + fixed(y + 9, 1) + " z\" fill=\"#c0392b\"/>");
            below.push_back({cx, "delivered: " + dl.label, "#c0392b"});
            used.insert("delivered");
        }
    y += 30 + pack(below, y + 28) + 4;
}

void Page::alarm_row(const Process &p)
{
    text(kLeft, y + 15, "alarm clock");
    std::vector<Label> below;
    for (const auto &a : p.alarms) {
        Span s = a;
        // An armed alarm shows its countdown in place of a label; a cancelled one keeps its label,
        // put below because inside is false.
        s.label = a.kind == "alarm" ? "" : a.label;
        span_bar(s, y + 3, kStyle.at(a.kind), below, false);
        // One digit for each second begun: an alarm of 3 seconds armed at 2 and ending at 5 shows
        // 3, 2 and 1 at times 2, 3 and 4. One that ends early stops counting there.
        for (int k = 0; a.kind == "alarm" && a.from + k < a.to; ++k) {
            const std::string left = std::to_string(static_cast<int>(a.seconds) - k);
            // A digit is left out if it would run past the bar's end, or if a second is narrower
            // than twice the digit's width, where the row would be too crowded to read.
            if (x(a.from + k) + 2 + text_width(left, kFont) <= x(a.to) && scale >= 2 * text_width(left, kFont))
                text(x(a.from + k) + 2, y + 15, left, "#7d6608");
        }
    }
    for (const auto &m : p.alarm_marks) {
        const double cx = x(m.at);
        // A disc for a ring, a cross for a ring that never came, and a plain tick for the other
        // marks.
        if (m.kind == "ring")
            d.shapes.push_back("<circle cx=\"" + fixed(cx, 1) + "\" cy=\"" + fixed(y + 11, 1) + "\" r=\"6\" fill=\"#c0392b\"/>");
        else if (m.kind == "no-ring")
            d.shapes.push_back("<path d=\"M" + fixed(cx - 6, 1) + "," + fixed(y + 5, 1) + " l12,12 m0,-12 l-12,12\" "
                               "stroke=\"#7f8c8d\" stroke-width=\"2.5\"/>");
        else
            line(cx, y, cx, y + 22, "stroke=\"#000\" stroke-width=\"2\"");
        below.push_back({cx, m.label, m.kind == "ring" ? "#c0392b" : "#000"});
        used.insert(m.kind);
    }
    y += 22 + pack(below, y + 20) + 4;
}

void Page::process(const Process &p)
{
    // Kept because the rows move y: the line at the process's end is drawn last, when its lower
    // end is known, and runs from below the header through all of its rows.
    const double top = y;
    y += header(p) + 4;
    row_y[p.lane] = top;
    output_row(p);
    waits_row(p);
    // The flag is separate from the list of sends: with the flag set and the list empty, the row
    // says that no kill() call was made.
    if (p.sends_row)
        sends_row(p);
    for (int sig : p.signals)
        signal_row(p, sig);
    if (!p.alarms.empty() || !p.alarm_marks.empty())
        alarm_row(p);
    if (p.ended >= 0)
        line(x(p.ended), top + 20, x(p.ended), y, "stroke=\"#000\" stroke-width=\"2.5\"");
    y += 8;
}

// Each signal sent: an arrow from its sender's row down (or up) to the
// receiver's row of that signal; keys typed: to the row of its waits.
void Page::arrows()
{
    for (const auto &a : story.arrows) {
        const Process *to = nullptr;
        for (const auto &p : story.processes)
            if (p.pid == a.to)
                to = &p;
        const auto from = row_y.find(a.from);
        const auto kill = row_y.find(a.from + "/kill");
        // An arrow is dropped when its receiver is not in the story or when its sender has no row.
        if (!to || (from == row_y.end() && kill == row_y.end()))
            continue;
        // From the sender's kill() row if it has one, otherwise from just under the top of its
        // header or source row.
        const double y0 = kill != row_y.end() ? kill->second : from->second + 4;
        // Signal 0 stands for typed keys, which go to the row of waits, where a read() would take
        // them.
        const auto target = row_y.find(to->lane + "/" + (a.sig == 0 ? std::string("waits") : signal_name(a.sig)));
        if (target == row_y.end())
            continue;
        const bool down = target->second > y0;
        // Going down, the head stops 1 pixel above the target; going up, it stops 30 pixels below
        // the target's stored height, which on a signal's row is just under the bars and strips.
        const double y1 = down ? target->second - 1 : target->second + 30;
        const bool typed = a.sig == 0;
        line(x(a.at), y0, x(a.at), y1,
             std::string("stroke=\"") + (typed ? "#1e8449" : "#c0392b") + "\" stroke-width=\"1.5\" marker-end=\"url(#" +
                 (typed ? "typed" : "arrow") + ")\"");
        used.insert(typed ? "typed" : "arrow");
    }
}

void Page::axis(double top)
{
    // A scale of 40 or more means a story of 19 seconds at most; a longer one is marked at
    // two-second steps to keep the numbers apart.
    const double step = scale >= 40 ? 1 : 2;
    y += 6;
    line(kPlot, y, kRight, y, "stroke=\"#000\"");
    // The small allowance keeps the last mark when the end falls short of a whole second by a
    // rounding error.
    for (double t = 0; t <= story.end + 1e-9; t += step) {
        // Put at the front of the list, since the rows are already in it and a later shape covers
        // an earlier one: appended, the grid would run over the bars.
        d.shapes.insert(d.shapes.begin(), "<line x1=\"" + fixed(x(t), 1) + "\" y1=\"" + fixed(top, 1) + "\" x2=\"" +
                                              fixed(x(t), 1) + "\" y2=\"" + fixed(y, 1) + "\" stroke=\"#e5e8e8\"/>");
        line(x(t), y - 4, x(t), y + 4, "stroke=\"#000\"");
        const std::string label = fixed(t, 0);
        // Centred under its mark, except near the right edge, where it is pulled back to end at
        // kRight.
        text(std::min(x(t) - text_width(label, kFont) / 2, kRight - text_width(label, kFont)), y + 17, label);
    }
    text(kLeft, y + 17, "seconds");
    y += 30;
}

// The texts printed, whole, by their numbers: a write's lines one below the
// other; one with no newline at its end is marked.
void Page::printed()
{
    y += 6;
    paragraph("What the programs printed, by the numbers on the output rows (seconds from the start):", kLeft, "bold");
    for (const auto &p : story.printed) {
        // Numbers and times below 10 are padded with a space, so the columns line up in the
        // monospace font.
        const std::string prefix = (p.number < 10 ? " " : "") + std::to_string(p.number) + "  " +
                                   (p.at < 10 ? " " : "") + fixed(p.at, 2) +
                                   " s  " + p.lane + (p.error ? " [stderr]" : "") + ": ";
        std::vector<std::string> pieces;
        std::istringstream in(p.text);
        // Blank lines are skipped: "a", an empty line and "b" take two lines here, not three.
        for (std::string piece; std::getline(in, piece);)
            if (!piece.empty())
                pieces.push_back(piece);
        if (pieces.empty())
            pieces.push_back("(a line break only)");
        // Added to the last piece, after the split, because getline() gives the same pieces with
        // or without a final newline.
        if (!p.text.empty() && p.text.back() != '\n')
            pieces.back() += "   (no newline: the cursor stays here)";
        // Further lines of the same write start under its first one, to the right of the prefix.
        const double indent = kLeft + text_width(prefix, kFont);
        for (size_t i = 0; i < pieces.size(); ++i) {
            y += kSub;
            if (i == 0)
                text(kLeft, y - 3, prefix, "#1a5276");
            text(indent, y - 3, pieces[i], p.error ? "#c0392b" : "#000");
        }
    }
    y += 8;
}

// What each kind of mark means, in the order a reader meets them.
const std::vector<std::pair<std::string, std::string>> kLegend = {
    {"write", "output: a write; the number leads to the text printed, listed above"},
    {"sleep", "waits: a sleep that ran its full time"},
    {"sleep-cut", "waits: a sleep cut short by a signal, or by the end of the process"},
    {"unslept", "waits, dashed strip below: the time a cut sleep did not sleep; the kernel reports it, sleep() drops it"},
    {"sigsuspend", "waits: sigsuspend, waiting for a signal that its mask lets through"},
    {"read", "waits: read() of standard input, waiting for a line typed on the terminal"},
    {"kill", "kill(): the call and its result (0, or -1 with ESRCH or EPERM: nothing was sent)"},
    {"default", "signal row: the default action is in force (for these signals it ends the process)"},
    {"ignored", "signal row: the signal is ignored (SIG_IGN)"},
    {"handler", "signal row: a handler is installed; the bar names the function"},
    {"pending", "signal row, thin red strip on top: sent and pending, not yet delivered"},
    {"delivered", "signal row: delivered; the kernel acts on the disposition in force at that moment"},
    {"blocked", "signal row, dark strip below: blocked (the kernel would keep it pending)"},
    {"held", "signal row, purple strip below: held by the kernel while a handler runs"},
    {"alarm", "alarm clock: armed; the digits count the seconds left"},
    {"alarm-call", "alarm clock: an alarm() call, with its argument and what it returned"},
    {"alarm-cancelled", "alarm clock: an alarm replaced by a later alarm() call: it never rings"},
    {"no-ring", "alarm clock: when the replaced alarm would have rung"},
    {"ring", "alarm clock: the alarm runs out and the kernel sends SIGALRM"},
    {"arrow", "a signal sent: Ctrl-C on the terminal, kill from a shell, or a kill() call"},
    {"typed", "keys typed on the process's terminal"},
    {"end", "the end of a process: its exit status, or the signal that killed it"},
    {"running", "the process was still running when the recording stopped"}};

void Page::legend()
{
    paragraph("How to read it:", kLeft, "bold");
    for (const auto &[kind, say] : kLegend) {
        // Explains just the marks this page has drawn, as the rows noted them in used; the order
        // is that of kLegend, not of the drawing.
        if (!used.count(kind))
            continue;
        const double top = y + 2;
        // Kinds drawn as thin strips get a thin sample, the other styled kinds a thicker one;
        // marks without a style are redrawn by hand in the branches below, so a change to a mark's
        // look in its row must be repeated here.
        if (const auto st = kStyle.find(kind); st != kStyle.end())
            rect(kLeft, top + 3, 30, kind == "blocked" || kind == "held" || kind == "pending" || kind == "unslept" ? 5 : 11, st->second);
        else if (kind == "delivered")
            d.shapes.push_back("<path d=\"M20," + fixed(top + 2, 1) + " l10,0 l-5,9 z\" fill=\"#c0392b\"/>");
        else if (kind == "ring")
            d.shapes.push_back("<circle cx=\"25\" cy=\"" + fixed(top + 8, 1) + "\" r=\"5\" fill=\"#c0392b\"/>");
        else if (kind == "no-ring")
            d.shapes.push_back("<path d=\"M20," + fixed(top + 3, 1) + " l10,10 m0,-10 l-10,10\" stroke=\"#7f8c8d\" stroke-width=\"2.5\"/>");
        else if (kind == "arrow" || kind == "typed")
            line(kLeft, top + 8, kLeft + 28, top + 8, std::string("stroke=\"") + (kind == "typed" ? "#1e8449" : "#c0392b") +
                                                        "\" stroke-width=\"1.5\" marker-end=\"url(#" + kind + ")\"");
        else
            line(kLeft + 15, top, kLeft + 15, top + 14, std::string("stroke=\"") + (kind == "kill" ? "#c0392b" : "#000") +
                                                         "\" stroke-width=\"2.5\"");
        // Moves y past the explanation, however many lines it takes; the sample was placed from
        // top, taken before that.
        paragraph(say, kLeft + 40);
    }
    for (const auto &p : story.processes)
        for (const auto &b : p.brief)
            paragraph("Not drawn: in " + p.lane + ", " + b + ".", kLeft);
    paragraph("Times come from a run under strace, which makes each system call a little slower.", kLeft);
    y += 10;
}

}  // namespace

// A monospace character is taken as 0.6 of the font size wide, so ten at size 15 make 90 pixels.
// The count is of bytes, so a two-byte UTF-8 letter counts twice and its text is taken as wider
// than it is.
double text_width(const std::string &text, double size) { return 0.6 * size * static_cast<double>(text.size()); }

Drawing lay_out(const Story &story)
{
    Page page{story, {}, 0, 1, {}, {}};
    // A story of 10 seconds gets 76 pixels a second. This relies on story.end being above zero.
    page.scale = (kRight - kPlot) / story.end;
    page.title();
    // Taken below the title, so that the grid lines start there and cross the source rows too.
    const double top = page.y;
    page.sources();
    for (const auto &p : story.processes)
        page.process(p);
    // After the loop over the processes, because a signal may go to a process drawn below its
    // sender, whose rows are not known until then.
    page.arrows();
    page.axis(top);
    page.printed();
    page.legend();
    // Rounded up, as render_svg prints the height without decimals and rounding down could cut the
    // last line.
    page.d.height = std::ceil(page.y);
    return page.d;
}

// The shapes are markup already and go out as they are; the title and the texts are plain and pass
// through xml() here.
std::string render_svg(const Drawing &d, const std::string &title)
{
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(d.width, 0) + "\" height=\"" +
                      fixed(d.height, 0) + "\" viewBox=\"0 0 " + fixed(d.width, 0) + " " + fixed(d.height, 0) +
                      "\" font-family=\"DejaVu Sans Mono, monospace\">\n<title>" + xml(title) + "</title>\n";
    svg += "<defs>";
    // The two ids are the ones that arrows() and legend() name in marker-end; renaming one here
    // alone would lose the arrowheads.
    for (const auto &[id, color] : {std::pair<std::string, std::string>{"arrow", "#c0392b"}, {"typed", "#1e8449"}})
        svg += "<marker id=\"" + id + "\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
               "orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"" + color + "\"/></marker>";
    svg += "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (const auto &s : d.shapes)
        svg += s + "\n";
    // The white stroke is painted before the fill, which leaves a halo that keeps a text readable
    // across lines and bars. Preserved spaces keep the padding of the printed list.
    for (const auto &t : d.texts)
        svg += "<text x=\"" + fixed(t.x, 1) + "\" y=\"" + fixed(t.y, 1) + "\" font-size=\"" + fixed(t.size, 0) +
               "\" fill=\"" + t.fill + "\"" + (t.weight == "normal" ? "" : " font-weight=\"" + t.weight + "\"") +
               " stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\" xml:space=\"preserve\">" + xml(t.text) + "</text>\n";
    return svg + "</svg>\n";
}

}  // namespace timeline
