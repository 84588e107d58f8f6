#include <gtest/gtest.h>

#include <string>

#include "check/address.h"

namespace tq::check {
namespace {

struct ParseCase {
    std::string address;
    bool parses = false;
    std::string scheme = {}, user = {}, password = {}, host = {};
    int port = 0;
    std::string path = {};
};

TEST(ParseAddress, SplitsAndCanonicalises) {
    const std::string longHost(255, 'h');
    const std::string longPath = "/" + std::string(2046, 'p');
    const std::string longUser(127, 'u');
    const ParseCase cases[] = {
        {"http://host", true, "http", "", "", "host", 80, ""},
        {"https://host", true, "https", "", "", "host", 443, ""},
        {"http://host:8080/a/../b.html?x=1#part", true, "http", "", "", "host", 8080,
         "/b.html?x=1#part"},
        {"HtTpS://Host/", true, "https", "", "", "Host", 443, "/"},
        {" \t http://host/x \r\n ", true, "http", "", "", "host", 80, "/x"},
        {"http://u:p:q@host:1/", true, "http", "u", "p:q", "host", 1, "/"},
        {"http://a@b@host/", true, "http", "a@b", "", "host", 80, "/"},
        {"http://[::1]:81/x", true, "http", "", "", "[::1]", 81, "/x"},
        {"http://host:/x", true, "http", "", "", "host", 80, "/x"},
        {"http://host?q=1", true, "http", "", "", "host", 80, "?q=1"},
        // dot segments in the path only, never in query or fragment
        {"http://h/a/./b/../../c/./d/..", true, "http", "", "", "h", 80, "/c/"},
        {"http://h/../../x", true, "http", "", "", "h", 80, "/x"},
        {"http://h/a//b/.", true, "http", "", "", "h", 80, "/a//b/"},
        {"http://h/a?x=/../y#/./z", true, "http", "", "", "h", 80, "/a?x=/../y#/./z"},
        {"http://h/%2e%2e/a%20b", true, "http", "", "", "h", 80, "/%2e%2e/a%20b"},
        {"ftp://h/x", true, "ftp", "", "", "h", 0, "/x"},
        // limits: at the limit parses, one over does not
        {"http://" + longHost + "/", true, "http", "", "", longHost, 80, "/"},
        {"http://" + longHost + "h/", false},
        {"http://h" + longPath, true, "http", "", "", "h", 80, longPath},
        {"http://h" + longPath + "p", false},
        {"http://h" + longPath.substr(0, 2040) + "?abcdef#g", false},
        {"http://h/a/../" + longPath.substr(1), true, "http", "", "", "h", 80, longPath},
        {"http://" + longUser + ":" + longUser + "@h/", true, "http", longUser, longUser, "h", 80,
         "/"},
        {"http://" + longUser + "u@h/", false},
        {"http://u:" + longUser + "p@h/", false},
        // malformed
        {"", false},
        {"   ", false},
        {"host/path", false},
        {"127.0.0.1:8080/x", false},
        {"http://", false},
        {"http:///path", false},
        {"http:host/x", false},
        {"://host/", false},
        {"1http://host/", false},
        {"http://user@/x", false},
        {"http://host:99999/", false},
        {"http://host:0/", false},
        {"http://host:8o/", false},
        {"http://[::1/", false},
        {"http://[::1]x/", false},
        {std::string("\xff\x00\x01http://h/", 9), false},
        {"http://a:1:80/", false},
        {"http://user:pa://user:pass@h", false},
        // an address ends at its first zero byte, as the URL handed on does
        {std::string("http://a\0evil:8080/x", 20), true, "http", "", "", "a", 80, ""},
        {std::string("http://h/x?q\0#y", 16), true, "http", "", "", "h", 80, "/x?q"},
        // a host written in Chinese (code page 936) goes by its IDNA form; a path stays as typed
        {"http://\xD6\xD0\xCE\xC4.example/\xD6\xD0", true, "http", "", "", "xn--fiq228c.example",
         80, "/\xD6\xD0"},
        // ideographic full stop between labels, upper case folded
        {"http://WWW.\xD6\xD0\xCE\xC4\xA1\xA3"
         "COM:81/",
         true, "http", "", "", "www.xn--fiq228c.com", 81, "/"},
        // 0x40, the second byte of this character, is no '@'
        {"http://\x81\x40.com/", true, "http", "", "", "xn--6gq.com", 80, "/"},
        {"http://u@\x81\x40.com/", true, "http", "u", "", "xn--6gq.com", 80, "/"},
        // ASCII hosts stay as written
        {"http://Host.example/", true, "http", "", "", "Host.example", 80, "/"},
        // no host: a byte that is no character, an ideographic space or a full-width solidus
        // (they would map to a blank and a '/')
        {"http://\xD6\xD0\xFF.example/", false},
        {"http://\xA1\xA1.example/", false},
        {"http://\xD6\xD0\xA3\xAF"
         "evil.example/",
         false},
        {"http://[::\xD6\xD0]/", false},
        // credentials as the server gets them: %XX decoded, Chinese in UTF-8
        {"http://user:p%40ss@h/", true, "http", "user", "p@ss", "h", 80, "/"},
        {"http://%E7%94%A8:a%3Ab%25@h/", true, "http", "\xE7\x94\xA8", "a:b%", "h", 80, "/"},
        {"http://\xD3\xC3\xBB\xA7:%zz%4@h/", true, "http", "\xE7\x94\xA8\xE6\x88\xB7", "%zz%4", "h",
         80, "/"},
        {"http://a%40b@h/", true, "http", "a@b", "", "h", 80, "/"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 80));
        auto a = parseAddress(c.address);
        ASSERT_EQ(a.has_value(), c.parses);
        if (!a)
            continue;
        EXPECT_EQ(a->scheme, c.scheme);
        EXPECT_EQ(a->user, c.user);
        EXPECT_EQ(a->password, c.password);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->path, c.path);
    }
}

