#include "cli/encoding.h"

#include <langinfo.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>

#include "text/bytes.h"
#include "text/cp936.h"

namespace tq::cli {

namespace {

using text::appendUtf8;

// Walks a decoded text by characters: `plain` gets each real character, `escaped` each byte the
// codec carried as an escape because it was not valid code page 936.
template <typename Plain, typename Escaped>
void walk(const QString& text, Plain plain, Escaped escaped) {
    // Reads the UTF-16 units directly; a high surrogate followed by a low one is joined into one
    // character above U+FFFF.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            plain(QChar::surrogateToUcs4(c, *p++));
        } else if (text::isEscape(c)) {
            // An escape unit minus 0xDC00 is the byte it carries, the reverse of the 0xDC00 + byte
            // that appendJson writes; for example, 0xDC81 gives back 0x81.
            escaped(static_cast<unsigned char>(c - 0xDC00));
        } else {
            plain(char32_t(c));
        }
    }
}

using text::isAscii;

void appendJsonUnit(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

// Case, hyphens and underscores are ignored, so "gb-18030", "GB_2312" and "euc-cn" all match. Any
// other codeset, the empty one included, means UTF-8.
Terminal terminalOfCodeset(std::string_view codeset) {
    std::string upper;
    for (char c : codeset) {
        if (c != '-' && c != '_')
            upper += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (std::string_view gbk : {"GBK", "GB18030", "GB2312", "CP936", "EUCCN"}) {
        if (upper == gbk)
            return Terminal::Gbk;
    }
    return Terminal::Utf8;
}

Terminal terminalOfLocale() {
    const char* codeset = nl_langinfo(CODESET);
    // A null codeset is treated as empty and so gives UTF-8.
    return terminalOfCodeset(codeset ? codeset : "");
}

// The lead byte fixes how many continuation bytes follow and the range the first of them may take.
// Each later continuation byte need only match 10xxxxxx.
bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the first continuation byte
        // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the else
        // branch with 0x80..0xBF and 0xF5..0xFF.
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            if (b == 0xE0)
                low = 0xA0;  // overlong
            if (b == 0xED)
                high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            // F0 80..8F would be overlong, and F4 90 or above would lie beyond U+10FFFF.
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The lead byte and `more` continuation bytes must all fit; with two bytes left and more
        // == 2 this fails.
        if (end - p <= more)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
        }
        p += more + 1;
    }
    return true;
}

std::string toTerminal(std::string_view cp936, Terminal terminal) {
    if (terminal == Terminal::Gbk || isAscii(cp936))
        return std::string(cp936);
    std::string out;
    // Chinese characters take 2 bytes in code page 936 and 3 in UTF-8, hence half as much again.
    out.reserve(cp936.size() * 3 / 2);
    walk(
        text::decode(cp936), [&](char32_t c) { appendUtf8(out, c); },
        [&](unsigned char) { appendUtf8(out, U'\uFFFD'); });
    return out;
}

namespace {

void appendJsonChar(std::string& out, char32_t c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (c < 0x20)
        appendJsonUnit(out, c);
    else
        appendUtf8(out, c);
}

// A decoded text as the inside of a JSON string. Each byte that was not valid in its encoding
// becomes the escape \udcXX (XX the byte), as the lossless codec carries it, so a reader can give
// the exact bytes back.
void appendJson(std::string& out, std::string_view bytes, const QString& decoded) {
    out += '"';
    // On ASCII input `decoded` goes unused, and the callers pass an empty QString.
    if (isAscii(bytes)) {
        for (char c : bytes)
            appendJsonChar(out, char32_t(c));
    } else {
        walk(
            decoded, [&](char32_t c) { appendJsonChar(out, c); },
            [&](unsigned char b) { appendJsonUnit(out, 0xDC00u + b); });
    }
    out += '"';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view cp936) {
    // Decodes only when the bytes are not pure ASCII.
    appendJson(out, cp936, isAscii(cp936) ? QString() : text::decode(cp936));
}

void appendJsonUtf8(std::string& out, std::string_view utf8) {
    appendJson(out, utf8, isAscii(utf8) ? QString() : text::decodeUtf8(utf8));
}

std::string utf8ToTerminal(std::string_view utf8, Terminal terminal) {
    // Bytes that are not UTF-8 pass through unchanged. PercentEncode never gives nullopt, so the
    // dereference always has a value.
    if (terminal == Terminal::Utf8 || isAscii(utf8) || !isUtf8(utf8))
        return std::string(utf8);
    return *utf8ToCp936(utf8, Unmappable::PercentEncode);
}

std::string firstUnmappable(std::string_view utf8) {
    // fromUtf8 produces no codec escapes, so the escape callback has nothing to do.
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::string found;
    walk(
        text,
        [&](char32_t c) {
            // Keeps only the first find. A literal '?' is skipped because it encodes to "?"
            // without being unmappable.
            if (!found.empty() || c == '?')
                return;
            const char32_t one[1] = {c};
            const QString s = QString::fromUcs4(one, 1);
            if (text::encode(s) == "?")
                appendUtf8(found, c);
        },
        [](unsigned char) {});
    return found;
}

std::optional<std::string> utf8ToCp936(std::string_view utf8, Unmappable unmappable) {
    if (isAscii(utf8))
        return std::string(utf8);
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // The fast path: one encode of the whole text is the answer when nothing was lost.
    std::string whole = text::encode(text);
    // The codec writes '?' for a character without a form: as many as the input had means none.
    // It writes a blank for a no-break space, which in an address is no blank: a browser sends it
    // as its UTF-8.
    constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    const bool address = unmappable == Unmappable::PercentEncode;
    // For example, input holding one '?' and one unmappable character encodes with two '?', so the
    // counts differ and each character is encoded alone.
    if (std::count(whole.begin(), whole.end(), '?') == std::count(utf8.begin(), utf8.end(), '?') &&
        !(address && utf8.find(kNoBreakSpace) != std::string_view::npos))
        return whole;
    if (unmappable == Unmappable::Fail)
        return std::nullopt;
    std::string out;
    out.reserve(whole.size() + 16);
    walk(
        text,
        [&](char32_t c) {
            const char32_t one[1] = {c};
            const std::string form = text::encode(QString::fromUcs4(one, 1));
            // Mapped forms and literal '?' are kept; a no-break space and any unmappable character
            // become their UTF-8 bytes as %XX, so U+00A0 becomes %C2%A0.
            if ((form != "?" || c == '?') && c != 0xA0) {
                out += form;
                return;
            }
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string bytes;
            appendUtf8(bytes, c);
            for (unsigned char b : bytes) {
                out += '%';
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
            }
        },
        [](unsigned char) {});
    return out;
}

// Steps the way a code page 936 reader does. "a\xB0" runs i to 3, past its size of 2, and gives
// true; "\xB0\xA1" stops at exactly 2 and gives false.
bool endsInsideCharacter(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size())
        i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
    return i > text.size();
}

}  // namespace tq::cli
