/*
 * Byte helpers for texts: cutting a buffer at its first zero byte, ASCII-only trimming, lowering
 * and case-blind comparing, and appending one code point as UTF-8.
 */
#include "text/bytes.h"

namespace tq::text {

std::string_view untilZero(std::string_view buffer) {
    // With no zero byte, find gives npos and substr keeps the whole buffer.
    return buffer.substr(0, buffer.find('\0'));
}

std::string untilZero(std::string buffer) {
    // Cuts the owned buffer in place to the length the view overload finds.
    buffer.resize(untilZero(std::string_view(buffer)).size());
    return buffer;
}

std::string_view trimAsciiSpace(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string asciiLowered(std::string_view s) {
    std::string lower(s);
    for (char& c : lower)
        c = asciiLower(c);
    return lower;
}

bool equalsNoCase(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only `s` is lowered, so `lower` must already be in lower case.
        if (asciiLower(s[i]) != lower[i])
            return false;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes up to U+FFFF: U+4E2D gives E4 B8 AD.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace tq::text
