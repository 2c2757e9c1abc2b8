// std::stable_sort without its temporary buffer: libstdc++ 12 gets that
// buffer from std::get_temporary_buffer, deprecated since C++17, and clang
// 19 warns about every stable_sort it compiles. Sorts the positions instead,
// the first of two equal elements first.
#pragma once

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace timeline {

template <class T, class Less>
void stable_sort(std::vector<T> &v, Less less)
{
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return less(v[a], v[b]) || (!less(v[b], v[a]) && a < b);
    });
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (size_t i : order)
        sorted.push_back(std::move(v[i]));
    v = std::move(sorted);
}

}  // namespace timeline
