// sinais-check's words: every text a report shows, in English and in
// Brazilian Portuguese side by side (words.cpp), keyed by the model's enums.
// The model holds no words; the writers put the two together.
#pragma once

#include "report.h"

#include <string>
#include <vector>

namespace check {

enum class Lang { en, pt };

// pt where LC_ALL, LC_MESSAGES or LANG (the first one set) starts with pt.
Lang lang_from_environment();
const char *name(Lang lang);   // "en", "pt"

class Words {
public:
    explicit Words(Lang lang) : lang_(lang) {}
    Lang lang() const { return lang_; }

    std::string title(Check c) const;
    std::string hint(Hint h) const;      // "" for Hint::none
    std::string note(Note n) const;      // "" for Note::none
    std::string limit(Limit l) const;
    // A fact as a report shows it: texts with blanks as "·" and newlines as
    // "↵", times in seconds, ends, signals sent, calls. "" for none.
    std::string fact(const Fact &f) const;
    std::string ending(const Ending &e) const;   // "exit status 1", "killed by SIGINT"

    // Fixed words of the reports.
    enum class Say { expected, actual, hint, note, passed, failed, summary, compiled, no_files, checking };
    std::string say(Say s) const;

private:
    std::string send(const Send &s) const;
    std::string unsafe_calls(const UnsafeCalls &u) const;
    std::string unsafe_call(const UnsafeCall &c, const std::vector<std::string> &functions) const;
    Lang lang_;
};

// Bytes with blanks and newlines made visible: "a b\n" as "a·b↵".
std::string visible(const std::string &bytes);

}  // namespace check
