#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "gzip.h"
#include "httpserver.h"
#include "net/fetch.h"
#include "refusingport.h"

namespace tq::check {
namespace {

using test::Action;
using test::HttpServer;
using test::Request;
using test::response;

// These tests talk to 127.0.0.1 directly; a proxy from the caller's environment would stand in
// between. Cleared before main, so before any thread exists.
const bool kNoProxy = (test::clearProxyEnvironment(), true);

FetchOptions quick() {
    FetchOptions o;
    o.connectTimeoutSeconds = 5;
    o.stallTimeoutSeconds = 1;
    return o;
}

const std::string kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

HttpServer::Handler fixed(std::string bytes) {
    return [bytes](const Request&) { return Action::reply(bytes); };
}

TEST(Fetch, SendsTheRequestWeMeanAndNothingMore) {
    HttpServer server(fixed(response(200, "ok")));
    Fetcher fetcher(quick());
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const struct {
        std::string address, target;
    } cases[] = {
        {"http://" + hostPort, "/"},
        {"http://" + hostPort + "/a/../b.html?x=1#part", "/b.html?x=1"},
        {"  HTTP://" + hostPort + "/x/./y  \r\n", "/x/y"},
        {"http://" + hostPort + "/p a/\xc4\xe3?q= \xc4\xe3", "/p%20a/%E4%BD%A0?q=%20%E4%BD%A0"},
        {"http://" + hostPort + "/%41%2e%2e/?a=%zz", "/%41%2e%2e/?a=%zz"},
        // read as a browser reads it: '\\' is '/', escaped dots are dots, a lone '?' is sent
        {"http:\\\\" + hostPort + "\\a\\%2E%2e\\b\t?", "/b?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fetcher.fetch(c.address), "ok") << c.address;

    const std::vector<Request> got = server.requests();
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Request& r = got[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(r.method + " " + r.target + " " + r.version,
                  "GET " + cases[i].target + " HTTP/1.0");
        EXPECT_EQ(r.all("User-Agent"), std::vector<std::string>{kUserAgent});
        EXPECT_EQ(r.all("Accept"), std::vector<std::string>{"*/*"});
        EXPECT_EQ(r.all("Host"), std::vector<std::string>{hostPort});
        EXPECT_EQ(r.header("Pragma"), "no-cache");
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
        for (const char* absent : {"Referer", "Content-Length", "Transfer-Encoding",
                                   "Authorization", "Cookie", "Accept-Encoding"})
            EXPECT_FALSE(r.header(absent)) << absent;
    }
}

TEST(Fetch, ReturnsTheBodyWhateverTheStatusAndKeepsWhatArrived) {
    const std::string half(5000, 'h');
    std::string withZero(300, 'z');
    withZero[100] = '\0';
    const struct {
        const char* what;
        Action action;
        std::string page;
    } cases[] = {
        {"404", Action::reply(response(404, "not here, feature inside")),
         "not here, feature inside"},
        {"500", Action::reply(response(500, "broken")), "broken"},
        {"empty body", Action::reply(response(200, "")), ""},
        {"zero byte kept", Action::reply(response(200, withZero)), withZero},
        {"no length, ends at close", Action::reply(response(200, "to the end", {}, false)),
         "to the end"},
        {"no status line", Action::reply("<html>bare bytes</html>"), "<html>bare bytes</html>"},
        {"closed half way",
         Action::reply("HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + half), half},
        {"reset half way",
         Action::replyThenReset("HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + half), half},
        {"stalls half way",
         Action::replyThenHold("HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + half), half},
        {"stalls before answering", Action::hold(), ""},
        {"closes without answering", Action::reply(""), ""},
    };
    Fetcher fetcher(quick());
    for (const auto& c : cases) {
        HttpServer server([&](const Request&) { return c.action; });
        EXPECT_EQ(fetcher.fetch(server.url("/page")), c.page) << c.what;
    }
}

TEST(Fetch, FollowsRedirectsOverHttpOnlyAndWithinTheLimit) {
    auto secret = std::filesystem::temp_directory_path() / "tq-fetch-secret.txt";
    std::ofstream(secret) << "SECRET FILE";
    HttpServer other(fixed(response(200, "other")));
    HttpServer server([&](const Request& r) {
        if (r.target == "/target")
            return Action::reply(response(200, "target body"));
        if (r.target == "/302")
            return Action::reply(response(302, "302 body", {"Location: /target"}));
        if (r.target == "/abs")
            return Action::reply(response(301, "", {"Location: " + other.url("/x")}));
        if (r.target == "/file")
            return Action::reply(
                response(302, "302 body", {"Location: file://" + secret.string()}));
        if (r.target == "/ftp")
            return Action::reply(
                response(302, "302 body",
                         {"Location: ftp://127.0.0.1:" + std::to_string(other.port()) + "/"}));
        // /hop/N leads to /hop/N+1 forever
        int n = std::atoi(r.target.c_str() + 5);
        return Action::reply(response(302, "hop", {"Location: /hop/" + std::to_string(n + 1)}));
    });
    Fetcher fetcher(quick());
    EXPECT_EQ(fetcher.fetch(server.url("/302")), "target body");
    EXPECT_EQ(fetcher.fetch(server.url("/abs")), "other");
    std::size_t otherBefore = other.connections();
    EXPECT_EQ(fetcher.fetch(server.url("/file")), "");
    EXPECT_EQ(fetcher.fetch(server.url("/ftp")), "");
    EXPECT_EQ(other.connections(), otherBefore);

    std::size_t before = server.requests().size();
    EXPECT_EQ(fetcher.fetch(server.url("/hop/0")), "");
    EXPECT_EQ(server.requests().size() - before, 11u);  // the first request and 10 redirects

    // No Referer on any hop.
    for (const Request& r : server.requests())
        EXPECT_FALSE(r.header("Referer")) << r.raw;
    for (const Request& r : other.requests())
        EXPECT_FALSE(r.header("Referer")) << r.raw;
    std::filesystem::remove(secret);
}

// Each Location is read as a browser reads it (the URL standard's parser against the address
// that answered), not as libcurl would: libcurl refused an escaped host outright.
TEST(Fetch, FollowsEachLocationWhereABrowserWould) {
    HttpServer other(
        [](const Request& r) { return Action::reply(response(200, "other " + r.target)); });
    const std::string port = std::to_string(other.port());
    struct Case {
        int status;
        std::string location;
        std::string landed;   // the target the server is asked for in the end
        std::string shown{};  // how the final address shows it, when not as `landed`
    };
    std::vector<Case> cases = {
        {302, "c", "/go/c"},
        {302, "../x?y", "/x?y"},
        {307, "\\target", "/target"},
        {303, "?q=1", "/go/3?q=1"},
        {301, "/a/%2e%2E/b/./c", "/b/c"},
        {308, "/tar\tget", "/target"},
        {302, "HTTP:next", "/go/next"},
        {302, "/\xE8\xB7\xAF?\xE8\xB7\xAF", "/%E8%B7%AF?%E8%B7%AF", "/\xE8\xB7\xAF?\xE8\xB7\xAF"},
        {302, "/\xD6\xD0", "/%D6%D0"},
    };
    HttpServer server([&](const Request& r) {
        if (r.target.rfind("/go/", 0) == 0) {
            const std::size_t i = std::strtoul(r.target.c_str() + 4, nullptr, 10);
            if (i < cases.size() && r.target == "/go/" + std::to_string(i))
                return Action::reply(
                    response(cases[i].status, "redirect body", {"Location: " + cases[i].location}));
        }
        return Action::reply(response(200, "landed " + r.target));
    });
    const std::string here = "127.0.0.1:" + std::to_string(server.port());
    cases.push_back(
        {302, "http://%31%32%37.0.0.1:" + std::to_string(server.port()) + "/target", "/target"});
    cases.push_back({302, "//127.0.0.1:" + port + "/x", ""});
    Fetcher fetcher(quick());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.location);
        const std::size_t before = server.requests().size();
        const FetchResult r = fetcher.get(server.url("/go/" + std::to_string(i)));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.redirects, 1);
        EXPECT_EQ(r.curlCode, CURLE_OK) << r.error;
        if (c.landed.empty()) {
            EXPECT_EQ(r.body, "other /x");
            EXPECT_EQ(r.finalAddress, "http://127.0.0.1:" + port + "/x");
            continue;
        }
        EXPECT_EQ(r.body, "landed " + c.landed);
        EXPECT_EQ(r.finalAddress, "http://" + here + (c.shown.empty() ? c.landed : c.shown));
        const std::vector<Request> got = server.requests();
        ASSERT_EQ(got.size(), before + 2);
        // A 303 and a 307 alike: the fetch only ever asks with GET.
        EXPECT_EQ(got.back().method + " " + got.back().target, "GET " + c.landed);
    }

    // Not a redirect a browser follows: the answer is the page.
    const struct {
        std::string response;
        long status;
    } kept[] = {
        {response(302, "no place to go", {"Location: "}), 302},
        {response(300, "choose one", {"Location: /elsewhere"}), 300},
        {response(304, "", {"Location: /elsewhere"}), 304},
    };
    for (const auto& c : kept) {
        HttpServer answering(fixed(c.response));
        const FetchResult r = fetcher.get(answering.url("/"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.redirects, 0);
        EXPECT_EQ(answering.requests().size(), 1u);
    }
    EXPECT_EQ(fetcher.fetch(HttpServer(fixed(kept[0].response)).url("/")), "no place to go");
}

TEST(Fetch, CredentialsGoOnlyToTheAddressHost) {
    HttpServer second(fixed(response(200, "second host")));
    HttpServer first([&](const Request&) {
        return Action::reply(response(302, "", {"Location: " + second.url("localhost", "/next")}));
    });
    Fetcher fetcher(quick());
    const std::string address =
        "http://alice:s3cret@127.0.0.1:" + std::to_string(first.port()) + "/start";
    EXPECT_EQ(fetcher.fetch(address), "second host");
    ASSERT_EQ(first.requests().size(), 1u);
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(first.requests()[0].header("Authorization"), "Basic YWxpY2U6czNjcmV0");
    EXPECT_FALSE(second.requests()[0].header("Authorization"));
}

// The same server reached under another name, and the same name on another port, are other
// origins: neither may see the password from the address. A hop within the origin keeps it.
TEST(Fetch, CredentialsDoNotFollowARedirectToAnotherNameOrPort) {
    HttpServer otherPort([](const Request&) { return Action::reply(response(200, "other port")); });
    HttpServer server(
        [](const Request& r) { return Action::reply(response(200, "landed " + r.target)); });
    struct Case {
        std::string location;
        std::string page;
        const HttpServer* landsOn;  // null: the first server itself
        bool keeps;
    };
    const Case cases[] = {
        {server.url("localhost", "/next"), "landed /next", &server, false},
        {otherPort.url("/next"), "other port", &otherPort, false},
        {"/next", "kept /next", nullptr, true},
        {"//127.0.0.1:PORT/next", "kept /next", nullptr, true},
    };
    Fetcher fetcher(quick());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        HttpServer* self = nullptr;
        HttpServer first([&](const Request& r) {
            if (r.target != "/start")
                return Action::reply(response(200, "kept " + r.target));
            std::string location = c.location;
            if (const std::size_t at = location.find("PORT"); at != std::string::npos)
                location.replace(at, 4, std::to_string(self->port()));
            return Action::reply(response(302, "", {"Location: " + location}));
        });
        self = &first;
        const HttpServer& landsOn = c.landsOn ? *c.landsOn : first;
        const std::size_t before = landsOn.requests().size();
        EXPECT_EQ(fetcher.fetch("http://alice:s3cret@127.0.0.1:" + std::to_string(first.port()) +
                                "/start"),
                  c.page);
        ASSERT_GE(first.requests().size(), 1u);
        EXPECT_EQ(first.requests()[0].header("Authorization"), "Basic YWxpY2U6czNjcmV0");
        const std::vector<Request> landed = landsOn.requests();
        ASSERT_EQ(landed.size(), before + (c.landsOn ? 1 : 2));
        if (c.keeps) {
            EXPECT_EQ(landed.back().header("Authorization"), "Basic YWxpY2U6czNjcmV0");
        } else {
            EXPECT_FALSE(landed.back().header("Authorization")) << landed.back().raw;
            EXPECT_EQ(landed.back().raw.find("s3cret"), std::string::npos);
        }
    }
}

// A redirect must never make the fetch read or create a local file, nor speak another protocol:
// the page is empty and the file system sees no access at all.
TEST(Fetch, RedirectsToLocalFilesOrFtpTouchNothing) {
    char pattern[] = "/tmp/tq-fetch-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string secret = folder + "/secret.txt";
    std::ofstream(secret) << "SECRET FILE";
    HttpServer ftp([](const Request&) { return Action::reply("220 ready\r\n"); });
    const std::string ftpHost = "127.0.0.1:" + std::to_string(ftp.port());
    const std::string locations[] = {
        "file://" + secret,
        "FILE://" + secret,
        "file://localhost" + secret,
        "file:" + secret,
        "file://" + folder + "/created-by-fetch.txt",
        "ftp://" + ftpHost + "/secret.txt",
        "FTP://" + ftpHost + "/",
        "ftps://" + ftpHost + "/",
    };

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_ALL_EVENTS), 0);
    Fetcher fetcher(quick());
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        HttpServer server([&](const Request&) {
            return Action::reply(response(302, "redirect body", {"Location: " + location}));
        });
        EXPECT_EQ(fetcher.fetch(server.url("/go")), "");
        EXPECT_EQ(server.requests().size(), 1u);
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        EXPECT_LE(n, 0) << "the folder saw file system events";
    }
    EXPECT_EQ(ftp.connections(), 0u);
    ::close(watch);
    std::filesystem::remove_all(folder);
}

TEST(Fetch, MalformedOrForeignAddressesGiveNothingAndMakeNoTraffic) {
    HttpServer server(fixed(response(200, "should not be fetched")));
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::string addresses[] = {
        "",
        "   \r\n",
        hostPort + "/x",
        "http://",
        "http:///x",
        "ftp://" + hostPort + "/x",
        "file://" + hostPort + "/etc/hostname",
        "file:///etc/hostname",
        "gopher://" + hostPort + "/",
        "http://" + hostPort + "/" + std::string(10 * 1024, 'a'),
        "http://" + std::string(128, 'u') + "@" + hostPort + "/",
        "http://u:" + std::string(128, 'p') + "@" + hostPort + "/",
        "http://" + std::string(256, 'h') + "/",
        std::string("\x00\xff\xfe\x80garbage\x01\x02", 13),
        std::string(10 * 1024, '\xc4'),
    };
    Fetcher fetcher(quick());
    for (const std::string& a : addresses)
        EXPECT_EQ(fetcher.fetch(a), "") << a.substr(0, 60);
    EXPECT_EQ(server.connections(), 0u);
}

TEST(Fetch, UnreachableServersGiveAnEmptyPage) {
    // A port that was just free: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);

    Fetcher fetcher(quick());
    const FetchResult refused =
        fetcher.get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    EXPECT_TRUE(refused.attempted);
    EXPECT_EQ(refused.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(refused.body, "");

    // A name that does not resolve, without asking any name server: the lookup is failed at
    // its start, and the rest is libcurl's own path for an unknown name.
    FetchOptions noNames = quick();
    noNames.failNameLookups = true;
    Fetcher unresolving(noNames);
    const FetchResult unknown = unresolving.get("http://no-such-host.invalid/");
    EXPECT_TRUE(unknown.attempted);
    EXPECT_EQ(unknown.curlCode, CURLE_COULDNT_RESOLVE_HOST) << unknown.error;
    EXPECT_EQ(unknown.body, "");
}

TEST(Fetch, CookiesAreSharedAcrossThreadsByCookieRules) {
    HttpServer server([](const Request& r) {
        if (r.target == "/set")
            return Action::reply(response(
                200, "set", {"Set-Cookie: sid=abc; Path=/", "Set-Cookie: narrow=1; Path=/only"}));
        if (r.target == "/drop")
            return Action::reply(response(200, "drop", {"Set-Cookie: sid=; Max-Age=0; Path=/"}));
        return Action::reply(response(200, "page"));
    });
    Fetcher fetcher(quick());
    auto onThread = [&](const std::string& path) {
        std::thread([&] { fetcher.fetch(server.url(path)); }).join();
    };
    onThread("/set");
    onThread("/any");
    onThread("/only/x");
    onThread("/drop");
    onThread("/after");

    const std::vector<Request> got = server.requests();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_FALSE(got[0].header("Cookie"));
    EXPECT_EQ(got[1].header("Cookie"), "sid=abc");
    std::string both = got[2].header("Cookie").value_or("");
    EXPECT_NE(both.find("sid=abc"), std::string::npos) << both;
    EXPECT_NE(both.find("narrow=1"), std::string::npos) << both;
    EXPECT_FALSE(got[4].header("Cookie")) << got[4].raw;
}

TEST(Fetch, TwoFirstFetchesAtOnceBothWork) {
    HttpServer server(fixed(response(200, "together")));
    for (int round = 0; round < 20; ++round) {
        Fetcher fetcher(quick());  // fresh: no client yet
        std::latch go(2);
        std::string pages[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&, i] {
                go.arrive_and_wait();
                pages[i] = fetcher.fetch(server.url("/"));
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(pages[0], "together");
        EXPECT_EQ(pages[1], "together");
    }
}

// Fetches one after another go out as if each had its own client: nothing one of them left
// behind (a connection the server keeps open, cookies the store has dropped since, an address
// with an empty query, credentials) reaches the next.
TEST(Fetch, NothingOfOneFetchReachesTheNext) {
    const int fill = static_cast<int>(Fetcher::kMaxCookiesPerDomain) - 1;
    HttpServer server([&](const Request& r) {
        if (r.target == "/kept-open")
            // HTTP/1.1 and no "Connection: close": the connection may carry another request, but
            // the server never reads one.
            return Action::replyThenHold("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        if (r.target.rfind("/one/", 0) == 0)
            return Action::reply(
                response(200, "ok", {"Set-Cookie: " + r.target.substr(5) + "=1; Path=/"}));
        if (r.target == "/fill") {
            std::vector<std::string> headers;
            for (int i = 0; i < fill; ++i)
                headers.push_back("Set-Cookie: f" + std::to_string(i) + "=1; Path=/");
            return Action::reply(response(200, "ok", headers));
        }
        return Action::reply(response(200, "ok"));
    });
    Fetcher fetcher(quick());
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<std::string> paths = {
        "/kept-open", "/kept-open", "/one/old", "/fill", "/one/fresh", "/cookies",
        "/p?",        "/q",         "/p?",      "/q",    "/auth",      "/after",
    };
    for (const std::string& path : paths) {
        const std::string credentials = path == "/auth" ? "u:pw@" : "";
        EXPECT_EQ(fetcher.fetch("http://" + credentials + hostPort + path), "ok") << path;
    }

    const std::vector<Request> got = server.requests();
    ASSERT_EQ(got.size(), paths.size());
    EXPECT_EQ(server.connections(), paths.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i].raw);
        EXPECT_EQ(got[i].target, paths[i]);
        EXPECT_EQ(got[i].header("Authorization").has_value(), paths[i] == "/auth");
    }
    // The store keeps the newest cookies of a host; "old" went when "fresh" came.
    const std::vector<std::string> sent = got[5].cookieNames();
    const std::set<std::string> names(sent.begin(), sent.end());
    EXPECT_EQ(names.size(), Fetcher::kMaxCookiesPerDomain);
    EXPECT_EQ(names.count("old"), 0u);
    EXPECT_EQ(names.count("fresh"), 1u);
}

// Work handed to the thread's next fetch is done while the server prepares its answer: here the
// server answers only once the work has run (or after half a minute). A fetch that ends before it
// has waited for anything leaves the work to whoever handed it over, and no later fetch takes it.
TEST(Fetch, WorkHandedOverIsDoneWhileTheServerPreparesItsAnswer) {
    std::atomic<bool> ran{false};
    std::atomic<int> sawWork{0};
    HttpServer server([&](const Request&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ran && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawWork += ran ? 1 : 0;
        return Action::reply(response(200, "ok"));
    });
    const auto mark = +[](void* flag) noexcept {
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return true;
    };
    Fetcher fetcher(quick());
    WorkWhileWaiting work{mark, &ran};
    setWorkWhileWaiting(&work);
    EXPECT_EQ(fetcher.fetch(server.url("/")), "ok");
    EXPECT_TRUE(work.done);
    EXPECT_EQ(sawWork.load(), 1);

    const test::RefusingPort refused;
    std::atomic<bool> ranLeft{false};
    WorkWhileWaiting left{mark, &ranLeft};
    setWorkWhileWaiting(&left);
    EXPECT_EQ(fetcher.fetch("http://127.0.0.1:" + std::to_string(refused.port()) + "/"), "");
    // Refused at once, so left; on a machine so slow that the refusal took 50 ms, done in time.
    EXPECT_EQ(left.done, ranLeft.load());
    const bool leftDone = left.done;
    EXPECT_EQ(fetcher.fetch(server.url("/again")), "ok");
    EXPECT_EQ(left.done, leftDone) << "taken by the fetch it was handed to, or by none";
    EXPECT_EQ(sawWork.load(), 2);
}

// Only the time limit is short here: the stall rule stays at its full length, so whatever ends
// these fetches within the test's bounds is the limit.
FetchOptions limitedTo(long seconds) {
    FetchOptions o;
    o.connectTimeoutSeconds = 5;
    o.totalTimeLimitSeconds = seconds;
    return o;
}

using std::chrono::milliseconds;

TEST(FetchLimits, ASlowServerIsCutByTheTimeLimitAndWhatArrivedIsKept) {
    const std::string dripped(20, 'd');
    const struct {
        const char* what;
        std::string path;
        std::string page;  // what the whole page would have been
        bool someArrives;
    } cases[] = {
        // 2 bytes a second: too fast for the stall rule to ever fire.
        {"a body that drips forever", "/drip", std::string(1000, 'd'), true},
        // The limit counts for the whole fetch: each response alone would end within it.
        {"a slow redirect, then a dripping page", "/slow-redirect", dripped, false},
        // Header bytes do not count as progress; neither do they hold the fetch for longer.
        {"a header that never ends", "/endless-header", "", false},
    };
    HttpServer server([&](const Request& r) {
        if (r.target == "/drip")
            return Action::drip("HTTP/1.0 200 OK\r\n\r\n", "d", milliseconds(500));
        if (r.target == "/slow-redirect") {
            std::this_thread::sleep_for(milliseconds(2000));
            return Action::reply(response(302, "", {"Location: /slow-page"}));
        }
        if (r.target == "/slow-page")
            return Action::drip("HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\n", "d",
                                milliseconds(100), 20);
        return Action::drip("HTTP/1.0 200 OK\r\nX-Endless: ", "x", milliseconds(250));
    });
    Fetcher fetcher(limitedTo(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FetchResult r = fetcher.get(server.url(c.path));
        EXPECT_TRUE(r.timeLimitReached) << r.error;
        EXPECT_EQ(r.curlCode, CURLE_OPERATION_TIMEDOUT);
        EXPECT_FALSE(r.truncated);
        EXPECT_LT(r.body.size(), c.page.size() + (c.page.empty() ? 1 : 0));
        EXPECT_EQ(c.page.substr(0, r.body.size()), r.body);
        if (c.someArrives) {
            EXPECT_FALSE(r.body.empty());
        }
        EXPECT_LT(r.elapsed, std::chrono::seconds(60)) << "not cut at all";
    }
}

TEST(FetchLimits, ALongBodyIsCutAtTheSizeLimitAndKeptUpToIt) {
    constexpr std::size_t kLimit = 1 << 20;
    std::string piece(64 * 1024, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>('a' + i % 26);
    std::string pattern;
    while (pattern.size() < kLimit + 1)
        pattern += piece;
    const struct {
        const char* what;
        Action action;
        std::size_t kept;
        bool truncated;
    } cases[] = {
        {"a stream that never ends", Action::stream("HTTP/1.0 200 OK\r\n\r\n", piece), kLimit,
         true},
        {"one byte more than the limit",
         Action::reply(response(200, pattern.substr(0, kLimit + 1))), kLimit, true},
        {"exactly the limit", Action::reply(response(200, pattern.substr(0, kLimit))), kLimit,
         false},
        // The length a response announces sizes the page's room, but never past the limit.
        {"a length past the limit",
         Action::reply("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(2 * kLimit) +
                       "\r\n\r\n" + pattern.substr(0, kLimit + 1)),
         kLimit, true},
        {"a length that is a lie",
         Action::replyThenReset("HTTP/1.0 200 OK\r\nContent-Length: 999999999999999\r\n\r\n" +
                                pattern.substr(0, 1000)),
         1000, false},
    };
    FetchOptions o = quick();
    o.maxBodyBytes = kLimit;
    Fetcher fetcher(o);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([&](const Request&) { return c.action; });
        const FetchResult r = fetcher.get(server.url("/big"));
        EXPECT_EQ(r.truncated, c.truncated) << r.error;
        EXPECT_FALSE(r.outOfMemory);
        EXPECT_EQ(r.status, 200);
        ASSERT_EQ(r.body.size(), c.kept);
        EXPECT_TRUE(r.body == std::string_view(pattern).substr(0, c.kept));
        // The buffer never grows past the limit on its way there.
        EXPECT_LE(r.body.capacity(), kLimit);
    }
}

// A compressed page that does not arrive whole is cut short as a plain one is: the flag is set,
// the page is what decoded before the break, and the transfer's or the stream's fault is named.
TEST(FetchLimits, ACompressedPageThatDidNotArriveWholeIsCutShortAsAPlainOneIs) {
    constexpr std::size_t kLimit = 1 << 20;
    std::string page;
    for (int i = 0; page.size() < 300000; ++i)
        page += "<li>" + std::to_string(i * 7919 % 10007) + "</li>";
    const std::string gz = test::compressed(page);
    std::string corrupt = gz;
    for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 16; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x55);
    const std::string half = gz.substr(0, gz.size() / 2);
    const std::string gzip = "Content-Encoding: gzip";
    auto withLength = [](std::size_t length, std::string_view body, std::string header = {}) {
        return "HTTP/1.0 200 OK\r\n" + (header.empty() ? "" : header + "\r\n") +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(body);
    };
    enum Fault { kWhole, kBroken, kStreamCut, kCorrupt, kCapped };
    const struct {
        const char* what;
        Action action;
        Fault fault;
        bool decoded;
    } cases[] = {
        {"plain, whole", Action::reply(response(200, page)), kWhole, false},
        {"plain, connection reset part-way",
         Action::replyThenReset(withLength(page.size(), page.substr(0, page.size() / 2))), kBroken,
         false},
        {"plain, past the cap", Action::stream("HTTP/1.0 200 OK\r\n\r\n", page), kCapped, false},
        {"gzip, whole", Action::reply(response(200, gz, {gzip})), kWhole, true},
        {"gzip, connection reset part-way",
         Action::replyThenReset(withLength(gz.size(), half, gzip)), kBroken, true},
        {"gzip, stream cut, transfer complete", Action::reply(response(200, half, {gzip})),
         kStreamCut, true},
        {"gzip, stream cut, connection closed without a length",
         Action::reply(response(200, half, {gzip}, false)), kStreamCut, true},
        {"gzip, corrupt part-way", Action::reply(response(200, corrupt, {gzip})), kCorrupt, true},
        {"gzip, inflates past the cap",
         Action::reply(response(200, test::gzippedZeros(4 * kLimit), {gzip})), kCapped, true},
        {"gzip, never ends",
         Action::stream("HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + test::gzipHeader(),
                        test::storedBlock(page.substr(0, 65535))),
         kCapped, true},
    };
    FetchOptions o = quick();
    o.maxBodyBytes = kLimit;
    Fetcher fetcher(o);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([&](const Request&) { return c.action; });
        const FetchResult r = fetcher.get(server.url("/page"));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.decoded, c.decoded);
        EXPECT_EQ(r.cutShort, c.fault != kWhole) << r.error;
        EXPECT_EQ(r.truncated, c.fault == kCapped);
        EXPECT_EQ(r.compressedCut, c.fault == kStreamCut);
        EXPECT_EQ(r.compressedCorrupt, c.fault == kCorrupt);
        EXPECT_EQ(r.curlCode != 0, c.fault == kBroken || c.fault == kCapped || c.fault == kCorrupt);
        EXPECT_FALSE(r.outOfMemory);
        EXPECT_GT(r.bytesReceived, 0u);
        if (c.fault == kCapped) {
            EXPECT_EQ(r.body.size(), kLimit);
            EXPECT_LE(r.body.capacity(), kLimit);
        } else if (c.fault == kWhole) {
            EXPECT_TRUE(r.body == page);
        } else {
            // What arrived before the break. Past a damaged spot deflate may yield noise until
            // zlib notices (at the latest at the trailer's check).
            EXPECT_GT(r.body.size(), 1000u);
            if (c.fault != kCorrupt) {
                EXPECT_LT(r.body.size(), page.size());
            }
            EXPECT_TRUE(std::string_view(page).substr(0, 1000) ==
                        std::string_view(r.body).substr(0, 1000));
        }
    }
}

// Only the caller's stop ends these fetches within the test's bounds: the time-outs are at
// their full length.
TEST(FetchLimits, AStopAbandonsAHeldFetchAtOnce) {
    const struct {
        const char* what;
        Action action;
        bool redirectFirst = false;
    } cases[] = {
        {"silent before answering", Action::hold()},
        {"half a body, then silent",
         Action::replyThenHold("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nhalf")},
        {"dripping", Action::drip("HTTP/1.0 200 OK\r\n\r\n", "dd", milliseconds(1000))},
        {"silent after a redirect", Action::hold(), true},
    };
    Fetcher fetcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([&](const Request& r) {
            if (c.redirectFirst && r.target == "/held")
                return Action::reply(response(302, "", {"Location: /held/there"}));
            return c.action;
        });
        std::stop_source stop;
        std::thread stopper([&] {
            const std::size_t asked = c.redirectFirst ? 2 : 1;
            for (int i = 0; i < 2000 && server.requests().size() < asked; ++i)
                std::this_thread::sleep_for(milliseconds(10));
            std::this_thread::sleep_for(milliseconds(300));
            stop.request_stop();
        });
        const FetchResult r = fetcher.get(server.url("/held"), stop.get_token());
        stopper.join();
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.redirects, c.redirectFirst ? 1 : 0);
        EXPECT_LT(r.elapsed, std::chrono::seconds(30));
    }
}

TEST(Fetch, ReportsTheFinalResponsesHeaderAndUndoesACodingItDidNotAskFor) {
    // "he" in gzip, its stream cut short before the trailer: what decodes is the page.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\x05\x00", 14);
    std::vector<std::string> manyTags(300, "X-Robots-Tag: " + std::string(100, 't'));
    manyTags.push_back("Content-Type: " + std::string(20000, 'c'));
    const struct {
        const char* what;
        std::string path;
        long status;
        std::string reason, contentType, contentEncoding, robotsTag, body;
    } cases[] = {
        {"after a redirect", "/moved", 200, "OK", "text/html; charset=gbk", "gzip",
         "noindex\ngooglebot: nofollow", "he"},
        {"an error page", "/missing", 404, "Not Found", "", "", "", "gone"},
        {"a status line without a phrase", "/bare-status", 200, "", "text/plain", "", "", "x"},
        {"no header at all", "/no-header", 0, "", "", "", "", "<html>raw</html>"},
    };
    HttpServer server([&](const Request& r) {
        if (r.target == "/moved")
            return Action::reply(
                response(302, "moved",
                         {"Location: /final", "Content-Type: text/plain", "X-Robots-Tag: none"}));
        if (r.target == "/final")
            return Action::reply(
                response(200, gzipped,
                         {"content-type:   text/html; charset=gbk  ", "Content-Encoding: gzip",
                          "X-Robots-Tag: noindex", "x-robots-tag: googlebot: nofollow"}));
        if (r.target == "/missing")
            return Action::reply(response(404, "gone"));
        if (r.target == "/bare-status")
            return Action::reply("HTTP/1.0 200\r\nContent-Type: text/plain\r\n\r\nx");
        if (r.target == "/huge")
            return Action::reply(response(200, "big header", manyTags));
        return Action::reply("<html>raw</html>");
    });
    Fetcher fetcher(quick());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FetchResult r = fetcher.get(server.url(c.path));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(r.contentEncoding, c.contentEncoding);
        EXPECT_EQ(r.robotsTag, c.robotsTag);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.decoded, !c.contentEncoding.empty());
        EXPECT_EQ(r.bytesReceived, c.path == "/moved" ? gzipped.size() : c.body.size());
    }

    // What is kept of a header stays small whatever the server sends.
    const FetchResult huge = fetcher.get(server.url("/huge"));
    EXPECT_EQ(huge.body, "big header");
    EXPECT_LE(huge.contentType.size(), 4096u);
    EXPECT_EQ(huge.contentType, std::string(huge.contentType.size(), 'c'));
    EXPECT_LE(huge.robotsTag.size(), 4096u);
    EXPECT_EQ(huge.robotsTag.substr(0, 101), std::string(100, 't') + "\n");
}

