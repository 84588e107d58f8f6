#include <gtest/gtest.h>

#include <string>

#include "net/address.h"

namespace tq::check {
namespace {

// Each expected URL below was worked out by hand from the WHATWG URL standard's basic URL parser
// (no base URL) and its serialisers: what a browser asks for when the address is typed or
// pasted. Addresses are code page 936 bytes, as the address box keeps them.
struct Case {
    std::string address;
    std::string url;  // requestUrl: scheme, host, non-default port, path and query
    std::string user = {}, password = {};
};

void expectRequests(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->address.substr(0, 80));
        const AddressReading r = readAddress(c->address);
        ASSERT_TRUE(r.address) << r.why;
        EXPECT_EQ(r.fault, AddressFault::None);
        EXPECT_EQ(requestUrl(*r.address), c->url);
        EXPECT_EQ(r.address->user, c->user);
        EXPECT_EQ(r.address->password, c->password);
    }
}

TEST(ReadAddress, SchemeSlashesAndWhiteSpaceAsABrowserReadsThem) {
    const Case cases[] = {
        {"http://host", "http://host/"},
        {"https://host", "https://host/"},
        {"HtTpS://Host/", "https://host/"},
        // C0 controls and blanks around go; DEL is no control there and is escaped
        {" \t\x01 http://host/x \r\n\x1f ", "http://host/x"},
        {"http://host/x\x7f", "http://host/x%7F"},
        // tabs and line breaks anywhere are dropped, not escaped
        {"ht\ttp://ho\nst/a\r\nb?c\td", "http://host/ab?cd"},
        // any number of slashes, either way round, or none
        {"http:host/x", "http://host/x"},
        {"http:/host/x", "http://host/x"},
        {"http:///host/x", "http://host/x"},
        {"http:\\\\host\\x", "http://host/x"},
        {"https:/\\/\\host", "https://host/"},
        // '\' ends the authority: the '@' after it is part of the path, and no credentials exist
        {"http://mine.example:18080\\@other.example:18080/",
         "http://mine.example:18080/@other.example:18080/"},
        {"http://mine.example\\x@other.example/", "http://mine.example/x@other.example/"},
        // credentials: the last '@' of the authority, the first ':' after the user name
        {"http://u:p:q@host:1/", "http://host:1/", "u", "p:q"},
        {"http://a@b@host/", "http://host/", "a@b"},
        {"http://@host/", "http://host/"},
        {"http://user:p%40ss@h/", "http://h/", "user", "p@ss"},
        {"http://%E7%94%A8:a%3Ab%25@h/", "http://h/", "\xE7\x94\xA8", "a:b%"},
        {"http://\xD3\xC3\xBB\xA7:%zz%4@h/", "http://h/", "\xE7\x94\xA8\xE6\x88\xB7", "%zz%4"},
        {"http://u@\x81\x40.com/", "http://xn--6gq.com/", "u"},  // 0x40 here is no '@'
        // ports: the default one is dropped, leading zeros are allowed, an empty one is none
        {"http://host:80/a", "http://host/a"},
        {"https://host:443/a", "https://host/a"},
        {"http://host:443/a", "http://host:443/a"},
        {"http://host:0080/", "http://host/"},
        {"http://host:/x", "http://host/x"},
        {"http://[::1]:8080", "http://[::1]:8080/"},
        // an address ends at its first zero byte
        {std::string("http://a\0evil:8080/x", 20), "http://a/"},
    };
    expectRequests(std::begin(cases), std::end(cases));
}

