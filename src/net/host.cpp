/*
 * Turns the host part of a URL as written into the form a request carries, or gives the reason it
 * cannot. readHost picks the path: a bracketed host goes through the IPv6 parser and comes back in
 * compressed lower-case form. A name is lower-cased, or mapped by libidn2 when it is non-ASCII or
 * has an "xn--" label, and then checked for forbidden bytes. A name whose last label is a number
 * goes on to the IPv4 parser, which accepts decimal, octal and hex parts and writes the address as
 * dotted decimal. anyLabel walks the dot-separated labels in place for the others.
 */
#include "net/host.h"

#include <idn2.h>

#include <array>
#include <cstdint>

#include "page/charset.h"
#include "text/bytes.h"

namespace tq::check {

using text::asciiHexValue;
using text::isAscii;
using text::isAsciiDigit;
using text::startsWithNoCase;

namespace {

// Calls `each` with every label of `host` in order until it returns true; whether one did. Walked
// in place: a host is read on every fetch.
template <typename F>
bool anyLabel(std::string_view host, F each) {
    // One dot at the end is the root's, not an empty last part.
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    // Stops at the first label for which `each` returns true; the last label is the text after the
    // final dot. An empty host still yields one empty label.
    for (;;) {
        const std::size_t dot = host.find('.');
        if (each(host.substr(0, dot)))
            return true;
        if (dot == std::string_view::npos)
            return false;
        host.remove_prefix(dot + 1);
    }
}

}  // namespace

// For example, "a.b." gives {"a", "b"} and "" gives {""}; the views point into `host`, which must
// outlive them.
std::vector<std::string_view> labels(std::string_view host) {
    std::vector<std::string_view> parts;
    anyLabel(host, [&](std::string_view label) {
        parts.push_back(label);
        return false;
    });
    return parts;
}

namespace {

// Control bytes, space, DEL, every non-ASCII byte and the listed URL delimiters.
bool isForbiddenInDomain(unsigned char c) {
    return c <= 0x20 || c >= 0x7F ||
           std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// One part of an IPv4 address: decimal, octal after a leading 0, hexadecimal after 0x; empty
// after its prefix is 0. Values past 2^32 are kept at 2^32, which no part may reach.
std::optional<std::uint64_t> ipv4Number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    // A lone "0" stays decimal. "0x" alone leaves nothing to read, so the loop never runs and the
    // part is 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const int digit = asciiHexValue(c);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // The clamp stops a long digit run from wrapping the 64-bit value; 2^32 then fails every
        // range check in ipv4.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 32);
    }
    return value;
}

// A host whose last label is a number is an IPv4 address, or nothing.
bool endsInNumber(std::string_view host) {
    std::string_view last;
    anyLabel(host, [&](std::string_view label) {
        last = label;
        return false;
    });
    // A hex last label counts only when it parses, so "example.0x1g" stays a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return startsWithNoCase(last, "0x") && ipv4Number(last).has_value();
}

std::optional<std::string> ipv4(std::string_view host) {
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    // A fifth part or any part that does not parse rejects the host. `count` is at least 1 because
    // anyLabel always makes one call.
    const bool bad = anyLabel(host, [&](std::string_view part) {
        if (count == numbers.size())
            return true;
        const std::optional<std::uint64_t> n = ipv4Number(part);
        if (!n)
            return true;
        numbers[count++] = *n;
        return false;
    });
    if (bad)
        return std::nullopt;
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count))))
        return std::nullopt;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    char text[16];
    std::size_t length = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (address >> shift) & 0xFF;
        if (byte >= 100)
            text[length++] = char('0' + byte / 100);
        if (byte >= 10)
            text[length++] = char('0' + byte / 10 % 10);
        text[length++] = char('0' + byte % 10);
        if (shift)
            text[length++] = '.';
    }
    return std::string(text, length);
}

