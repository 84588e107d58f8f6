// Reading an address as a browser does, from the scheme through the authority to the path and
// query, with the helpers for how its bytes were written that only this reading needs. It stays
// one file because the parse is one pass whose steps share its positions; the host, which has
// rules of its own (IDNA, IPv4, IPv6), is read in host.cpp.
#include "net/address.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/host.h"
#include "page/charset.h"
#include "text/bytes.h"

namespace tq::check {
namespace {

constexpr std::size_t kMaxPath = 2047;  // path, query and fragment together
constexpr std::size_t kMaxUser = 127;
constexpr std::size_t kMaxPassword = 127;

constexpr char kHex[] = "0123456789ABCDEF";

using text::asciiHexValue;
using text::isAscii;
using text::isAsciiAlpha;
using text::isAsciiDigit;
using text::startsWithNoCase;

// The code point of the UTF-8 sequence at s[i] and its length; length 0 when no valid sequence
// starts there.
std::pair<char32_t, std::size_t> utf8At(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = b < 0x80                 ? 1
                         : b >= 0xC2 && b <= 0xDF ? 2
                         : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
    if (length == 0 || i + length > s.size())
        return {0, 0};
    char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return {0, 0};
        c = c << 6 | (t & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (length > 1 && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        return {0, 0};
    return {c, length};
}

// How the bytes of an address stand for characters: code page 936 for what the user wrote, UTF-8
// for a Location that is valid UTF-8, and single bytes, none of them a character beyond ASCII,
// for any other Location.
enum class Written { Cp936, Utf8, Bytes };

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// The length of the character that starts at s[i]: one byte, or a multi-byte character.
std::size_t unitLength(std::string_view s, std::size_t i, Written w) {
    switch (w) {
        case Written::Cp936:
            return text::charLength(s, i);
        case Written::Utf8:
            return std::max<std::size_t>(utf8At(s, i).second, 1);
        case Written::Bytes:
            break;
    }
    return 1;
}

// A text in UTF-8; a byte that is no character stays as that byte.
std::string asUtf8(std::string_view text, Written w) {
    return w == Written::Cp936 ? gbkToUtf8(text) : std::string(text);
}

// Every %XX as the byte it stands for; a '%' that starts no such sequence stays a '%'.
std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && asciiHexValue(s[i + 1]) >= 0 &&
            asciiHexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(asciiHexValue(s[i + 1]) * 16 + asciiHexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The percent-encode sets of the URL standard, beyond the C0 controls and everything above '~'
// that each of them holds.
enum class EncodeSet { Path, SpecialQuery };

bool mustEscape(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (c) {
        case ' ':
        case '"':
        case '#':
        case '<':
        case '>':
            return true;
        case '\'':
            return set == EncodeSet::SpecialQuery;
        case '?':
        case '^':
        case '`':
        case '{':
        case '}':
            return set == EncodeSet::Path;
        default:
            return false;
    }
}

// One character of the address (`unit`: one byte, or a double-byte character of the code page)
// as the request carries it: ASCII as it stands or escaped by `set`, anything else as its UTF-8
// bytes escaped; a byte that is no character of the code page keeps its own value, escaped.
void appendEncoded(std::string& out, std::string_view unit, EncodeSet set, Written w) {
    if (unit.size() == 1 && static_cast<unsigned char>(unit[0]) < 0x80) {
        const auto c = static_cast<unsigned char>(unit[0]);
        if (mustEscape(c, set))
            appendEscaped(out, c);
        else
            out += unit[0];
        return;
    }
    for (char b : asUtf8(unit, w))
        appendEscaped(out, static_cast<unsigned char>(b));
}

// The text in UTF-8; empty when a byte is no character.
std::optional<std::string> utf8Of(std::string_view text, Written w) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = unitLength(text, i, w);
        const std::string_view unit = text.substr(i, n);
        if (n == 1 && static_cast<unsigned char>(unit[0]) < 0x80) {
            out += unit[0];
        } else if (w == Written::Utf8 && n > 1) {
            out += unit;
        } else {
            std::string utf8 = asUtf8(unit, w);
            if (utf8 == unit)  // left as it was: no character
                return std::nullopt;
            out += utf8;
        }
        i += n;
    }
    return out;
}

// A user name or password as the credentials carry it: the characters it shows in UTF-8, as a
// browser sends them, and every %XX as the byte it stands for.
std::string credential(std::string_view written, Written w) {
    return percentDecoded(asUtf8(written, w));
}

// ---- paths --------------------------------------------------------------------------------------

bool isSingleDot(std::string_view s) {
    return s == "." || (s.size() == 3 && startsWithNoCase(s, "%2e"));
}
bool isDoubleDot(std::string_view s) {
    if (s == "..")
        return true;
    if (s.size() == 4)
        return startsWithNoCase(s, ".%2e") || startsWithNoCase(s, "%2e.");
    return s.size() == 6 && startsWithNoCase(s, "%2e%2e");
}

struct Segment {
    std::string encoded;
    std::size_t written = 0;  // its length as written, for the limit
};

AddressReading fault(AddressFault f, std::string_view why) {
    AddressReading r;
    r.fault = f;
    r.why = why;
    return r;
}

// Bytes every browser drops: C0 controls and blanks around the address, tabs and line breaks
// anywhere in it. Neither is ever the second byte of a double-byte character.
std::string cleaned(std::string_view address) {
    auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!address.empty() && outer(address.front()))
        address.remove_prefix(1);
    while (!address.empty() && outer(address.back()))
        address.remove_suffix(1);
    std::string s;
    s.reserve(address.size());
    for (char c : address) {
        if (c != '\t' && c != '\n' && c != '\r')
            s += c;
    }
    return s;
}

// The path of a request target, segment by segment, and its query when it has one.
void splitTarget(std::string_view target, std::vector<Segment>& path,
                 std::optional<std::string>& query) {
    const std::size_t mark = target.find('?');
    if (mark != std::string_view::npos)
        query = std::string(target.substr(mark + 1));
    std::string_view rest = target.substr(0, mark);
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
        path.push_back({std::string(rest.substr(0, slash))});
        rest.remove_prefix(slash + 1);
    }
    path.push_back({std::string(rest)});
}

// The basic URL parser for http and https, with `base` the URL a relative address is read
// against (none for what the user wrote, which must be absolute). The limits on the lengths as
// written hold for what the user wrote only: a server's Location is not bound by them.
AddressReading parse(std::string_view address, const Address* base, Written w) {
    const bool limits = base == nullptr;
    // An address is a text: it ends at its first zero byte.
    const std::string s = cleaned(address.substr(0, address.find('\0')));
    if (s.empty() && !base)
        return fault(AddressFault::Empty, "empty address");
    const std::size_t n = s.size();
    auto unitAt = [&](std::size_t i) { return std::string_view(s).substr(i, unitLength(s, i, w)); };
    // Only ASCII delimits: a byte such as '\\' or '@' that is the second byte of a double-byte
    // character belongs to that character.
    auto isAny = [&](std::size_t i, std::string_view set) {
        if (i >= n)
            return false;
        for (char c : set) {
            if (s[i] == c)
                return unitLength(s, i, w) == 1;
        }
        return false;
    };

    // scheme ":"; without one, an address is relative to the base.
    std::size_t i = 0;
    bool hasScheme = false;
    if (n > 0 && isAsciiAlpha(static_cast<unsigned char>(s[0]))) {
        while (i < n) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (!(isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'))
                break;
            ++i;
        }
        hasScheme = i < n && s[i] == ':';
    }
    Address a;
    bool relative = false;
    if (!hasScheme) {
        if (!base)
            return fault(AddressFault::NoScheme, "no scheme");
        i = 0;
        relative = true;
        a.scheme = base->scheme;
    } else {
        for (char c : std::string_view(s).substr(0, i))
            a.scheme += text::asciiLower(c);
        if (a.scheme != "http" && a.scheme != "https")
            return fault(AddressFault::OtherScheme, "scheme other than http or https");
        ++i;
        // The base's own scheme without two slashes after it ("http:x", "http:/x") leaves
        // the rest relative to the base.
        relative = base && a.scheme == base->scheme;
    }
    const int defaultPort = a.scheme == "http" ? 80 : 443;

    std::vector<Segment> path;
    std::optional<std::string> baseQuery;
    bool authority = !relative;
    bool pathDone = false;
    if (relative) {
        if (isAny(i, "/\\") && isAny(i + 1, "/\\")) {
            authority = true;
        } else {
            // The base's host, port and credentials; its path and query as the rest says.
            a.user = base->user;
            a.password = base->password;
            a.host = base->host;
            a.port = base->port;
            if (isAny(i, "/\\")) {
                ++i;  // a path from the root
            } else {
                splitTarget(base->target, path, baseQuery);
                if (i == n || isAny(i, "#")) {
                    pathDone = true;  // the base's path and query
                } else if (isAny(i, "?")) {
                    pathDone = true;  // the base's path, a query of its own
                    baseQuery.reset();
                } else {
                    path.pop_back();  // relative to the base's last folder
                    baseQuery.reset();
                }
            }
        }
    }

    if (authority) {
        // Any number of slashes, either way round, or none ("http:host", "http:\\\\host").
        while (isAny(i, "/\\"))
            ++i;

        // The authority ends at the first '/', '\\', '?' or '#'; its credentials at its last
        // '@'.
        const std::size_t authStart = i;
        std::size_t at = std::string_view::npos;
        while (i < n && !isAny(i, "/\\?#")) {
            if (isAny(i, "@"))
                at = i;
            i += unitLength(s, i, w);
        }
        const std::size_t authEnd = i;
        std::size_t hostStart = authStart;
        if (at != std::string_view::npos) {
            std::size_t colon = at;
            for (std::size_t k = authStart; k < at; k += unitLength(s, k, w)) {
                if (isAny(k, ":")) {
                    colon = k;
                    break;
                }
            }
            const std::string_view user = std::string_view(s).substr(authStart, colon - authStart);
            const std::string_view password =
                colon == at ? std::string_view()
                            : std::string_view(s).substr(colon + 1, at - colon - 1);
            if (limits && (user.size() > kMaxUser || password.size() > kMaxPassword))
                return fault(AddressFault::LongCredentials, "user name or password over 127 bytes");
            a.user = credential(user, w);
            a.password = credential(password, w);
            hostStart = at + 1;
            if (hostStart == authEnd)
                return fault(AddressFault::BadHost, "no host after the credentials");
        }

        // host [":" port]; a colon inside brackets belongs to an IPv6 address.
        std::size_t portColon = authEnd;
        bool inBrackets = false;
        for (std::size_t k = hostStart; k < authEnd; k += unitLength(s, k, w)) {
            if (isAny(k, "["))
                inBrackets = true;
            else if (isAny(k, "]"))
                inBrackets = false;
            else if (isAny(k, ":") && !inBrackets) {
                portColon = k;
                break;
            }
        }
        const std::string_view writtenHost =
            std::string_view(s).substr(hostStart, portColon - hostStart);
        std::optional<std::string> domain = utf8Of(writtenHost, w);
        if (domain)
            *domain = percentDecoded(*domain);
        HostReading host = readHost(writtenHost, domain, limits);
        if (!host.host)
            return fault(AddressFault::BadHost, host.why);
        a.host = std::move(*host.host);
        a.port = defaultPort;
        if (portColon < authEnd) {
            const std::string_view digits =
                std::string_view(s).substr(portColon + 1, authEnd - portColon - 1);
            long port = 0;
            for (char c : digits) {
                if (!isAsciiDigit(static_cast<unsigned char>(c)))
                    return fault(AddressFault::BadPort, "port is not a number");
                port = port * 10 + (c - '0');
                if (port > 65535)
                    return fault(AddressFault::BadPort, "port over 65535");
            }
            // Port 0 reaches nothing; browsers refuse to ask it.
            if (!digits.empty() && port == 0)
                return fault(AddressFault::BadPort, "port 0");
            if (!digits.empty())
                a.port = int(port);
        }
        if (isAny(i, "/\\"))
            ++i;
    }

    // The path: segments between '/' or '\\', dot segments (also escaped ones) resolved.
    std::size_t written = 0;  // path, query and fragment as written, once dots are resolved
    if (!pathDone) {
        Segment segment;
        while (true) {
            const bool end = i == n || isAny(i, "?#");
            if (end || isAny(i, "/\\")) {
                const bool slash = !end;
                if (isDoubleDot(segment.encoded)) {
                    if (!path.empty())
                        path.pop_back();
                    if (!slash)
                        path.push_back({});
                } else if (isSingleDot(segment.encoded)) {
                    if (!slash)
                        path.push_back({});
                } else {
                    path.push_back(std::move(segment));
                }
                segment = {};
                if (end)
                    break;
                ++i;
                continue;
            }
            const std::string_view unit = unitAt(i);
            appendEncoded(segment.encoded, unit, EncodeSet::Path, w);
            segment.written += unit.size();
            i += unit.size();
        }
    }
    for (const Segment& p : path) {
        a.target += '/';
        a.target += p.encoded;
        written += 1 + p.written;
    }
    // An empty query is kept: "?" alone is sent as written.
    if (isAny(i, "?")) {
        a.target += '?';
        ++i;
        const std::size_t queryStart = i;
        while (i < n && !isAny(i, "#")) {
            const std::string_view unit = unitAt(i);
            appendEncoded(a.target, unit, EncodeSet::SpecialQuery, w);
            i += unit.size();
        }
        written += 1 + i - queryStart;
    } else if (baseQuery) {
        a.target += '?';
        a.target += *baseQuery;
    }
    written += n - i;  // the fragment, never sent
    if (limits && written > kMaxPath)
        return fault(AddressFault::LongPath, "path, query and fragment over 2047 bytes");

    AddressReading r;
    r.address = std::move(a);
    return r;
}

}  // namespace

AddressReading readAddress(std::string_view address) {
    return parse(address, nullptr, Written::Cp936);
}

AddressReading resolveAddress(std::string_view location, const Address& base) {
    Written w = Written::Utf8;
    for (std::size_t i = 0; i < location.size();
         i += std::max<std::size_t>(utf8At(location, i).second, 1)) {
        if (utf8At(location, i).second == 0) {
            w = Written::Bytes;
            break;
        }
    }
    return parse(location, &base, w);
}

std::string requestUrl(const Address& address) {
    const int defaultPort = address.scheme == "http" ? 80 : address.scheme == "https" ? 443 : 0;
    std::string url = address.scheme + "://" + address.host;
    if (address.port != 0 && address.port != defaultPort)
        url += ':' + std::to_string(address.port);
    url += address.target;
    return url;
}

namespace {

// Characters a reader cannot see, or cannot tell from a blank: they stay escaped when shown.
bool isInvisible(char32_t c) {
    return c < 0xA1 || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || c >= 0xFFF0;
}

// The bytes of `s` from `i` that a run of %XX escapes spells, with where each escape starts.
std::string escapedRun(std::string_view s, std::size_t i, std::vector<std::size_t>& starts) {
    std::string bytes;
    while (i + 2 < s.size() && s[i] == '%' && asciiHexValue(s[i + 1]) >= 0 &&
           asciiHexValue(s[i + 2]) >= 0) {
        starts.push_back(i);
        bytes += static_cast<char>(asciiHexValue(s[i + 1]) * 16 + asciiHexValue(s[i + 2]));
        i += 3;
    }
    return bytes;
}

// Escapes spelling visible characters outside ASCII decoded; raw bytes that are no UTF-8
// escaped; everything else as it stands.
std::string shownChars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::vector<std::size_t> starts;
        const std::string bytes = escapedRun(s, i, starts);
        if (!bytes.empty()) {
            for (std::size_t k = 0; k < bytes.size();) {
                const auto [c, length] = utf8At(bytes, k);
                if (length > 1 && !isInvisible(c)) {
                    out += bytes.substr(k, length);
                    k += length;
                } else {
                    out += s.substr(starts[k], 3);
                    ++k;
                }
            }
            i += 3 * bytes.size();
            continue;
        }
        const auto [c, length] = utf8At(s, i);
        if (length == 1 || (length > 1 && !isInvisible(c))) {
            out += s.substr(i, length);
            i += length;
            continue;
        }
        const std::size_t take = length == 0 ? 1 : length;
        for (std::size_t k = 0; k < take; ++k)
            appendEscaped(out, static_cast<unsigned char>(s[i + k]));
        i += take;
    }
    return out;
}

