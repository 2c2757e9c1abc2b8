// The plain timed transcript: every text written and every event of the
// kernel's, one line each, on the scenario's clock.
#include "timeline.h"

#include <cstdio>

namespace timeline {

std::string fixed(double v, int digits)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

std::string write_transcript(const Story &story)
{
    std::string out = "# " + story.title + "\n";
    out += "# seconds from the start; a traced run: each system call is a little slower than untraced\n";
    for (const auto &n : story.notes)
        out += fixed(n.at, 3) + " " + n.who + ": " + n.text + "\n";
    return out;
}

}  // namespace timeline