TEST(ReadAddress, PathAndQueryAsABrowserSendsThem) {
    const std::string p2046(2046, 'p');
    const Case cases[] = {
        {"http://host:8080/a/../b.html?x=1#part", "http://host:8080/b.html?x=1"},
        // dot segments in the path only, escaped ones too; never in query or fragment
        {"http://h/a/./b/../../c/./d/..", "http://h/c/"},
        {"http://h/../../x", "http://h/x"},
        {"http://h/a//b/.", "http://h/a//b/"},
        {"http://h/%2e%2E/a/%2E/b/.%2e/c/%2E./d/%2e%2e", "http://h/a/"},
        {"http://h/a\\b\\..\\c", "http://h/a/c"},
        {"http://h/a?x=/../y#/./z", "http://h/a?x=/../y"},
        {"http://h/...", "http://h/..."},
        // the path set escapes " < > ` { } ^ and blanks; the special-query set " < > ' and blanks
        {"http://h/\"<>`{}^ |!$&()*+,;=:@~[]", "http://h/%22%3C%3E%60%7B%7D%5E%20|!$&()*+,;=:@~[]"},
        {"http://h/?\"<>`{}^ |'?\\", "http://h/?%22%3C%3E`{}^%20|%27?\\"},
        // escapes written stay as they are, a '%' that starts none too
        {"http://h/%41%zz%D6%D0?a=%20&b=%", "http://h/%41%zz%D6%D0?a=%20&b=%"},
        // an empty query is kept, a fragment never goes
        {"http://h/x?", "http://h/x?"},
        {"http://h?", "http://h/?"},
        {"http://h/x?#f", "http://h/x?"},
        {"http://h#f?g", "http://h/"},
        {"http://host?q=1", "http://host/?q=1"},
        // characters outside ASCII: their UTF-8 bytes escaped, alike in path and query; a byte
        // that is no character of the code page escaped as itself
        {"http://h/\xD6\xD0\xCE\xC4\xD2\xB3\xC3\xE6.html?q=\xD6\xD0",
         "http://h/%E4%B8%AD%E6%96%87%E9%A1%B5%E9%9D%A2.html?q=%E4%B8%AD"},
        {"http://h/\x80", "http://h/%E2%82%AC"},  // the code page's euro sign
        {"http://h/\xC4\x7F\xC4", "http://h/%C4%7F%C4"},
        {"http://h/\xD6\xD0\xFF\xCE\xC4", "http://h/%E4%B8%AD%FF%E6%96%87"},
        // a no-break space the list gave as its UTF-8 escape stays that
        {"http://h/a%C2%A0b", "http://h/a%C2%A0b"},
        // the limit counts the path as written once dot segments are resolved
        {"http://h/" + p2046, "http://h/" + p2046},
        {"http://h/a/../" + p2046, "http://h/" + p2046},
    };
    expectRequests(std::begin(cases), std::end(cases));
}

