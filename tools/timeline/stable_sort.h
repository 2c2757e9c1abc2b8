// std::stable_sort without its temporary buffer: libstdc++ 12 gets that
// buffer from std::get_temporary_buffer, deprecated since C++17, and clang
// 19 warns about every stable_sort it compiles. Sorts the positions instead,
// the first of two equal elements first, and moves each element once into
// its place, so that a vector of millions is never held twice. One already
// in order (the model's lists mostly are) is left as it is.
#pragma once

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace timeline {

template <class T, class Less>
void stable_sort(std::vector<T> &v, Less less)
{
    if (std::is_sorted(v.begin(), v.end(), less))
        return;
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return less(v[a], v[b]) || (!less(v[b], v[a]) && a < b);
    });
    // Place i takes the element at order[i]: each cycle of the permutation
    // moved round once, a place marked done by order[i] == i.
    for (size_t i = 0; i < v.size(); ++i) {
        if (order[i] == i)
            continue;
        T held = std::move(v[i]);
        size_t at = i;
        for (size_t from = order[at]; from != i; from = order[at]) {
            v[at] = std::move(v[from]);
            order[at] = at;
            at = from;
        }
        v[at] = std::move(held);
        order[at] = at;
    }
}

}  // namespace timeline
