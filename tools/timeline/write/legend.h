// The marks a picture of a run is drawn with, one row each: its colour, its
// pattern and what it means, in English and Portuguese side by side. The
// SVG and the page both draw their legends from this one table, so a mark
// and its explanation cannot drift apart. Also the few fixed words of the
// picture itself (row names, headings).
#pragma once

#include "../words.h"

#include <string>
#include <vector>

namespace timeline {

enum class Mark {
    write,
    wait_returned, wait_interrupted, wait_restarted, wait_death, wait_open,
    send, arrow, keys,
    disp_default, disp_ignored, disp_handler, inherited,
    handler_running, pending, pending_blocked, blocked,
    deliver, discard,
    alarm, alarm_ring, alarm_gone,
    fork, exec, reap, zombie, end, running,
    inset,
    handler_mask,   // from here on: the marks before keep their ids in pictures drawn before
    stopped, merged, report, kernel_send,
};

// Never colour alone: what has to be told apart at a glance (blocked,
// pending, pending while blocked, inherited) differs in its pattern too.
enum class Pattern { solid, hatch, cross, dots, outline };

// How a mark is drawn: a filled box, a short vertical stroke, an arrow, a
// triangle pointing down, a circle, an X, or a letter in a box.
enum class Shape { box, strip, tick, arrow, triangle, circle, cross, badge };

struct LegendRow {
    Mark mark;
    Shape shape;
    const char *colour;
    Pattern pattern;
    const char *en;
    const char *pt;
};

const std::vector<LegendRow> &legend_rows();
const LegendRow &legend_row(Mark m);
// What a row means, %1 in its words (a signal of the picture's own, as the
// example) filled in with `example`.
std::string meaning(const LegendRow &row, Lang lang, const std::string &example = "SIGUSR1");

// The picture's own words.
enum class Term {
    output, waits, sends, alarm_clock, seconds, terminal, tool,
    printed, legend, inset, empty_line, no_newline, to_stderr,
    forked, started, still_running, itself, cut_at_end, timing,
    delivered, delivered_handler, discarded, reaps, blocked_by, unblocked_by, blocked_handler, replaced, zombie, mask, missed,
    cut_write,
    clocks, stopped, merged, value, handler_returns, pending_blocked, reported, sent_kernel, repeated, every,
};
std::string term(Term t, Lang lang);

}  // namespace timeline