TEST(ReadAddress, HostsAsABrowserAsksForThem) {
    const std::string h255(255, 'h');
    const Case cases[] = {
        {"http://EXAMPLE.com/", "http://example.com/"},
        {"http://ex%61mple.com/", "http://example.com/"},
        {"http://my_host.example./", "http://my_host.example./"},
        {"http://" + h255 + "/", "http://" + h255 + "/"},
        // names outside ASCII by their IDNA form, also when written escaped
        {"http://\xD6\xD0\xCE\xC4.example/", "http://xn--fiq228c.example/"},
        {"http://%E4%B8%AD%E6%96%87.example/", "http://xn--fiq228c.example/"},
        {"http://WWW.\xD6\xD0\xCE\xC4\xA1\xA3"
         "COM:81/",
         "http://www.xn--fiq228c.com:81/"},  // ideographic full stop between labels
        {"http://\x81\x40.com/", "http://xn--6gq.com/"},
        {"http://xn--fiq228c.example/", "http://xn--fiq228c.example/"},
        // a host ending in a number is an IPv4 address in any of its written forms
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://0177.0.0.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://127.1:8080/", "http://127.0.0.1:8080/"},
        {"http://1.2.65535/", "http://1.2.255.255/"},
        {"http://127.0.0.1./", "http://127.0.0.1/"},
        {"http://0x/", "http://0.0.0.0/"},
        {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
        // IPv6 compressed at the first longest run of zeros, in lower case
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[2001:DB8::1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
    };
    expectRequests(std::begin(cases), std::end(cases));
}

TEST(ReadAddress, SaysWhichPartStandsInTheWay) {
    const std::string p2046(2046, 'p');
    const std::string u127(127, 'u');
    const struct {
        std::string address;
        AddressFault fault;
    } cases[] = {
        {"", AddressFault::Empty},
        {" \t\r\n", AddressFault::Empty},
        {"host/path", AddressFault::NoScheme},
        {"127.0.0.1:8080/x", AddressFault::NoScheme},
        {"://host/", AddressFault::NoScheme},
        {"1http://host/", AddressFault::NoScheme},
        {std::string("\xff\x00\x01http://h/", 9), AddressFault::NoScheme},
        {"ftp://h/x", AddressFault::OtherScheme},
        {"file:///c:/x", AddressFault::OtherScheme},
        {"localhost:8080/", AddressFault::OtherScheme},  // read as the scheme "localhost"
        {"http://", AddressFault::BadHost},
        {"http:///", AddressFault::BadHost},
        {"http://user@/x", AddressFault::BadHost},
        {"http://user@:80/", AddressFault::BadHost},
        {"http://a b/", AddressFault::BadHost},
        {"http://a<b/", AddressFault::BadHost},
        {"http://a^b/", AddressFault::BadHost},
        {"http://a%25b/", AddressFault::BadHost},
        {"http://a%2Fb.example/", AddressFault::BadHost},
        {"http://" + std::string(256, 'h') + "/", AddressFault::BadHost},
        {"http://192.168.0.257/", AddressFault::BadHost},
        {"http://1.2.3.4.5/", AddressFault::BadHost},
        {"http://1.256.3/", AddressFault::BadHost},
        {"http://foo.09/", AddressFault::BadHost},
        {"http://1..2/", AddressFault::BadHost},
        {"http://[::1/", AddressFault::BadHost},
        {"http://[::1]x/", AddressFault::BadHost},
        {"http://[1::2::3]/", AddressFault::BadHost},
        {"http://[g::1]/", AddressFault::BadHost},
        {"http://[::\xD6\xD0]/", AddressFault::BadHost},
        // a byte that is no character, an ideographic space, a full-width solidus (they would
        // map to a blank and a '/')
        {"http://\xD6\xD0\xFF.example/", AddressFault::BadHost},
        {"http://\xA1\xA1.example/", AddressFault::BadHost},
        {"http://\xD6\xD0\xA3\xAF"
         "evil.example/",
         AddressFault::BadHost},
        {"http://host:99999/", AddressFault::BadPort},
        {"http://host:0/", AddressFault::BadPort},
        {"http://host:8o/", AddressFault::BadPort},
        {"http://a:1:80/", AddressFault::BadPort},
        {"http://user:pa://user:pass@h", AddressFault::BadPort},
        {"http://h/" + p2046 + "p", AddressFault::LongPath},
        {"http://h/" + p2046.substr(0, 2039) + "?abcdef#g", AddressFault::LongPath},
        {"http://" + u127 + "u@h/", AddressFault::LongCredentials},
        {"http://u:" + u127 + "p@h/", AddressFault::LongCredentials},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 80));
        const AddressReading r = readAddress(c.address);
        EXPECT_FALSE(r.address);
        EXPECT_EQ(r.fault, c.fault) << r.why;
        EXPECT_FALSE(r.why.empty());
    }
    // At the limits it still parses.
    EXPECT_TRUE(parseAddress("http://" + u127 + ":" + u127 + "@h/"));
}