// A field is taken from its own line as it arrives: a name with blanks before its colon is read
// as browsers read it, and a header the server broke off still tells what came before the break.
TEST(Fetch, ReadsEachHeaderLineAsItArrives) {
    HttpServer server([](const Request& r) {
        if (r.target == "/blank-before-colon")
            return Action::reply(
                "HTTP/1.0 503 Busy\r\nContent-Type : text/html; charset=gbk\r\n"
                "Content-Encoding\t: gzip\r\nX-Robots-Tag : noindex\r\nRetry-After : 30\r\n"
                "cf-mitigated : challenge\r\n\r\n");
        return Action::reply(
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nX-Robots-Tag: none\r\nX-Rob");
    });
    Fetcher fetcher(quick());

    const FetchResult blank = fetcher.get(server.url("/blank-before-colon"));
    EXPECT_EQ(blank.status, 503);
    EXPECT_EQ(blank.reason, "Busy");
    EXPECT_EQ(blank.contentType, "text/html; charset=gbk");
    EXPECT_EQ(blank.contentEncoding, "gzip");
    EXPECT_EQ(blank.robotsTag, "noindex");
    EXPECT_EQ(blank.retryAfterSeconds, 30);
    EXPECT_TRUE(blank.challengeHeader);

    const FetchResult cut = fetcher.get(server.url("/cut-in-the-header"));
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.contentType, "text/plain");
    EXPECT_EQ(cut.robotsTag, "none");
    EXPECT_EQ(cut.body, "");
}

