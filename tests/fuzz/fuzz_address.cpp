// Any bytes as an address, taken as far as the fetch takes it before the network: parsing never
// crashes, what it accepts keeps within the limits, a host comes out in the ASCII form DNS asks
// for, the URL built from it is safe to put on a request line and reads back as itself, and
// libcurl reads that URL as the same host, port and target we parsed.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/address.h"
#include "page/charset.h"

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
    void operator()(char* s) const { curl_free(s); }
};
using Text = std::unique_ptr<char, TextDeleter>;

Text part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* s = nullptr;
    if (curl_url_get(url, which, &s, flags) != CURLUE_OK)
        return nullptr;
    return Text(s);
}

bool onRequestLine(std::string_view target) {
    if (target.empty() || target.front() != '/')
        return false;
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '#')
            return false;
    }
    return true;
}

bool isPlainName(std::string_view host) {
    bool letter = false;
    for (char c : host) {
        const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
        if (!(lower || upper || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
        // Letters that no numeric IPv4 form (hex digits, "0x") can hold.
        const char folded = upper ? static_cast<char>(c - 'A' + 'a') : c;
        if (c == '-' || ((lower || upper) && folded > 'f' && folded != 'x'))
            letter = true;
    }
    return letter;
}

// libcurl's own reading of the URL we hand it: where it connects and what it asks for must be
// what our parse decided, or a credential or request could go somewhere the address never named.
void agreesWithLibcurl(const tq::check::Address& a, const std::string& url) {
    const std::string& target = a.target;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return;  // refused outright: the fetch fails without traffic
    Text host = part(u.get(), CURLUPART_HOST);
    Text port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    Text path = part(u.get(), CURLUPART_PATH);
    Text query = part(u.get(), CURLUPART_QUERY);
    FUZZ_REQUIRE(host && port && path);
    // libcurl writes a numeric IPv4 host in dotted decimal and decodes escapes in a host; a
    // host that is plainly a name must come out as it went in.
    if (isPlainName(a.host))
        FUZZ_REQUIRE(host.get() == a.host);
    FUZZ_REQUIRE(port.get() == std::to_string(a.port));
    FUZZ_REQUIRE(!part(u.get(), CURLUPART_USER));
    std::string sent = path.get();
    if (query) {
        sent += '?';
        sent += query.get();
    }
    // libcurl drops a lone '?' with nothing after it.
    FUZZ_REQUIRE(sent == target || sent + "?" == target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    const tq::check::AddressReading r = tq::check::readAddress(text);
    FUZZ_REQUIRE(r.address.has_value() == (r.fault == tq::check::AddressFault::None));
    FUZZ_REQUIRE(r.address.has_value() == r.why.empty());
    // Shown forms are always valid UTF-8, whatever bytes come in.
    FUZZ_REQUIRE(tq::check::isValidUtf8(tq::check::shownAddress(text)));

    // The same bytes as a redirect's Location: what it resolves to is as safe to ask for.
    static const tq::check::Address base = *tq::check::parseAddress("http://base.example:81/a/b?q");
    const tq::check::AddressReading resolved = tq::check::resolveAddress(text, base);
    FUZZ_REQUIRE(resolved.address.has_value() == (resolved.fault == tq::check::AddressFault::None));
    if (resolved.address) {
        const tq::check::Address& to = *resolved.address;
        FUZZ_REQUIRE(to.scheme == "http" || to.scheme == "https");
        FUZZ_REQUIRE(!to.host.empty());
        for (char c : to.host) {
            const auto byte = static_cast<unsigned char>(c);
            FUZZ_REQUIRE(byte > 0x20 && byte < 0x7F && !(c >= 'A' && c <= 'Z'));
        }
        FUZZ_REQUIRE(to.port > 0 && to.port <= 65535);
        FUZZ_REQUIRE(onRequestLine(to.target));
    }
    if (!r.address)
        return 0;
    const tq::check::Address& a = *r.address;
    FUZZ_REQUIRE(a.scheme == "http" || a.scheme == "https");
    FUZZ_REQUIRE(!a.host.empty());
    for (char c : a.host) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_REQUIRE(byte > 0x20 && byte < 0x7F && !(c >= 'A' && c <= 'Z'));
    }
    // Credentials are limited as written; in UTF-8 a byte of the code page takes up to three.
    FUZZ_REQUIRE(a.user.size() <= 3 * 127);
    FUZZ_REQUIRE(a.password.size() <= 3 * 127);
    FUZZ_REQUIRE(a.port > 0 && a.port <= 65535);
    FUZZ_REQUIRE(onRequestLine(a.target));

    const std::string url = tq::check::requestUrl(a);
    FUZZ_REQUIRE(url.starts_with(a.scheme + "://" + a.host));
    FUZZ_REQUIRE(url.ends_with(a.target));
    // The address as shown names the same request: read again, it is the same.
    FUZZ_REQUIRE(tq::check::isAsWritten(url, tq::check::shownAddress(url)));

    // The URL reads back as itself, without credentials: canonical form is a fixed point.
    if (a.target.size() <= 2047 && a.host.size() <= 255) {
        const auto again = tq::check::parseAddress(url);
        FUZZ_REQUIRE(again.has_value());
        FUZZ_REQUIRE(again->scheme == a.scheme);
        FUZZ_REQUIRE(again->host == a.host);
        FUZZ_REQUIRE(again->port == a.port);
        FUZZ_REQUIRE(again->target == a.target);
        FUZZ_REQUIRE(again->user.empty() && again->password.empty());
    }
    // As a Location, the URL names itself whatever the base.
    const auto located = tq::check::resolveAddress(url, base);
    FUZZ_REQUIRE(located.address.has_value());
    FUZZ_REQUIRE(requestUrl(*located.address) == url);
    agreesWithLibcurl(a, url);
    return 0;
}
