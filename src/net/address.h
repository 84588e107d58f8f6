#pragma once
// Reading an address the way a browser's URL parser reads an http or https address (the WHATWG
// URL standard's basic URL parser, also against a base URL for a redirect's Location), and
// building what goes on the request line. Pure functions: no network, so they can be tested and
// fuzzed alone.
#include <optional>
#include <string>
#include <string_view>

namespace tq::check {

struct Address {
    std::string scheme;    // "http" or "https"
    std::string user;      // as the credentials carry it: UTF-8, %XX decoded
    std::string password;  // likewise
    // As asked of the network: lower-case ASCII (a name written in Chinese by its IDNA form),
    // an IPv4 address in dotted decimal whatever form it was written in, an IPv6 address in
    // brackets and compressed.
    std::string host;
    int port = 0;  // the port the address names, or the scheme's default
    // Path and query as the request line carries them: printable ASCII, starting with '/',
    // every character outside ASCII as its UTF-8 bytes percent-encoded. The fragment never goes.
    std::string target;
};

// Why an address cannot be fetched.
enum class AddressFault {
    None,
    Empty,            // nothing but blanks
    NoScheme,         // no "scheme:" in front
    OtherScheme,      // a scheme other than http or https
    LongCredentials,  // user name or password over 127 bytes
    BadHost,          // no host, or one no browser would ask for
    BadPort,          // not a number, over 65535, or 0
    LongPath,         // path, query and fragment over 2047 bytes
};

struct AddressReading {
    std::optional<Address> address;  // empty when `fault` is not None
    AddressFault fault = AddressFault::None;
    std::string_view why;  // a few English words on what failed; empty when nothing did
};

// Code page 936 bytes in. Blanks and control bytes around the address go, tabs and line breaks
// inside it go, and each character outside ASCII is read as the Unicode character it stands for
// (a byte that is no character of the code page as that byte). The limits are counted in bytes
// as written: host 255, user name and password 127 each, and path, query and fragment together
// 2047 once dot segments are resolved.
AddressReading readAddress(std::string_view address);
inline std::optional<Address> parseAddress(std::string_view address) {
    return readAddress(address).address;
}

// A redirect's Location (the header's bytes) as a browser resolves it against `base`, the
// address that answered: relative to it unless it names its own host, and to http or https
// only. A Location that is valid UTF-8 is read as UTF-8; in any other every byte beyond ASCII
// stands for itself, and is sent percent-encoded. The length limits of readAddress do not hold
// here. Credentials a relative Location keeps are the base's; the fetch decides where they go.
AddressReading resolveAddress(std::string_view location, const Address& base);

// What the HTTP client is given: scheme, host, the port unless it is the scheme's default, and
// the request target. Credentials are not part of it; they travel apart.
std::string requestUrl(const Address& address);

// An address the network has seen (ASCII, perhaps with raw bytes from a server) as a person
// reads it, in UTF-8, without credentials: a host in IDNA form shown in its own characters, and
// escapes that spell a visible character outside ASCII decoded. Escapes of ASCII, of blanks and
// of invisible characters stay escaped, and any byte that is not UTF-8 is escaped, so the text
// names the same place and is always valid UTF-8.
std::string shownAddress(std::string_view url);

// Whether `shown` (a shownAddress) is the address the user wrote (`written`, code page 936) in
// the same characters, but for the '/' a bare host gets and blanks around it: when it is not, the
// request went to, or asked for, something the line does not show as such.
bool isAsWritten(std::string_view written, std::string_view shown);

}  // namespace tq::check