// A redirect's Location resolved against the address that answered. Each expected URL was worked
// out by hand from the WHATWG URL standard's basic URL parser with a base URL (its relative,
// relative slash, special relative or authority and path states, then the serialiser), as a
// browser resolves a Location; several are the standard's own examples against the base
// "http://example.org/foo/bar". Locations are the header's bytes: UTF-8 when they are valid
// UTF-8, otherwise each byte beyond ASCII stands for itself.
TEST(ResolveAddress, ALocationIsReadAgainstTheAddressThatAnswered) {
    const struct {
        std::string base, location, url;
    } cases[] = {
        {"http://example.org/foo/bar", "", "http://example.org/foo/bar"},
        {"http://example.org/foo/bar", "  \t", "http://example.org/foo/bar"},
        {"http://example.org/foo/bar", "#frag", "http://example.org/foo/bar"},
        // path-relative: against the base's folder, dot segments (escaped ones too) resolved
        {"http://example.org/foo/bar", "test.txt", "http://example.org/foo/test.txt"},
        {"http://example.org/foo/bar", " foo.com  ", "http://example.org/foo/foo.com"},
        {"http://example.org/foo/bar", "\t   :foo.com   \n", "http://example.org/foo/:foo.com"},
        {"http://example.org/foo/bar", ".", "http://example.org/foo/"},
        {"http://example.org/foo/bar", "..", "http://example.org/"},
        {"http://example.org/foo/bar", "./test.txt", "http://example.org/foo/test.txt"},
        {"http://example.org/foo/bar", "../aaa/test.txt", "http://example.org/aaa/test.txt"},
        {"http://example.org/foo/bar", "../../../test.txt", "http://example.org/test.txt"},
        {"http://example.org/foo/bar", "%2e%2E/x/%2e/y", "http://example.org/x/y"},
        {"http://example.org/a/b/", "c\\d\\..\\e", "http://example.org/a/b/c/e"},
        {"http://example.org/foo/bar?q", "x", "http://example.org/foo/x"},
        // the base's own scheme without two slashes stays relative
        {"http://example.org/foo/bar", "http:foo.com", "http://example.org/foo/foo.com"},
        {"http://example.org/foo/bar", "http:/example.com/", "http://example.org/example.com/"},
        {"http://example.org/foo/bar", "HTTP:\\\\example.com/x", "http://example.com/x"},
        // another scheme is read as an absolute address, slashes or none
        {"http://example.org/foo/bar", "https:example.com/", "https://example.com/"},
        {"https://example.org/foo/bar", "http:/\\example.com:81", "http://example.com:81/"},
        // from the root, and to another host: two slashes of either kind
        {"http://example.org:81/foo/bar", "/a/ /c", "http://example.org:81/a/%20/c"},
        {"http://example.org/foo/bar", "\\x\\..\\y", "http://example.org/y"},
        {"http://example.org:81/foo/bar", "//server/file", "http://server/file"},
        {"http://example.org/foo/bar", "\\\\server\\file", "http://server/file"},
        {"http://example.org/foo/bar", "/\\server:8080", "http://server:8080/"},
        {"https://example.org/foo", "//server", "https://server/"},
        // the query: its own, or the base's when only a fragment follows; an empty one kept
        {"http://example.org/foo/bar?old", "?x='1'", "http://example.org/foo/bar?x=%271%27"},
        {"http://example.org/foo/bar?old", "?", "http://example.org/foo/bar?"},
        {"http://example.org/foo/bar?old", "#f", "http://example.org/foo/bar?old"},
        {"http://example.org/foo/bar?", "", "http://example.org/foo/bar?"},
        // tabs and line breaks go; the encode sets as in a typed address
        {"http://example.org/", "/a\tb\nc\r?d\te", "http://example.org/abc?de"},
        {"http://example.org/", "/\"<>`{}^?\"<>`{}^",
         "http://example.org/%22%3C%3E%60%7B%7D%5E?%22%3C%3E`{}^"},
        {"http://example.org/", "http://f:21/ b ? d # e ", "http://f:21/%20b%20?%20d%20"},
        // hosts as a typed address reads them: escaped, numeric, in IDNA form
        {"http://example.org/", "http://%31%32%37.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"http://example.org/", "//0x7f.1/", "http://127.0.0.1/"},
        {"http://example.org/", "http://EX%41MPLE.com/", "http://example.com/"},
        {"http://example.org/", "//\xE4\xB8\xAD\xE6\x96\x87.example/",
         "http://xn--fiq228c.example/"},
        // UTF-8 read as UTF-8; other bytes escaped as they are
        {"http://example.org/a", "/\xE8\xB7\xAF?\xE8\xB7\xAF",
         "http://example.org/%E8%B7%AF?%E8%B7%AF"},
        {"http://example.org/a", "/\xD6\xD0\xCE\xC4?\xD6\xD0",
         "http://example.org/%D6%D0%CE%C4?%D6%D0"},
        {"http://example.org/a", "x\xE8\xB7", "http://example.org/x%E8%B7"},
        // no limit on a Location's length
        {"http://example.org/", "/" + std::string(5000, 'p'),
         "http://example.org/" + std::string(5000, 'p')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.location.substr(0, 60));
        const auto base = parseAddress(c.base);
        ASSERT_TRUE(base);
        const AddressReading r = resolveAddress(c.location, *base);
        ASSERT_TRUE(r.address) << r.why;
        EXPECT_EQ(requestUrl(*r.address), c.url);
    }

    // Credentials: a relative Location keeps the base's, one that names a host has its own.
    const auto withUser = parseAddress("http://me:pw@example.org/a");
    ASSERT_TRUE(withUser);
    EXPECT_EQ(resolveAddress("/b", *withUser).address->user, "me");
    EXPECT_EQ(resolveAddress("//other/", *withUser).address->user, "");

    const struct {
        std::string location;
        AddressFault fault;
    } refused[] = {
        {"ftp://example.org/", AddressFault::OtherScheme},
        {"file:///etc/passwd", AddressFault::OtherScheme},
        {"mailto:me@example.org", AddressFault::OtherScheme},
        {"javascript:alert(1)", AddressFault::OtherScheme},
        {"localhost:8080/", AddressFault::OtherScheme},
        {"http://", AddressFault::BadHost},
        {"//", AddressFault::BadHost},
        {"https://a b/", AddressFault::BadHost},
        {"//\xD6\xD0.example/", AddressFault::BadHost},  // a byte that is no character
        {"//[::1/", AddressFault::BadHost},
        {"http://h:99999/", AddressFault::BadPort},
    };
    const auto base = parseAddress("http://example.org/foo/bar");
    ASSERT_TRUE(base);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.location);
        const AddressReading r = resolveAddress(c.location, *base);
        EXPECT_FALSE(r.address);
        EXPECT_EQ(r.fault, c.fault) << r.why;
    }
}