// Each check walks a chain of 11 responses on one host, each setting 50 new cookies.
TEST(FetchCookies, AFloodStaysWithinItsDomainsBoundAndAwayFromOtherHosts) {
    HttpServer server([](const Request& r) {
        int check = 0, hop = 0;
        if (std::sscanf(r.target.c_str(), "/flood/%d/%d", &check, &hop) != 2)
            return Action::reply(response(200, "plain"));
        std::vector<std::string> headers;
        for (int i = 0; i < 50; ++i)
            headers.push_back("Set-Cookie: c" + std::to_string(check) + "_" + std::to_string(hop) +
                              "_" + std::to_string(i) + "=v; Path=/");
        if (hop < 10) {
            headers.push_back("Location: /flood/" + std::to_string(check) + "/" +
                              std::to_string(hop + 1));
            return Action::reply(response(302, "", headers));
        }
        return Action::reply(response(200, "flooded", headers));
    });
    Fetcher fetcher(quick());
    constexpr int kChecks = 8;
    for (int check = 0; check < kChecks; ++check) {
        SCOPED_TRACE(check);
        const std::size_t before = server.requests().size();
        EXPECT_EQ(fetcher.fetch(server.url("/flood/" + std::to_string(check) + "/0")), "flooded");
        EXPECT_EQ(fetcher.storedCookies("127.0.0.1"), Fetcher::kMaxCookiesPerDomain);
        EXPECT_EQ(fetcher.storedCookies(), Fetcher::kMaxCookiesPerDomain);

        // The check starts with what the store kept of the previous one: the newest cookies.
        const std::vector<std::string> sent = server.requests().at(before).cookieNames();
        if (check == 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_EQ(sent.size(), Fetcher::kMaxCookiesPerDomain);
            const std::string previous = "c" + std::to_string(check - 1) + "_";
            for (const std::string& name : sent)
                EXPECT_EQ(name.rfind(previous, 0), 0u) << name;
        }

        EXPECT_EQ(fetcher.fetch(server.url("localhost", "/unrelated")), "plain");
        EXPECT_FALSE(server.requests().back().header("Cookie")) << server.requests().back().raw;
    }
}

