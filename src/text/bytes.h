#pragma once
// Texts are std::string holding code page 936 bytes. These helpers know nothing of Qt.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tq::text {

// A byte buffer becomes a text at its first zero byte (or whole, when it has none).
std::string untilZero(std::string buffer);
std::string_view untilZero(std::string_view buffer);

// Walking a text: a double-byte character is a lead byte 0x81..0xFE followed by a trail byte
// 0x40..0x7E or 0x80..0xFE; every other byte is a character on its own. So CR, LF and every
// byte below 0x40 always start a character, whatever stands before them.
constexpr bool isLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
constexpr bool isTrailByte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// Bytes of the character that starts at index i (i < text.size()): 2 for a valid pair, else 1.
constexpr std::size_t charLength(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && isLeadByte(static_cast<unsigned char>(text[i])) &&
                   isTrailByte(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

// ASCII case and white space, for the protocol and markup words inside texts (header values,
// charset names, tag and attribute names).
constexpr bool isAsciiSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// One compare instead of two ranges: setting bit 0x20 folds A-Z onto a-z and moves no other
// byte into them; the markup reader asks this at every '<'.
constexpr bool isAsciiAlpha(char c) {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAsciiHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit, or -1 for any other byte.
constexpr int asciiHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// True when no byte of `s` is 0x80 or above: the same bytes in every charset we read.
constexpr bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}
std::string_view trimAsciiSpace(std::string_view s);
// A copy of `s` with ASCII capitals made small; every other byte (and so every double-byte
// character) stays as it was, whatever the process's locale.
std::string asciiLowered(std::string_view s);
// True when `s` is `lower` (written in lower case) but for the case of ASCII letters.
bool equalsNoCase(std::string_view s, std::string_view lower);
// True when `a` and `b` differ at most in the case of ASCII letters. Inline: the markup reader
// compares element names with it for every tag.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}
// True when `s` from index `at` starts with `lowerPrefix` (written in lower case) but for the
// case of ASCII letters; false when `at` lies beyond the end.
constexpr bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view lowerPrefix) {
    if (at > s.size() || s.size() - at < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (asciiLower(s[at + i]) != lowerPrefix[i])
            return false;
    }
    return true;
}
constexpr bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
    return startsWithNoCase(s, 0, lowerPrefix);
}

// Calls `each` with every non-empty piece of `s` between separators.
template <class IsSeparator, class Each>
void forEachPiece(std::string_view s, IsSeparator isSeparator, Each each) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isSeparator(s[i])) {
            if (i > start)
                each(s.substr(start, i - start));
            start = i + 1;
        }
    }
}

// Appends the UTF-8 bytes of a Unicode code point (which the caller has checked is one).
void appendUtf8(std::string& out, char32_t c);

}  // namespace tq::text
