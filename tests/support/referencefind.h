#pragma once
// The searches and the UTF-8 test written the slow, obvious way: the yardsticks the fast code is
// compared with, by the unit tests and by the fuzz targets. They spell the stepping rule out on
// their own rather than share it with the code they check.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tq::test {

// Code page 936: a lead byte 0x81..0xFE with a trail byte 0x40..0x7E or 0x80..0xFE after it is
// one character; any other byte is one on its own. Tries only at character starts.
inline std::int32_t referenceFind(std::string_view page, std::string_view feature) {
    const std::size_t length = page.size();
    const std::size_t k = feature.size();
    if (k == 0)
        return length > 0 ? 1 : -1;
    std::size_t i = 0;
    while (length - i >= k) {
        if (std::memcmp(page.data() + i, feature.data(), k) == 0)
            return static_cast<std::int32_t>(i + 1);
        const auto lead = static_cast<unsigned char>(page[i]);
        const auto trail = i + 1 < length ? static_cast<unsigned char>(page[i + 1]) : 0;
        const bool pair = lead >= 0x81 && lead <= 0xFE &&
                          ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE));
        i += pair ? 2 : 1;
    }
    return -1;
}

// Tries at every byte.
inline std::int32_t referenceFindBytes(std::string_view page, std::string_view feature) {
    if (feature.empty())
        return page.empty() ? -1 : 1;
    const std::size_t at = page.find(feature);
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at + 1);
}

// An independent reading of well-formed UTF-8: decode each sequence and reject what decodes to
// a shorter form's value, a surrogate or a value beyond U+10FFFF.
inline bool wellFormedUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i++]);
        int more;
        char32_t c;
        if (b < 0x80)
            continue;
        if ((b & 0xE0) == 0xC0) {
            more = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        for (int k = 0; k < more; ++k, ++i) {
            if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                return false;
            c = c << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
        }
        const char32_t minimum = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

// Well-formed, or would be if the end had not cut its last character short.
inline bool referenceValidUtf8(std::string_view s) {
    if (wellFormedUtf8(s))
        return true;
    for (std::size_t missing = 1; missing <= 3; ++missing) {
        for (int b = 0x80; b <= 0xBF; ++b) {
            if (wellFormedUtf8(std::string(s) + static_cast<char>(b) +
                               std::string(missing - 1, '\x80')))
                return true;
        }
    }
    return false;
}

}  // namespace tq::test
