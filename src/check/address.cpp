#include "check/address.h"

#include <idn2.h>

#include <cstddef>
#include <string>
#include <vector>

#include "check/charset.h"
#include "text/bytes.h"

namespace tq::check {
namespace {

constexpr std::size_t kMaxHost = 255;
constexpr std::size_t kMaxPath = 2047;  // path, query and fragment together
constexpr std::size_t kMaxUser = 127;
constexpr std::size_t kMaxPassword = 127;

bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// RFC 3986 remove_dot_segments, applied to the path alone (never to query or fragment).
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> out;
    bool absolute = !path.empty() && path.front() == '/';
    if (absolute)
        path.remove_prefix(1);
    bool endsInDir = false;  // "/a/.." and "/a/." keep a trailing slash
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view seg = path.substr(0, slash);
        bool last = slash == std::string_view::npos;
        endsInDir = false;
        if (seg == ".") {
            endsInDir = true;
        } else if (seg == "..") {
            if (!out.empty())
                out.pop_back();
            endsInDir = true;
        } else {
            out.push_back(seg);
        }
        if (last)
            break;
        path.remove_prefix(slash + 1);
    }
    std::string result;
    if (absolute)
        result += '/';
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i)
            result += '/';
        result += out[i];
    }
    if (endsInDir && !out.empty())
        result += '/';
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A user name or password as the credentials carry it: the characters it shows in UTF-8, as a
// browser sends them, and every %XX as the byte it stands for; a '%' that starts no such
// sequence stays a '%'.
std::string credential(std::string_view written) {
    const std::string utf8 = gbkToUtf8(written);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && hexValue(utf8[i + 1]) >= 0 &&
            hexValue(utf8[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(utf8[i + 1]) * 16 + hexValue(utf8[i + 2]));
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// The last '@' of the authority that starts a character: 0x40 is also a valid second byte of
// a double-byte character, which belongs to a host or user name written in Chinese.
std::size_t lastAt(std::string_view authority) {
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i < authority.size(); i += text::charLength(authority, i)) {
        if (authority[i] == '@')
            at = i;
    }
    return at;
}

// What no host name may hold once mapped (an ideographic space maps to a blank, a full-width
// solidus to '/'): browsers refuse such a host, and it would change what the URL says.
bool isForbiddenInHost(unsigned char c) {
    return c <= 0x20 || c >= 0x7F ||
           std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// A host name written with characters beyond ASCII, in the form DNS and the request carry
// (xn--...), by the same TR46 processing libcurl applies to UTF-8 names. Empty when it has no
// such form (invalid characters, bytes that are no character of the code page).
std::optional<std::string> asciiHost(std::string_view host) {
    const std::string utf8 = gbkToUtf8(host);
    for (int flags : {int{IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL}, int{IDN2_TRANSITIONAL}}) {
        char* ascii = nullptr;
        if (idn2_to_ascii_8z(utf8.c_str(), &ascii, flags) == IDN2_OK) {
            std::string result(ascii);
            idn2_free(ascii);
            for (char c : result) {
                if (isForbiddenInHost(static_cast<unsigned char>(c)))
                    return std::nullopt;
            }
            return result;
        }
    }
    return std::nullopt;
}

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

std::optional<Address> parseAddress(std::string_view address) {
    // An address is a text: it ends at its first zero byte. Cutting here keeps what we parse and
    // what the HTTP client reads from the URL (a C string) the same address.
    std::string_view s = trim(address.substr(0, address.find('\0')));

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by "://"
    std::size_t i = 0;
    if (s.empty() || !isAlpha(static_cast<unsigned char>(s[0])))
        return std::nullopt;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            break;
        ++i;
    }
    if (s.substr(i, 3) != "://")
        return std::nullopt;
    Address a;
    a.scheme.reserve(i);
    for (char c : s.substr(0, i))
        a.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    s.remove_prefix(i + 3);

    std::size_t authEnd = s.find_first_of("/?#");
    std::string_view authority = s.substr(0, authEnd);
    std::string_view rest =
        authEnd == std::string_view::npos ? std::string_view{} : s.substr(authEnd);

    std::string_view user, password;
    if (std::size_t at = lastAt(authority); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        std::size_t colon = userinfo.find(':');
        user = userinfo.substr(0, colon);
        if (colon != std::string_view::npos)
            password = userinfo.substr(colon + 1);
    }

    // An IPv6 literal keeps its brackets; the port colon is the one after them.
    std::size_t portColon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            portColon = close + 1;
        }
    } else {
        portColon = authority.rfind(':');
    }
    std::string_view host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
        std::string_view digits = authority.substr(portColon + 1);
        if (digits.size() > 5)
            return std::nullopt;
        int port = 0;
        for (char c : digits) {
            if (!isDigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (!digits.empty() && (port == 0 || port > 65535))
            return std::nullopt;
        a.port = port;
    }
    if (a.port == 0) {
        if (a.scheme == "http")
            a.port = 80;
        else if (a.scheme == "https")
            a.port = 443;
    }
    if (host.empty() || host.size() > kMaxHost)
        return std::nullopt;
    // A second colon outside brackets ("http://a:1:80/") leaves a host that the URL we build
    // would read as host and port again, naming another port than the one we parsed.
    if (host.front() != '[' && host.find(':') != std::string_view::npos)
        return std::nullopt;
    if (isAscii(host)) {
        a.host = std::string(host);
    } else if (std::optional<std::string> ascii = asciiHost(host)) {
        a.host = std::move(*ascii);
    } else {
        return std::nullopt;
    }

    std::size_t pathEnd = rest.find_first_of("?#");
    a.path = removeDotSegments(rest.substr(0, pathEnd));
    if (pathEnd != std::string_view::npos)
        a.path += rest.substr(pathEnd);

    if (a.path.size() > kMaxPath || user.size() > kMaxUser || password.size() > kMaxPassword)
        return std::nullopt;
    a.user = credential(user);
    a.password = credential(password);
    return a;
}

std::string requestTarget(std::string_view path) {
    // Typed characters travel as their UTF-8 bytes, escaped; a byte that is no character of
    // the code page keeps its own value, escaped as well.
    const std::string utf8 = gbkToUtf8(path.substr(0, path.find('#')));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(utf8.size() + 1);
    if (utf8.empty() || utf8.front() != '/')
        target += '/';
    for (char ch : utf8) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            target += '%';
            target += kHex[c >> 4];
            target += kHex[c & 0xF];
        } else {
            target += ch;
        }
    }
    return target;
}

std::string requestUrl(const Address& address) {
    const int defaultPort = address.scheme == "http" ? 80 : address.scheme == "https" ? 443 : 0;
    std::string url = address.scheme + "://" + address.host;
    if (address.port != 0 && address.port != defaultPort)
        url += ':' + std::to_string(address.port);
    url += requestTarget(address.path);
    return url;
}

}  // namespace tq::check
