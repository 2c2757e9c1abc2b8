// Text put into XML and HTML: whatever a student's program printed or a
// student's folder is named, it comes out as characters, never as markup.
#pragma once

#include <string>

namespace check {

// `text` as the content or attribute value of an XML or HTML element:
// & < > " ' as references, bytes that are not UTF-8 and characters XML 1.0
// does not allow (controls but tab and newline) as U+FFFD.
std::string escaped(const std::string &text);

// A path relative to the page, each byte outside [A-Za-z0-9._~/-] as %XX:
// a name with '#', '?', '%', '"' or blanks links to itself.
std::string url_path(const std::string &path);

// `text` as a terminal may show it: controls (an escape sequence in a
// folder's name) as \xNN, blanks kept.
std::string printable(const std::string &text);

}  // namespace check
