/*
 * Turns Markdown and roff sources into blocks of example lines, each with its place and kind. Both
 * readers load the whole file, split it and walk it with one index, which an inner loop moves on
 * to a block's closing line, so that lines inside a block are never taken for the start of
 * another. A mark that is missing or unknown does not stop the reading: it is added to the
 * caller's errors and the block is kept. A file that cannot be opened throws instead.
 */
#include "docs.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace docs {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file makes this insertion set failbit on s, but str() still gives the empty string.
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, while blank lines within stay: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

// "console", "console second-terminal", "console any-order",
// "console check", "sh", "c".
bool parse_info(const std::string &info, Block &b)
{
    std::istringstream words(info);
    std::string lang, attr;
    words >> lang;
    if (lang == "console")
        b.kind = Kind::Session;
    else if (lang == "sh")
        b.kind = Kind::Commands;
    else if (lang == "c")
        b.kind = Kind::Code;
    else
        return false;
    // Attributes add up: "console check any-order" gives Kind::Check with any_order set. What was
    // set before an unknown word stays in b even though the result is false.
    while (words >> attr) {
        if (attr == "second-terminal" && lang == "console")
            b.kind = Kind::SecondTerminal;
        else if (attr == "check" && lang == "console")
            b.kind = Kind::Check;
        else if (attr == "any-order" && lang == "console")
            b.any_order = true;
        else
            return false;
    }
    return true;
}

// Leading blanks common to a fenced block inside a list item.
std::string strip_indent(const std::string &line, size_t indent)
{
    // Takes off at most indent blanks, so that an example's own indentation survives: with indent
    // 2, four leading blanks become two.
    size_t n = 0;
    while (n < indent && n < line.size() && line[n] == ' ')
        ++n;
    return line.substr(n);
}

}  // namespace

std::vector<Block> markdown_blocks(const std::string &path, std::vector<std::string> &errors)
{
    const auto lines = split_lines(slurp(path));
    std::vector<Block> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t indent = lines[i].find_first_not_of(' ');
        if (indent != std::string::npos && indent >= 4 &&
            (lines[i].compare(indent, 2, "$ ") == 0 || lines[i].compare(indent, 10, "build/bin/") == 0))
            errors.push_back(path + ":" + std::to_string(i + 1) + ": an indented example, with no mark: " + lines[i]);
        // The npos test has to come first: compare throws out_of_range when it starts past the end
        // of a blank line.
        if (indent == std::string::npos || lines[i].compare(indent, 3, "```") != 0)
            continue;
        Block b;
        b.where = path + ":" + std::to_string(i + 1);
        if (!parse_info(lines[i].substr(indent + 3), b))
            errors.push_back(b.where + ": a block of examples with no known mark: " + lines[i]);
        // Leaves i on the closing fence, which the outer loop's ++i then steps over. With no
        // closing fence the block runs to the end of the file.
        for (++i; i < lines.size() && strip_indent(lines[i], indent) != "```"; ++i)
            b.lines.push_back(strip_indent(lines[i], indent));
        blocks.push_back(b);
    }
    return blocks;
}

namespace {

// The few escapes an example uses; any other is reported, not guessed.
std::string unroff(const std::string &line, std::string &error)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        // A backslash at the end of the line yields '\0' here and so is reported as unknown. "\&"
        // yields nothing and is no error: "\&.x" becomes ".x".
        const char c = i + 1 < line.size() ? line[++i] : '\0';
        if (c == '-')
            out += '-';
        else if (c == 'e')
            out += '\\';
        else if (c != '&')
            error = std::string("unknown escape \\") + c;
    }
    return out;
}

// ".\" example: session", ".\" example: session, second terminal",
// ".\" example: session, any order", ".\" example: commands",
// ".\" example: code" (a program's source).
bool parse_mark(const std::string &mark, Block &b)
{
    // The any-order session sets no kind, because a new Block is a Session already.
    if (mark == "session")
        b.kind = Kind::Session;
    else if (mark == "session, second terminal")
        b.kind = Kind::SecondTerminal;
    else if (mark == "session, any order")
        b.any_order = true;
    else if (mark == "commands")
        b.kind = Kind::Commands;
    else if (mark == "code")
        b.kind = Kind::Code;
    else
        return false;
    return true;
}

}  // namespace

std::vector<Block> man_blocks(const std::string &path, std::vector<std::string> &errors)
{
    const auto lines = split_lines(slurp(path));
    const std::string kMark = ".\\\" example: ";
    std::vector<Block> blocks;
    bool examples = false;
    std::string mark;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (l.rfind(".SH", 0) == 0)
            examples = l.find("EXAMPLES") != std::string::npos || l.find("EXEMPLOS") != std::string::npos;
        if (l.rfind(kMark, 0) == 0)
            mark = l.substr(kMark.size());
        if (!examples || l != ".nf")
            continue;
        Block b;
        b.where = path + ":" + std::to_string(i + 1);
        b.readme = false;
        b.portuguese = path.find(".pt_BR.") != std::string::npos;
        if (!parse_mark(mark, b))
            errors.push_back(b.where + ": an example with no known mark before it (" + kMark + "session ...)");
        // A mark serves one block only; kept, it would also vouch for a later .nf that has none.
        mark.clear();
        for (++i; i < lines.size() && lines[i] != ".fi"; ++i) {
            std::string error;
            b.lines.push_back(unroff(lines[i], error));
            // The dot is looked for in the raw line, not the unescaped one: ".x" is a request and
            // is reported, while "\&.x" is text that prints a dot.
            if (!error.empty() || lines[i].rfind('.', 0) == 0)
                errors.push_back(path + ":" + std::to_string(i + 1) + ": " +
                                 (error.empty() ? "a request inside an example" : error));
        }
        blocks.push_back(b);
    }
    return blocks;
}

}  // namespace docs