TEST(RequestTarget, CutsFragmentAndEncodesAsBrowsersSendIt) {
    const struct {
        std::string path, target;
    } cases[] = {
        {"", "/"},
        {"#frag", "/"},
        {"/b.html?x=1#part", "/b.html?x=1"},
        {"?q=1", "/?q=1"},
        {"/a#b#c", "/a"},
        // blank and control bytes become %XX, alike in path and query
        {"/a b?c d", "/a%20b?c%20d"},
        // typed characters as their UTF-8 bytes, alike in path and query
        {"/\xD6\xD0\xCE\xC4\xD2\xB3\xC3\xE6.html", "/%E4%B8%AD%E6%96%87%E9%A1%B5%E9%9D%A2.html"},
        {"/\xc4\xe3?\xc4\xe3=\xff", "/%E4%BD%A0?%E4%BD%A0=%FF"},
        {"/\x80", "/%E2%82%AC"},  // the code page's euro sign
        // bytes that are no character keep the escape of their own value
        {"/\xC4\x7F\xC4", "/%C4%7F%C4"},
        {"/\xD6\xD0\xFF\xCE\xC4", "/%E4%B8%AD%FF%E6%96%87"},
        // escapes already written stay as they are
        {"/%D6%D0%CE%C4", "/%D6%D0%CE%C4"},
        {std::string("/\t\x7f\x01?\x00", 6), "/%09%7F%01?%00"},
        // everything else as it stands, existing escapes included
        {"/%41%zz/~!$&'()*+,;=:@?a=%20&b[]=|^`{}\\\"<>",
         "/%41%zz/~!$&'()*+,;=:@?a=%20&b[]=|^`{}\\\"<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(requestTarget(c.path), c.target);
    }
}

TEST(RequestUrl, NamesThePortOnlyWhenNotTheDefault) {
    const struct {
        std::string address, url;
    } cases[] = {
        {"http://host", "http://host/"},
        {"http://host:80/a", "http://host/a"},
        {"http://host:443/a", "http://host:443/a"},
        {"https://host:443/a", "https://host/a"},
        {"HTTPS://u:p@Host:8443/a/../b c?x#f", "https://Host:8443/b%20c?x"},
        {"http://[::1]:8080", "http://[::1]:8080/"},
        {"ftp://h/x", "ftp://h/x"},
        {"http://u:p@\xD6\xD0\xCE\xC4.example:8080/\xD6\xD0?q=\xCE\xC4#\xD6\xD0",
         "http://xn--fiq228c.example:8080/%E4%B8%AD?q=%E6%96%87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto a = parseAddress(c.address);
        ASSERT_TRUE(a);
        EXPECT_EQ(requestUrl(*a), c.url);
    }
}

}  // namespace
}  // namespace tq::check
