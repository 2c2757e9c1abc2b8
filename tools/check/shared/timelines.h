// The timelines the alarm programs keep, as the tests expect them of ours
// and sinais-check of a student's: each line and when it is due, in seconds
// after the start. Written down once, beside the texts.
#pragma once

#include "texts.h"

#include <string>
#include <vector>

namespace texts {

struct Due {
    std::string text;
    double at;
};

inline void add(std::vector<Due> &t, const std::vector<std::string> &lines, double at)
{
    for (const std::string &line : lines)
        t.push_back({line, at});
}

namespace simples {
// The header with `value` as alarm()'s, then the passes at 1, 2, 3, 4 s; the
// report at 5 s cuts the fifth wait short, so its pass comes at once, and
// the passes go on from there, up to `until` seconds.
inline std::vector<Due> normal_run(int value, double until = 7)
{
    std::vector<Due> t;
    add(t, {kFirst, alarme::returned(value), alarme::kLoop}, 0);
    for (int s = 1; s <= until; ++s) {
        if (s == 5)
            add(t, {alarme::kReport}, 5);
        add(t, {alarme::kPass1, alarme::kPass2}, s);
    }
    return t;
}
}  // namespace simples

namespace rearmado {
// The whole normal road up to `until` seconds: re-armed at 3 s with 7 left,
// passes at 4 to 7 s, the report at 8 s and its pass at once, then one pass
// a second; nothing at 10 s, where the replaced alarm would have come.
inline std::vector<Due> normal_run(double until, int first = 0)
{
    std::vector<Due> t;
    add(t, {kFirst, alarme::returned(first), kSleep}, 0);
    if (until < 3)
        return t;
    add(t, {kRearm, returned_again(7), alarme::kLoop}, 3);
    for (int s = 4; s <= until; ++s) {
        if (s == 8)
            add(t, {alarme::kReport, kBack}, 8);
        add(t, {alarme::kPass1, alarme::kPass2}, s);
    }
    return t;
}
}  // namespace rearmado

}  // namespace texts
