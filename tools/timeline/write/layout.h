// layout: the model of a run, with the words of one language, into a
// drawing: boxes, strokes, glyphs and texts at their places on a page 900
// pixels wide. It decides every place from the model's times, rounded to
// 10 ms so that a rerun that did the same gives the same picture; the SVG
// writer only prints what it gives.
//
// Each process is a lane of rows (its header, output, waits, sends, one row
// a signal, its alarm clock) on one time axis; every label stands beside
// its own mark, on a line of its own below when another is in the way, and
// never where a line runs. Events too close together to tell apart are
// listed, in order, in a magnified inset under the axis.
#pragma once

#include "../model.h"
#include "../words.h"
#include "legend.h"

#include <string>
#include <vector>

namespace timeline {

struct Drawing {
    struct Box {
        double x, y, w, h;
        Mark mark;
    };
    struct Stroke {   // an arrow when mark is Mark::arrow or Mark::keys
        double x1, y1, x2, y2;
        Mark mark;
        double width = 0;   // 0: the mark's own
    };
    struct Band {     // the shaded header of a lane
        double y, h;
    };
    struct Glyph {    // the legend row's shape, centred on x, its top at y
        double x, y;
        Mark mark;
        std::string letter;   // a badge's letter
    };
    enum class Tone { plain, heading, muted, signal, number, error, alarm, keys };
    struct Text {
        double x, y;   // start of its baseline
        std::string text;
        Tone tone = Tone::plain;
        bool bold = false;
        double size = 12;
    };

    double width = 900, height = 0;
    std::string title;
    // Time t (seconds) is at x = left + t * scale.
    double left = 0, scale = 1, seconds = 0;
    double top = 0, bottom = 0;   // from the first row to the axis: where a cursor runs
    std::vector<Band> bands;
    std::vector<Box> boxes;
    std::vector<Stroke> strokes;
    std::vector<Glyph> glyphs;
    std::vector<Text> texts;
    std::vector<Mark> legend;   // the marks used, in the legend's order
};

Drawing lay_out(const Model &m, const Words &w);
// The drawing as an SVG document (write/svg.cpp).
std::string render_svg(const Drawing &d);

// Seconds rounded to 10 ms, as every picture and transcript shows them.
double round10(double t);
// The width of a text in a monospace font of `size` pixels.
double text_width(const std::string &text, double size);

}  // namespace timeline
