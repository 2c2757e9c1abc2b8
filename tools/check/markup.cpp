/*
 * Encodes untrusted text for markup, links and terminals. escaped and printable walk the text by
 * whole UTF-8 sequences, as measured by sequence, and move on one byte where there is none, so the
 * text after a bad byte survives. url_path needs no decoding and works byte by byte.
 */
#include "markup.h"

#include <cstdio>

namespace check {

namespace {

const char kReplacement[] = "\xef\xbf\xbd";   // U+FFFD

// The length of the UTF-8 sequence at `at`, or 0 where it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t sequence(const std::string &s, size_t at)
{
    // Past the end reads as 0, which is no continuation byte, so a sequence cut short yields 0.
    const auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0U; };
    const unsigned b = byte(at);
    const auto cont = [&](size_t i) { return (byte(i) & 0xC0U) == 0x80U; };
    if (b < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms; they and stray continuation bytes fall through to
    // the final 0.
    if (b >= 0xC2 && b <= 0xDF)
        return cont(at + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned b1 = byte(at + 1);
        // For example, ED A0 80 would be the surrogate U+D800.
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))
            return 0;
        if (b == 0xEF && b1 == 0xBF && (byte(at + 2) == 0xBE || byte(at + 2) == 0xBF))
            return 0;   // U+FFFE and U+FFFF, which XML does not allow
        return cont(at + 1) && cont(at + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned b1 = byte(at + 1);
        // For example, F4 90 80 80 would be U+110000.
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
            return 0;
        return cont(at + 1) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string escaped(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t n = sequence(text, i);
        // Carriage return is replaced too.
        if (n == 0 || (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            out += kReplacement;
            i += n == 0 ? 1 : n;
            continue;
        }
        // A longer sequence starts at C2 or above, so it matches no case and is copied whole.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

std::string url_path(const std::string &path)
{
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '.' || c == '_' ||
            c == '~' || c == '/' || c == '-') {
            out += c;
            continue;
        }
        // Exactly '%', two digits and the final NUL; the unsigned byte keeps it to two digits, so
        // "é" gives %C3%A9.
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", u);
        out += hex;
    }
    return out;
}

std::string printable(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        const size_t n = sequence(text, i);
        // U+0080 to U+009F are controls as well, and some terminals obey them. C2 9B comes out as
        // \xc2, then its second byte, now alone, as \x9b.
        const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n > 0 && !c1 && u >= 0x20 && u != 0x7f) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", u);
        out += hex;
        ++i;
    }
    return out;
}

}  // namespace check
