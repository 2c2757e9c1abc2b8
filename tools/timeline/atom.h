// Atom: a short text the model holds many times over (a call's name, an
// errno's, a handler's, a si_code), kept once and named by a number. Two
// atoms of the same text are equal; an atom is four bytes, a text is
// thirty-two and more. The texts live as long as the program, one copy
// each, and are not for more than one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace timeline {

class Atom {
public:
    Atom() = default;   // the empty text
    Atom(std::string_view text);   // NOLINT: a text is an atom wherever one is asked for
    Atom(const std::string &text) : Atom(std::string_view(text)) {}   // NOLINT
    Atom(const char *text) : Atom(std::string_view(text)) {}   // NOLINT

    const std::string &str() const;
    operator const std::string &() const { return str(); }   // NOLINT: read as the text it is
    bool empty() const { return id_ == 0; }
    // Its number: 0 for the empty text, then in the order the texts came.
    uint32_t id() const { return id_; }

    friend bool operator==(Atom a, Atom b) { return a.id_ == b.id_; }
    friend bool operator!=(Atom a, Atom b) { return a.id_ != b.id_; }
    friend bool operator==(Atom a, const char *s) { return a.str() == s; }
    friend bool operator!=(Atom a, const char *s) { return a.str() != s; }
    friend bool operator==(Atom a, const std::string &s) { return a.str() == s; }
    friend bool operator!=(Atom a, const std::string &s) { return a.str() != s; }

private:
    uint32_t id_ = 0;
};

std::ostream &operator<<(std::ostream &os, Atom a);

}  // namespace timeline
