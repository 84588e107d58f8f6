#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "httpserver.h"
#include "net/fetch.h"

namespace tq::check {
namespace {

using test::Action;
using test::HttpServer;
using test::Request;
using test::ScopedEnv;

// The process's proxy comes from the environment. The variables are set before the proxy's own
// threads start and restored after they have ended.
TEST(FetchProxy, RequestsGoThroughTheProxyTheEnvironmentNames) {
    ScopedEnv noProxy("no_proxy", std::nullopt), noProxyUpper("NO_PROXY", std::nullopt),
        allProxy("all_proxy", std::nullopt), allProxyUpper("ALL_PROXY", std::nullopt);
    std::optional<ScopedEnv> httpProxy;
    {
        // The port is known only once the proxy listens; its threads never read the environment.
        HttpServer proxy([](const Request& r) {
            if (r.target == "http://mine.invalid/away")
                return Action::reply(test::response(302, "", {"Location: //other.invalid/x?"}));
            if (r.target == "http://mine.invalid/home")
                return Action::reply(test::response(302, "", {"Location: x\\..\\y?"}));
            if (r.target == "http://origin.invalid/moved")
                return Action::reply(test::response(
                    302, "", {"Location: http://%E4%B8%AD%E6%96%87%ED%95%9C.invalid/page"}));
            return Action::reply(test::response(200, "via proxy"));
        });
        httpProxy.emplace("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));

        Fetcher fetcher;
        // The name does not resolve: only the proxy can have answered.
        EXPECT_EQ(fetcher.fetch("http://origin.invalid/a/../page?x=1#frag"), "via proxy");
        ASSERT_EQ(proxy.requests().size(), 1u);
        const Request r = proxy.requests()[0];
        EXPECT_EQ(r.method + " " + r.target + " " + r.version,
                  "GET http://origin.invalid/page?x=1 HTTP/1.0");
        EXPECT_EQ(r.header("Host"), "origin.invalid");
        EXPECT_EQ(r.all("Accept"), std::vector<std::string>{"*/*"});

        // Addresses go out as a browser's URL parser reads them: to the host it finds, with
        // credentials only when they stand before that host's '@'. Typed in Chinese (code page
        // 936 bytes): the path in escaped UTF-8, the host in its IDNA form, escaped credentials
        // decoded.
        const struct {
            std::string address, requestLine, host, authorization;
        } typed[] = {
            {"http://mine.invalid:18080\\@other.invalid:18080/",
             "GET http://mine.invalid:18080/@other.invalid:18080/ HTTP/1.0", "mine.invalid:18080",
             ""},
            {"http://me:pw@mine.invalid\\@other.invalid/",
             "GET http://mine.invalid/@other.invalid/ HTTP/1.0", "mine.invalid",
             "Basic bWU6cHc="},  // me:pw
            {"http://a@b:pw@Mine.Invalid:80/", "GET http://mine.invalid/ HTTP/1.0", "mine.invalid",
             "Basic YUBiOnB3"},  // a@b:pw
            {"http:\\mine.invalid\\a\\%2E%2e\\b c\t?x='y'#f",
             "GET http://mine.invalid/b%20c?x=%27y%27 HTTP/1.0", "mine.invalid", ""},
            {"http://%E4%B8%AD%E6%96%87.invalid/\"{}",
             "GET http://xn--fiq228c.invalid/%22%7B%7D HTTP/1.0", "xn--fiq228c.invalid", ""},
            {"http://0x7f.1:9/x?a", "GET http://127.0.0.1:9/x?a HTTP/1.0", "127.0.0.1:9", ""},
            {"http://origin.invalid/\xD6\xD0\xCE\xC4\xD2\xB3\xC3\xE6.html?q=\xD6\xD0",
             "GET http://origin.invalid/%E4%B8%AD%E6%96%87%E9%A1%B5%E9%9D%A2.html?q=%E4%B8%AD "
             "HTTP/1.0",
             "origin.invalid", ""},
            {"http://\xD6\xD0\xCE\xC4.invalid/a", "GET http://xn--fiq228c.invalid/a HTTP/1.0",
             "xn--fiq228c.invalid", ""},
            {"http://user:p%40ss@origin.invalid/", "GET http://origin.invalid/ HTTP/1.0",
             "origin.invalid", "Basic dXNlcjpwQHNz"},  // user:p@ss
            // an empty query reaches the proxy as a browser sends it (libcurl alone dropped it)
            {"http://origin.invalid/p?#f", "GET http://origin.invalid/p? HTTP/1.0",
             "origin.invalid", ""},
            {"http://origin.invalid?", "GET http://origin.invalid/? HTTP/1.0", "origin.invalid",
             ""},
            // after a redirect: credentials only within their own origin
            {"http://me:pw@mine.invalid/away", "GET http://other.invalid/x? HTTP/1.0",
             "other.invalid", ""},
            {"http://me:pw@mine.invalid/home", "GET http://mine.invalid/y? HTTP/1.0",
             "mine.invalid", "Basic bWU6cHc="},
        };
        for (std::size_t i = 0; i < std::size(typed); ++i) {
            SCOPED_TRACE(typed[i].requestLine);
            EXPECT_EQ(fetcher.fetch(typed[i].address), "via proxy");
            const Request t = proxy.requests().back();
            EXPECT_EQ(t.method + " " + t.target + " " + t.version, typed[i].requestLine);
            EXPECT_EQ(t.header("Host"), typed[i].host);
            if (typed[i].authorization.empty())
                EXPECT_FALSE(t.header("Authorization"));
            else
                EXPECT_EQ(t.header("Authorization"), typed[i].authorization);
        }

        // Where a request went is shown in its own characters, also beyond code page 936 (it
        // once came out as mojibake): where a redirect sent it (whether or not libcurl could
        // follow an escaped host), and where the address named it otherwise.
        EXPECT_EQ(fetcher.get("http://origin.invalid/moved").finalAddress,
                  "http://\xE4\xB8\xAD\xE6\x96\x87\xED\x95\x9C.invalid/page");
        EXPECT_EQ(fetcher.get(typed[0].address).finalAddress,
                  "http://mine.invalid:18080/@other.invalid:18080/");

        // What no_proxy names goes straight to the server, the empty query still kept.
        HttpServer direct(
            [](const Request&) { return Action::reply(test::response(200, "direct")); });
        ScopedEnv bypass("no_proxy", "127.0.0.1");
        const std::size_t proxied = proxy.requests().size();
        EXPECT_EQ(fetcher.fetch(direct.url("/p?")), "direct");
        EXPECT_EQ(proxy.requests().size(), proxied);
        ASSERT_EQ(direct.requests().size(), 1u);
        EXPECT_EQ(direct.requests()[0].target, "/p?");
    }
}

}  // namespace
}  // namespace tq::check
