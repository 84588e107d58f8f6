// The cookie store across many hosts. Every host name is sent to a local proxy, so no name is
// ever looked up: the test server plays every origin at once. Its own process, since it sets
// the proxy in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "httpserver.h"
#include "net/fetch.h"
#include "text/bytes.h"

namespace tq::check {
namespace {

using test::Action;
using test::HttpServer;
using test::Request;
using test::ScopedEnv;

struct Target {
    std::string host, path;
};

// "http://host/path" as a proxy receives it.
Target split(const std::string& target) {
    const std::string rest = target.substr(target.find("://") + 3);
    const std::size_t slash = rest.find('/');
    return {rest.substr(0, slash), slash == std::string::npos ? "/" : rest.substr(slash)};
}

std::vector<std::string> setCookies(const std::string& prefix, int count) {
    std::vector<std::string> headers;
    for (int i = 0; i < count; ++i)
        headers.push_back("Set-Cookie: " + prefix + std::to_string(i) + "=v; Path=/");
    return headers;
}

// Each origin answers by its path: "/set" sets what the test's table says, "/fillN" sets N
// cookies named after the host, "/go-to/HOST" redirects there, anything else is a plain page.
class FetchCookieStore : public ::testing::Test {
protected:
    FetchCookieStore()
        : noProxy_("no_proxy", std::nullopt),
          noProxyUpper_("NO_PROXY", std::nullopt),
          allProxy_("all_proxy", std::nullopt),
          allProxyUpper_("ALL_PROXY", std::nullopt),
          origins_([this](const Request& r) { return answer(r); }),
          // The port is known only once the server listens; its threads never read the
          // environment.
          proxy_("http_proxy", "http://127.0.0.1:" + std::to_string(origins_.port())) {}

    Action answer(const Request& r) {
        const Target t = split(r.target);
        if (t.path == "/set")
            return Action::reply(test::response(200, "set", sets_));
        if (t.path.rfind("/fill", 0) == 0)
            return Action::reply(test::response(
                200, "filled", setCookies(t.host + "-", std::stoi(t.path.substr(5)))));
        if (t.path.rfind("/one/", 0) == 0)
            return Action::reply(
                test::response(200, "one", {"Set-Cookie: " + t.path.substr(5) + "=1; Path=/"}));
        if (t.path == "/chain") {
            // On host "hN.rest": 50 cookies, then on to "hN+1.rest" up to h10.
            const std::size_t dot = t.host.find('.');
            const int hop = std::stoi(t.host.substr(1, dot - 1));
            std::vector<std::string> headers = setCookies(t.host + "-", 50);
            if (hop == 10)
                return Action::reply(test::response(200, "chain end", headers));
            headers.push_back("Location: http://h" + std::to_string(hop + 1) + t.host.substr(dot) +
                              "/chain");
            return Action::reply(test::response(302, "", headers));
        }
        if (t.path.rfind("/mixed-and-go/", 0) == 0)
            return Action::reply(
                test::response(302, "",
                               {"Set-Cookie: onway=1; Domain=hop.test; Path=/",
                                "Set-Cookie: gone=; Domain=hop.test; Path=/; Max-Age=0",
                                "Location: http://" + t.path.substr(14) + "/"}));
        if (t.path.rfind("/go-to/", 0) == 0)
            return Action::reply(
                test::response(302, "", {"Location: http://" + t.path.substr(7) + "/set"}));
        return Action::reply(test::response(200, "page"));
    }

    // The names of the cookies that a fetch of the host's front page carries.
    std::set<std::string> sentTo(const std::string& host) {
        EXPECT_EQ(fetcher_.fetch("http://" + host + "/"), "page") << host;
        const Request last = origins_.requests().back();
        // Asked for in lower case, as a browser asks.
        std::string lower = host;
        for (char& c : lower)
            c = text::asciiLower(c);
        EXPECT_EQ(last.target, "http://" + lower + "/");
        const std::vector<std::string> names = last.cookieNames();
        return {names.begin(), names.end()};
    }

