// Runs of the same thing repeated close together (a loop of kills, a
// handler run ten thousand times): told once, with how many times and over
// what span, by the picture, the transcript and the page alike. The model
// keeps every event; only the words fold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace timeline {

// `period` things from `first` on, repeated `count` times in a row.
struct Run {
    size_t first, period, count;
    double from, to;   // the first one's time, the last one's
};

// Each thing is its time and what it says (the same number: the same
// words), in time order. A run is a block
// of at most 12 things that comes again at least twice more, each time
// within `gap` seconds of the one before: what a reader could not tell
// apart at the times shown. Runs do not overlap.
std::vector<Run> repeats(const std::vector<double> &times, const std::vector<uint64_t> &says, double gap);

}  // namespace timeline