// The text between the brackets of an IPv6 address, in its compressed lower-case form.
std::optional<std::string> ipv6(std::string_view s) {
    // `compress` is the piece index where "::" stood, or -1 when there was none.
    std::array<std::uint16_t, 8> pieces{};
    int piece = 0;
    int compress = -1;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    // A leading colon must be the start of "::"; a lone ':' at the start is refused.
    if (at(0) == ':') {
        if (at(1) != ':')
            return std::nullopt;
        i = 2;
        compress = ++piece;
    }
    while (i < s.size()) {
        if (piece == 8)
            return std::nullopt;
        // A colon here is the second half of "::"; a second "::" in the same address is refused.
        if (s[i] == ':') {
            if (compress != -1)
                return std::nullopt;
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits per piece; a fifth digit fails the separator check below.
        while (length < 4 && asciiHexValue(at(i)) >= 0) {
            value = value * 16 + unsigned(asciiHexValue(at(i)));
            ++i;
            ++length;
        }
        // An embedded IPv4 address: the hex digits just read are rewound and read again as
        // decimal. A number may not have a leading zero and may not exceed 255.
        if (at(i) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0 || piece > 6)
                return std::nullopt;
            i -= length;
            int numbersSeen = 0;
            while (i < s.size()) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (s[i] == '.' && numbersSeen < 4)
                        ++i;
                    else
                        return std::nullopt;
                }
                if (!isAsciiDigit(static_cast<unsigned char>(at(i))))
                    return std::nullopt;
                while (isAsciiDigit(static_cast<unsigned char>(at(i)))) {
                    const int number = at(i) - '0';
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return std::nullopt;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255)
                        return std::nullopt;
                    ++i;
                }
                pieces[piece] = std::uint16_t(pieces[piece] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++piece;
            }
            if (numbersSeen != 4)
                return std::nullopt;
            break;
        }
        // A colon must be followed by more text, so a trailing single ':' is refused; any other
        // byte after a piece is refused too.
        if (at(i) == ':') {
            ++i;
            if (i >= s.size())
                return std::nullopt;
        } else if (i < s.size()) {
            return std::nullopt;
        }
        pieces[piece++] = std::uint16_t(value);
    }
    // Moves the pieces after "::" to the end. For "1::2", piece is 2 and compress is 1; one swap
    // moves the 2 to index 7, giving 1,0,0,0,0,0,0,2.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // The first longest run of two or more zero pieces is written "::".
    int runStart = -1, runLength = 1;
    for (int k = 0; k < 8;) {
        int end = k;
        while (end < 8 && pieces[end] == 0)
            ++end;
        if (end - k > runLength) {
            runStart = k;
            runLength = end - k;
        }
        k = end == k ? k + 1 : end;
    }
    std::string out;
    // The piece before the run has already written its ':', so the run adds only one more, except
    // at index 0. 1,0,0,0,0,0,0,2 gives "1::2".
    for (int k = 0; k < 8; ++k) {
        if (k == runStart) {
            out += k == 0 ? "::" : ":";
            k += runLength - 1;
            continue;
        }
        char digits[5];
        int n = 0;
        // Leading zero digits are dropped, but each piece keeps at least one digit.
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (pieces[k] >> shift) & 0xF;
            if (n > 0 || d != 0 || shift == 0)
                digits[n++] = "0123456789abcdef"[d];
        }
        out.append(digits, std::size_t(n));
        if (k < 7)
            out += ':';
    }
    return out;
}

// A domain in UTF-8 in the form DNS and the request carry, by UTS 46 processing (libidn2, as
// libcurl itself uses), non-transitional first as browsers do, then transitional as libcurl
// falls back to.
std::optional<std::string> idnaAscii(const std::string& utf8) {
    // The first form that converts wins. The string libidn2 allocates is copied and then released
    // with idn2_free.
    for (int flags : {int{IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL}, int{IDN2_TRANSITIONAL}}) {
        char* ascii = nullptr;
        if (idn2_to_ascii_8z(utf8.c_str(), &ascii, flags) == IDN2_OK) {
            std::string result(ascii);
            idn2_free(ascii);
            return result;
        }
    }
    return std::nullopt;
}

}  // namespace

// `domain` is the name as text, or nullopt when `written` holds a byte that is no character.
// `limits` turns on the kMaxHost length check.
HostReading readHost(std::string_view written, const std::optional<std::string>& domain,
                     bool limits) {
    if (written.empty())
        return {std::nullopt, "no host"};
    if (limits && written.size() > kMaxHost)
        return {std::nullopt, "host longer than 255 bytes"};
    if (written.front() == '[') {
        if (written.back() != ']' || !isAscii(written))
            return {std::nullopt, "IPv6 address not closed by ']'"};
        std::optional<std::string> address = ipv6(written.substr(1, written.size() - 2));
        if (!address)
            return {std::nullopt, "invalid IPv6 address"};
        return {"[" + *address + "]", {}};
    }
    if (!domain)
        return {std::nullopt, "host holds a byte that is no character"};
    std::string ascii;
    // A name with any "xn--" label also goes through IDNA, so that its encoded labels are checked
    // rather than passed on.
    const bool idna = !isAscii(*domain) || anyLabel(*domain, [](std::string_view label) {
        return startsWithNoCase(label, "xn--");
    });
    if (!idna) {
        ascii = *domain;
        for (char& c : ascii)
            c = text::asciiLower(c);
    } else if (!isValidUtf8(*domain)) {
        return {std::nullopt, "host is not valid UTF-8"};
    } else if (std::optional<std::string> mapped = idnaAscii(*domain)) {
        ascii = std::move(*mapped);
    } else {
        return {std::nullopt, "host has no IDNA form"};
    }
    // A name can map to nothing, for example one made only of characters that IDNA drops.
    if (ascii.empty())
        return {std::nullopt, "no host"};
    // Checked after mapping too: an ideographic space maps to a blank, a full-width solidus to
    // '/', and such a host would change what the URL says.
    for (char c : ascii) {
        if (isForbiddenInDomain(static_cast<unsigned char>(c)))
            return {std::nullopt, "forbidden character in host"};
    }
    // Comes after the forbidden-byte check, so ipv4 sees only digits, letters, '-' and dots.
    if (endsInNumber(ascii)) {
        std::optional<std::string> address = ipv4(ascii);
        if (!address)
            return {std::nullopt, "invalid IPv4 address"};
        return {std::move(*address), {}};
    }
    return {std::move(ascii), {}};
}

}  // namespace tq::check