// A fetch hands back only what it changed: a cookie another fetch set while it ran stays.
TEST(FetchCookies, ConcurrentFetchesDoNotUndoEachOthersCookies) {
    const struct {
        const char* what;
        std::vector<std::string> slowSets;
    } cases[] = {
        {"the slow fetch leaves the cookie alone", {}},
        {"the slow fetch sets another cookie", {"Set-Cookie: other=3; Path=/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        HttpServer server([&](const Request& r) {
            if (r.target == "/set1")
                return Action::reply(response(200, "", {"Set-Cookie: sid=1; Path=/"}));
            if (r.target == "/set2")
                return Action::reply(response(200, "", {"Set-Cookie: sid=2; Path=/"}));
            if (r.target == "/slow") {
                released.wait_for(std::chrono::seconds(20));
                return Action::reply(response(200, "slow", c.slowSets));
            }
            return Action::reply(response(200, "page"));
        });
        Fetcher fetcher(quick());
        fetcher.fetch(server.url("/set1"));
        std::thread slow([&] { EXPECT_EQ(fetcher.fetch(server.url("/slow")), "slow"); });
        for (int i = 0; i < 2000 && server.requests().size() < 2; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        fetcher.fetch(server.url("/set2"));
        release.set_value();
        slow.join();
        fetcher.fetch(server.url("/check"));

        const std::vector<Request> got = server.requests();
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[1].header("Cookie"), "sid=1");
        const std::string sent = got[3].header("Cookie").value_or("");
        EXPECT_NE(sent.find("sid=2"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("sid=1"), std::string::npos) << sent;
    }
}

class FetchTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new test::TestPki; }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    static FetchOptions trusting() {
        FetchOptions o = quick();
        o.caFile = pki_->caFile();
        return o;
    }
    static test::TestPki* pki_;
};
test::TestPki* FetchTls::pki_ = nullptr;

