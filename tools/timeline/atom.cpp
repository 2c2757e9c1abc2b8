// The atoms' texts: a deque keeps each where it was put, so that the map's
// keys, which look at them, stay valid as it grows.
#include "atom.h"

#include <deque>
#include <ostream>
#include <unordered_map>

namespace timeline {

namespace {

struct Pool {
    std::deque<std::string> texts{std::string()};
    std::unordered_map<std::string_view, uint32_t> ids{{texts.front(), 0}};
};

Pool &pool()
{
    static Pool p;
    return p;
}

}  // namespace

Atom::Atom(std::string_view text)
{
    if (text.empty())
        return;
    Pool &p = pool();
    const auto known = p.ids.find(text);
    if (known != p.ids.end()) {
        id_ = known->second;
        return;
    }
    id_ = static_cast<uint32_t>(p.texts.size());
    p.texts.emplace_back(text);
    p.ids.emplace(p.texts.back(), id_);
}

const std::string &Atom::str() const { return pool().texts[id_]; }

std::ostream &operator<<(std::ostream &os, Atom a) { return os << a.str(); }

}  // namespace timeline
