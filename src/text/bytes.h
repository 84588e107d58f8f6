#pragma once
// Texts are std::string holding code page 936 bytes. These helpers know nothing of Qt.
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
std::string_view trimAsciiSpace(std::string_view s);
// True when `s` is `lower` (written in lower case) but for the case of ASCII letters.
bool equalsNoCase(std::string_view s, std::string_view lower);

// Appends the UTF-8 bytes of a Unicode code point (which the caller has checked is one).
void appendUtf8(std::string& out, char32_t c);

}  // namespace tq::text