TEST_F(FetchTls, FetchesFromATrustedServer) {
    HttpServer server(fixed(response(404, "secure body")), pki_->server());
    Fetcher fetcher(trusting());
    EXPECT_EQ(fetcher.fetch(server.url("/a/../s?q=1#f")), "secure body");
    EXPECT_EQ(fetcher.fetch(server.url("localhost", "/")), "secure body");
    ASSERT_EQ(server.requests().size(), 2u);
    const Request r = server.requests()[0];
    EXPECT_EQ(r.method + " " + r.target + " " + r.version, "GET /s?q=1 HTTP/1.0");
    EXPECT_EQ(r.header("User-Agent"), kUserAgent);
    // Offering ALPN makes some servers reset the handshake.
    EXPECT_EQ(r.alpn, "");
}

TEST_F(FetchTls, RedirectsBetweenHttpAndHttps) {
    HttpServer secure(fixed(response(200, "over tls")), pki_->server());
    HttpServer plain([&](const Request&) {
        return Action::reply(response(302, "", {"Location: " + secure.url("/in")}));
    });
    Fetcher fetcher(trusting());
    EXPECT_EQ(fetcher.fetch(plain.url("/")), "over tls");
}

TEST_F(FetchTls, KeepsWhatArrivedWhenTheConnectionBreaks) {
    const std::string half(3000, 'x');
    HttpServer server(
        [&](const Request&) {
            return Action::replyThenReset("HTTP/1.0 200 OK\r\nContent-Length: 9000\r\n\r\n" + half);
        },
        pki_->server());
    Fetcher fetcher(trusting());
    EXPECT_EQ(fetcher.fetch(server.url("/")), half);
}

TEST_F(FetchTls, FailedVerificationGivesAnEmptyPage) {
    const struct {
        const char* what;
        const test::TestPki::KeyPair* cert;
        std::string caFile;
    } cases[] = {
        {"self-signed", &pki_->selfSigned(), pki_->caFile()},
        {"name mismatch", &pki_->wrongName(), pki_->caFile()},
        {"system store does not know our CA", &pki_->server(), ""},
    };
    for (const auto& c : cases) {
        HttpServer server(fixed(response(200, "must not be read")), *c.cert);
        FetchOptions o = quick();
        o.caFile = c.caFile;
        Fetcher fetcher(o);
        EXPECT_EQ(fetcher.fetch(server.url("/")), "") << c.what;
        EXPECT_TRUE(server.requests().empty()) << c.what;
    }
}

}  // namespace
}  // namespace tq::check