// Most addresses a fetch ends at: nothing escaped, nothing beyond ASCII, no credentials and no
// host in IDNA form, so nothing to decode or drop.
bool showsAsWritten(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '%' || c == '@')
            return false;
    }
    for (std::size_t dash = url.find("--"); dash != std::string_view::npos;
         dash = url.find("--", dash + 1)) {
        if (dash >= 2 && text::asciiLower(url[dash - 2]) == 'x' &&
            text::asciiLower(url[dash - 1]) == 'n')
            return false;
    }
    return true;
}

}  // namespace

std::string shownAddress(std::string_view url) {
    if (showsAsWritten(url))
        return std::string(url);
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return shownChars(url);
    const std::size_t authStart = schemeEnd + 3;
    const std::size_t authEnd = std::min(url.find_first_of("/?#", authStart), url.size());
    std::string_view authority = url.substr(authStart, authEnd - authStart);
    const std::size_t at = authority.rfind('@');
    const std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    std::size_t hostEnd = authority.size();
    if (authority.substr(hostStart, 1) != "[")
        hostEnd = std::min(authority.find(':', hostStart), authority.size());
    const std::string_view host = authority.substr(hostStart, hostEnd - hostStart);

    std::string shownHost = shownChars(host);
    bool punycode = false;
    for (std::string_view label : labels(host))
        punycode = punycode || startsWithNoCase(label, "xn--");
    if (punycode) {
        std::string ascii(host);
        for (char& c : ascii)
            c = text::asciiLower(c);
        char* unicode = nullptr;
        if (idn2_to_unicode_8z8z(ascii.c_str(), &unicode, 0) == IDN2_OK) {
            const std::string named(unicode);
            idn2_free(unicode);
            if (isValidUtf8(named))
                shownHost = shownChars(named);
        }
    }
    // Credentials are never shown: no password on the screen, and the host is what matters.
    return shownChars(url.substr(0, authStart)) + shownHost +
           shownChars(url.substr(authStart + hostEnd));
}

bool isAsWritten(std::string_view written, std::string_view shown) {
    const std::string utf8 = gbkToUtf8(cleaned(written.substr(0, written.find('\0'))));
    std::string address;
    for (char c : std::string_view(utf8).substr(0, utf8.find('#'))) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            appendEscaped(address, b);
        else
            address += c;
    }
    const std::string same = shownAddress(address);
    return shown == same || shown == same + "/";
}

}  // namespace tq::check