// What the window and the twin show of where a request went: the characters, not the escapes.
TEST(ShownAddress, DecodesWhatAReaderCanSeeAndNothingElse) {
    const struct {
        std::string url, shown;
    } cases[] = {
        {"http://host/a?b=1", "http://host/a?b=1"},
        {"http://xn--fiq228c.example/", "http://\xE4\xB8\xAD\xE6\x96\x87.example/"},
        {"http://XN--FIQ228C.example:8080/x", "http://\xE4\xB8\xAD\xE6\x96\x87.example:8080/x"},
        // a host outside code page 936 (Korean) keeps its own characters
        {"http://xn--3e0b707e.example/", "http://\xED\x95\x9C\xEA\xB5\xAD.example/"},
        {"http://h/%E4%B8%AD%E6%96%87?q=%ED%95%9C",
         "http://h/\xE4\xB8\xAD\xE6\x96\x87?q=\xED\x95\x9C"},
        // ASCII escapes, blanks and invisible characters stay escaped
        {"http://h/%41%20%2F%25?%C2%A0%E2%80%8B%EF%BB%BF",
         "http://h/%41%20%2F%25?%C2%A0%E2%80%8B%EF%BB%BF"},
        // escapes that are no UTF-8 stay; raw bytes that are none are escaped
        {"http://h/%E4%B8%FF%C4", "http://h/%E4%B8%FF%C4"},
        {"http://h/\xE4\xB8\xAD\xFF", "http://h/\xE4\xB8\xAD%FF"},
        {"http://[::1]:81/", "http://[::1]:81/"},
        {"http://user:secret@h/x", "http://h/x"},  // never a password on the screen
        {"http://h/a--b?c=xn--d", "http://h/a--b?c=xn--d"},
        {"http://a.Xn--fiq228c.example/", "http://a.\xE4\xB8\xAD\xE6\x96\x87.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(shownAddress(c.url), c.shown);
    }
}

TEST(ShownAddress, TellsWhenTheRequestWentElsewhereThanTheLineShows) {
    const struct {
        std::string written;
        bool same;
    } cases[] = {
        {"http://host", true},
        {"http://host/a?b#frag", true},
        {"http://user:pw@host/", true},
        {" http://host/a b ", true},
        {"http://\xD6\xD0\xCE\xC4.example/\xD2\xB3", true},
        {"http://mine.example:18080\\@other.example:18080/", false},
        {"http://Host/", false},
        {"http:host/", false},
        {"http://0x7f.1/", false},
        {"http://host/a/../b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const auto a = parseAddress(c.written);
        ASSERT_TRUE(a);
        EXPECT_EQ(isAsWritten(c.written, shownAddress(requestUrl(*a))), c.same);
    }
}

}  // namespace
}  // namespace tq::check