    ScopedEnv noProxy_, noProxyUpper_, allProxy_, allProxyUpper_;
    std::vector<std::string> sets_;
    HttpServer origins_;
    ScopedEnv proxy_;
    Fetcher fetcher_;
};

TEST_F(FetchCookieStore, CookiesGoToTheirHostAndTheDomainsBelowIt) {
    sets_ = {"Set-Cookie: wide=1; Domain=example.test; Path=/", "Set-Cookie: narrow=1; Path=/"};
    EXPECT_EQ(fetcher_.fetch("http://www.example.test/set"), "set");
    // Set by the target of a redirect: it belongs to that host, not to the one asked for.
    sets_ = {"Set-Cookie: there=1; Path=/"};
    EXPECT_EQ(fetcher_.fetch("http://www.example.test/go-to/elsewhere.test"), "set");

    using Names = std::set<std::string>;
    const struct {
        std::string host;
        Names sent;
    } cases[] = {
        {"www.example.test", {"wide", "narrow"}},
        {"WWW.Example.TEST", {"wide", "narrow"}},
        {"shop.example.test", {"wide"}},
        {"a.b.example.test", {"wide"}},
        {"example.test", {"wide"}},
        {"elsewhere.test", {"there"}},
        {"notexample.test", {}},
        {"example.test.other", {}},
        {"127.0.0.1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sentTo(c.host), c.sent) << c.host;
    EXPECT_EQ(fetcher_.storedCookies("example.test"), 1u);
    EXPECT_EQ(fetcher_.storedCookies("www.example.test"), 1u);
    EXPECT_EQ(fetcher_.storedCookies("elsewhere.test"), 1u);
    EXPECT_EQ(fetcher_.storedCookies(), 3u);
}

TEST_F(FetchCookieStore, TheWholeStoreDropsTheLeastRecentlyUsedDomainFirst) {
    const std::size_t perDomain = Fetcher::kMaxCookiesPerDomain;
    const std::size_t domains = Fetcher::kMaxCookies / perDomain;
    auto host = [](std::size_t i) { return "d" + std::to_string(i) + ".test"; };
    for (std::size_t i = 0; i < domains; ++i)
        fetcher_.fetch("http://" + host(i) + "/fill" + std::to_string(perDomain));
    ASSERT_EQ(fetcher_.storedCookies(), Fetcher::kMaxCookies);

    EXPECT_EQ(sentTo(host(0)).size(), perDomain);  // d0 is now the most recently used
    fetcher_.fetch("http://" + host(domains) + "/fill" + std::to_string(perDomain));

    EXPECT_EQ(fetcher_.storedCookies(), Fetcher::kMaxCookies);
    EXPECT_EQ(fetcher_.storedCookies(host(0)), perDomain);
    EXPECT_EQ(fetcher_.storedCookies(host(1)), 0u);  // the least recently used
    EXPECT_EQ(fetcher_.storedCookies(host(2)), perDomain);
    EXPECT_EQ(fetcher_.storedCookies(host(domains)), perDomain);
    EXPECT_TRUE(sentTo(host(1)).empty());
    EXPECT_EQ(sentTo(host(domains)).size(), perDomain);
}

TEST_F(FetchCookieStore, ADomainDropsItsLeastRecentlyUsedCookieFirst) {
    const std::size_t perDomain = Fetcher::kMaxCookiesPerDomain;
    fetcher_.fetch("http://lru.test/one/old");
    fetcher_.fetch("http://lru.test/fill" + std::to_string(perDomain - 1));
    EXPECT_EQ(fetcher_.storedCookies("lru.test"), perDomain);
    EXPECT_EQ(sentTo("lru.test").count("old"), 1u);

    fetcher_.fetch("http://lru.test/one/fresh");
    EXPECT_EQ(fetcher_.storedCookies("lru.test"), perDomain);
    const std::set<std::string> sent = sentTo("lru.test");
    EXPECT_EQ(sent.size(), perDomain);
    EXPECT_EQ(sent.count("old"), 0u);
    EXPECT_EQ(sent.count("fresh"), 1u);
}

// Each host a redirect leads to is handed the store's cookies for it, beside what the fetch
// set and deleted on its way there, which the store then learns.
TEST_F(FetchCookieStore, EachHostOfARedirectChainGetsItsCookies) {
    fetcher_.fetch("http://b.hop.test/one/stored");
    sets_ = {"Set-Cookie: gone=1; Domain=hop.test; Path=/"};
    fetcher_.fetch("http://c.hop.test/set");

    EXPECT_EQ(fetcher_.fetch("http://a.hop.test/mixed-and-go/b.hop.test"), "page");
    const std::vector<Request> got = origins_.requests();
    ASSERT_GE(got.size(), 2u);
    const std::vector<std::string> first = got[got.size() - 2].cookieNames();
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), std::set<std::string>{"gone"});
    EXPECT_EQ(got.back().target, "http://b.hop.test/");
    const std::vector<std::string> second = got.back().cookieNames();
    EXPECT_EQ(std::set<std::string>(second.begin(), second.end()),
              (std::set<std::string>{"stored", "onway"}));

    EXPECT_EQ(sentTo("d.hop.test"), std::set<std::string>{"onway"});
    EXPECT_EQ(sentTo("b.hop.test"), (std::set<std::string>{"stored", "onway"}));
}

// A flood: each check follows a chain of 11 hosts, each of which sets 50 cookies; every check
// meets new hosts.
TEST_F(FetchCookieStore, AFloodOverRedirectChainsStaysWithinTheBounds) {
    for (int check = 0; check < 20; ++check) {
        const std::string site = "c" + std::to_string(check) + ".flood.test";
        EXPECT_EQ(fetcher_.fetch("http://h0." + site + "/chain"), "chain end");
        EXPECT_LE(fetcher_.storedCookies(), Fetcher::kMaxCookies);
        for (int hop = 0; hop <= 10; ++hop)
            EXPECT_EQ(fetcher_.storedCookies("h" + std::to_string(hop) + "." + site),
                      Fetcher::kMaxCookiesPerDomain);
    }
    EXPECT_EQ(fetcher_.storedCookies(), Fetcher::kMaxCookies);
    EXPECT_TRUE(sentTo("unrelated.test").empty());
    EXPECT_TRUE(sentTo("c19.flood.test").empty());  // host cookies stay with their hosts
}

}  // namespace
}  // namespace tq::check
