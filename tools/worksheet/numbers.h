// The numbers of the worksheet and the teacher's notes come from the traced
// runs: each one is a link to the transcript it was read from, whose title
// says which line holds it,
//   [2,50 s](timelines/NAME.pt.txt "Ctrl-C digitado #2")  the time of the 2nd line with the words
//   [8 s](timelines/NAME.pt.txt 'escreve "O sinal 14')    the same, in whole seconds
//   [7](timelines/NAME.pt.txt "value alarm() retorna {}") the number in the line at {}
//   [130](timelines/NAME.pt.txt "status LANE")            what the shell shows for LANE's end
//   [1](timelines/NAME.pt.txt 'count escreve "O sinal')   how many lines have the words
//   [10](timelines/NAME.pt.txt "lines escreve")           how many lines those texts show
// The tests read each number again; the pictures target, which redraws
// the runs, writes each number anew from them.
#pragma once

#include <string>
#include <vector>

namespace worksheet {

struct Link {
    std::string text, target, title;
    size_t at = 0, size = 0;   // where the link's text is in the document
    size_t line = 0;
};

// Markdown links [text](target) and [text](target "title"), titles in
// double or single quotes (a title may hold a parenthesis).
std::vector<Link> links(const std::string &md);
// Where the link whose "](" is at `at` ends: its ')'.
size_t link_end(const std::string &md, size_t at);

// One line of a transcript: its time in hundredths of a second, the rest.
struct Event {
    long centis;
    std::string rest;
};
std::vector<Event> transcript(const std::string &path);

// The number a reader sees in a link's text: "2,50 s" gives "2,50".
std::string shown_number(const std::string &text);
// The number the title reads from the transcript, written as `shown` is
// (two decimals or whole seconds), or why there is none.
std::string read_number(const std::vector<Event> &events, const std::string &title, const std::string &shown);

// Whether a link reads a transcript: a target timelines/NAME[.pt].txt.
bool reads_transcript(const Link &l);
// The document with every transcript link's number read anew from the
// transcripts, which are looked for in `dir`; `rewritten` counts changes.
std::string rewrite(const std::string &md, const std::string &dir, size_t &rewritten);

}  // namespace worksheet
