// A report as a student reads it on a terminal.
#include "writers.h"

#include <algorithm>

namespace check {

namespace {

// Each line of `text` after the first indented by `indent` blanks.
std::string indented(const std::string &text, size_t indent)
{
    std::string out;
    // Blanks follow a newline only when more text comes after it, so a closing newline leaves no
    // trailing blanks.
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += std::string(indent, ' ');
    }
    // An unfinished last line gets its newline here, so that the next label starts a line of its
    // own.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

// The test on the width keeps the unsigned subtraction from wrapping when the word is the longer
// one.
std::string label(const std::string &word, size_t width)
{
    return "      " + word + ":" + std::string(width > word.size() ? width - word.size() : 0, ' ') + " ";
}

std::string one_result(const Result &r, const Words &w)
{
    const std::string mark = r.passed ? w.say(Words::Say::passed) : w.say(Words::Say::failed);
    // The mark fills seven columns: "ok" gets five blanks, "FAILED" one, and a mark of seven or
    // more still gets one.
    std::string out = "  " + mark + std::string(mark.size() < 7 ? 7 - mark.size() : 1, ' ') + id(r.check) + ": " +
                      w.title(r.check) + "\n";
    const std::string words[] = {w.say(Words::Say::expected), w.say(Words::Say::actual), w.say(Words::Say::hint),
                                 w.say(Words::Say::note)};
    const size_t width = std::max({words[0].size(), words[1].size(), words[2].size(), words[3].size()});
    // A passed check shows only its note, if it has one; an empty text drops its whole line below.
    const std::string texts[] = {r.passed ? "" : w.fact(r.expected), r.passed ? "" : w.fact(r.actual),
                                 r.passed ? "" : w.hint(r.hint), w.note(r.note)};
    // The indent equals the label's length: six blanks, the padded word, a colon and a blank. With
    // "expected" the width is 8, so further lines start after 16 blanks.
    for (size_t i = 0; i < 4; ++i)
        if (!texts[i].empty())
            out += label(words[i], width) + indented(texts[i], 6 + width + 2 + 1 - 1);
    return out;
}

// Only the first occurrence is replaced, and a text without it comes back unchanged.
std::string replace(std::string text, const std::string &what, const std::string &with)
{
    if (const size_t at = text.find(what); at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

std::string write_text(const Submission &s, const Words &w)
{
    std::string files;
    for (const std::string &f : s.files)
        files += (files.empty() ? "" : " ") + f;
    std::string out = "sinais-check: " + std::string(name(s.program)) + " (" + files + ")\n";
    if (const std::string command = build_command(s); !command.empty())
        out += "  " + w.say(Words::Say::compiled) + ": " + command + "\n";
    size_t passed = 0;
    for (const Result &r : s.results) {
        out += one_result(r, w);
        passed += r.passed ? 1 : 0;
    }
    const std::string summary = replace(replace(w.say(Words::Say::summary), "%1", std::to_string(passed)), "%2",
                                        std::to_string(s.results.size()));
    return out + summary + "\n";
}

}  // namespace check
