// Repeated blocks found greedily from the left, the one that covers most
// at each place: linear in the number of things, times the block's size.
#include "repeats.h"


namespace timeline {

namespace {

constexpr size_t kLongest = 12;   // things in one repeated block
constexpr size_t kFewest = 3;     // repetitions worth folding

bool same(const std::vector<uint64_t> &s, size_t a, size_t b, size_t k)
{
    for (size_t j = 0; j < k; ++j)
        if (s[a + j] != s[b + j])
            return false;
    return true;
}

// How many times the block of k at i comes in a row, each within gap.
size_t times_in_a_row(const std::vector<double> &t, const std::vector<uint64_t> &s, size_t i, size_t k, double gap)
{
    size_t count = 1;
    while (i + (count + 1) * k <= t.size() && t[i + count * k] - t[i + (count - 1) * k] < gap &&
           same(s, i, i + count * k, k))
        ++count;
    return count;
}

}  // namespace

std::vector<Run> repeats(const std::vector<double> &times, const std::vector<uint64_t> &says, double gap)
{
    std::vector<Run> runs;
    for (size_t i = 0; i < says.size();) {
        size_t period = 0, count = 0;
        for (size_t k = 1; k <= kLongest && i + 2 * k <= says.size(); ++k) {
            const size_t c = times_in_a_row(times, says, i, k, gap);
            if (c >= kFewest && c * k > period * count)
                period = k, count = c;
        }
        if (count == 0) {
            ++i;
            continue;
        }
        runs.push_back({i, period, count, times[i], times[i + period * count - 1]});
        i += period * count;
    }
    return runs;
}

}  // namespace timeline
