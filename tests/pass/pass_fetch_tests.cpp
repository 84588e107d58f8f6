// Check passes with several chains at once, through the real fetcher, against the local server:
// the threads share the cursor, the HTTP client and its cookie store, and the window's outbox.
// Also run under ThreadSanitizer (see docs/tsan.md).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpserver.h"
#include "net/fetch.h"
#include "outcome/texts.h"
#include "pass/pass.h"
#include "plainwindow.h"
#include "refusingport.h"

namespace tq::check {
namespace {

using testing::UnorderedElementsAreArray;

const std::string kPresent = kPresentMarker;
const std::string kGone = kGoneMarker;
const std::string kUnreachable = kUnreachableMarker;
const std::string kDone = kProgressDone;
const std::string kCompletion = kCompletionMessage;
// "<a href=...>友情链接</a>" in code page 936.
const std::string kFeature =
    "<a href=\"https://mine.example/\">\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</a>";

// The results box cut into its lines, each an address and its marker.
std::vector<std::string> resultLines(const std::string& results) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < results.size()) {
        std::size_t end = results.find("\r\n", start);
        if (end == std::string::npos)
            end = results.size() - 2;
        lines.push_back(results.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

// A pass whose chains fetch through a real Fetcher. The test waits for every chain to return, so
// nothing of one case still runs during the next.
struct Rig {
    Rig(std::string list, FetchOptions options)
        : window(std::move(list), kFeature), fetcher(std::move(options)) {}

    bool waitForChains() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pass.chains() != 0) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    test::PlainWindow window;
    Fetcher fetcher;
    CheckPass pass{window,
                   window,
                   [this](const std::string& address, std::stop_token stop) {
                       return fetcher.get(address, std::move(stop));
                   },
                   startDetached,
                   Placement::OnChain,
                   PassOptions{.retryGap = std::chrono::milliseconds(0)}};
};

// Page i of the server: which kind of answer it gets, and which marker that answer earns.
struct Page {
    std::string path;
    std::string marker;
    int requests = 1;
};

Page pageOf(int i) {
    const std::string path = "/page/" + std::to_string(i);
    switch (i % 5) {
        case 0:
            return {path, kPresent};  // 200 with the feature
        case 1:
            return {path, kGone};  // 200 without it
        case 2:
            return {path, kPresent};  // 404 with the feature
        case 3:
            return {path, i % 2 == 0 ? kPresent : kGone};  // 302 to a page that has it or not
        default:
            return {path, kUnreachable, 2};  // 500 with an empty body, looked at twice
    }
}

test::Action answer(const test::Request& request) {
    const std::string& target = request.target;
    const bool moved = target.rfind("/moved/", 0) == 0;
    if (!moved && target.rfind("/page/", 0) != 0)
        return test::Action::reply(test::response(404, ""));
    const int i = std::stoi(target.substr(moved ? 7 : 6));
    const std::string with = "<html>" + kFeature + "</html>";
    const std::string without = "<html><a href=\"https://other.example/\">x</a></html>";
    if (moved)
        return test::Action::reply(test::response(200, i % 2 == 0 ? with : without));
    switch (i % 5) {
        case 0:
            return test::Action::reply(
                test::response(200, with, {"Set-Cookie: seen" + std::to_string(i) + "=1; Path=/"}));
        case 1:
            return test::Action::reply(test::response(200, without));
        case 2:
            return test::Action::reply(test::response(404, with));
        case 3:
            return test::Action::reply(
                test::response(302, "", {"Location: /moved/" + std::to_string(i)}));
        default:
            return test::Action::reply(test::response(500, ""));
    }
}

TEST(PassOverTheNetwork, SeveralChainsCheckEveryMemberOnceWithItsMarker) {
    constexpr int kPages = 60;
    for (const int chains : {2, 3}) {
        SCOPED_TRACE(std::to_string(chains) + " chains");
        test::HttpServer server(answer);

        // Pages of the server, plus members that fail before any traffic.
        std::string list;
        std::vector<std::string> expected;
        std::map<std::string, int> wantedRequests;
        for (int i = 0; i < kPages; ++i) {
            const Page page = pageOf(i);
            const std::string address = server.url(page.path);
            list += address + "\r\n";
            expected.push_back(address + page.marker);
            wantedRequests[page.path] += page.requests;
            if (i % 20 == 7) {
                const std::string dead = i % 40 == 7 ? "ftp://127.0.0.1/x" : "";
                list += dead + "\r\n";
                expected.push_back(dead + kUnreachable);
            }
        }
        const auto members = static_cast<std::int32_t>(expected.size());

        FetchOptions options;
        options.connectTimeoutSeconds = 20;
        options.stallTimeoutSeconds = 20;
        auto rig = std::make_unique<Rig>(list, options);
        for (int c = 0; c < chains; ++c) {
            std::lock_guard lock(rig->window.mutex);
            rig->pass.start();
        }
        ASSERT_TRUE(rig->window.waitForCompletions(1)) << "the pass did not end";
        ASSERT_TRUE(rig->waitForChains());

        EXPECT_THAT(resultLines(rig->window.results()), UnorderedElementsAreArray(expected));
        // Chains that end within one step of the window show the completion texts once.
        EXPECT_GE(rig->window.completionMessages(), 1);
        EXPECT_EQ(rig->window.progress(), kDone);
        EXPECT_EQ(rig->pass.cursor(), members + chains);

        std::map<std::string, int> pageRequests;
        for (const test::Request& r : server.requests())
            if (r.target.rfind("/page/", 0) == 0)
                ++pageRequests[r.target];
        EXPECT_EQ(pageRequests, wantedRequests);
    }
}

// A page is searched in its own character set: a UTF-8 page for the feature's UTF-8 form, a GBK
// page character by character; a coding the server applied unasked is undone first.
TEST(PassOverTheNetwork, FindsTheFeatureInThePagesOwnCharacterSet) {
    // "本站友链：" and "友情链接：演示站" in UTF-8; the same words, and the feature, in GBK.
    const std::string utf8Intro = "\xE6\x9C\xAC\xE7\xAB\x99\xE5\x8F\x8B\xE9\x93\xBE\xEF\xBC\x9A";
    const std::string utf8Words =
        "\xE5\x8F\x8B\xE6\x83\x85\xE9\x93\xBE\xE6\x8E\xA5\xEF\xBC\x9A\xE6\xBC\x94\xE7"
        "\xA4\xBA\xE7\xAB\x99";
    const std::string gbkWords = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3\xA3\xBA\xD1\xDD\xCA\xBE\xD5\xBE";
    // "<p>hi</p>" in gzip.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x29\xb0\xcb\xc8\xb4\xd1\x2f\xb0"
        "\x03\x00\x65\xd2\x37\x6d\x09\x00\x00\x00",
        29);
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> header;
        std::string feature;
        bool present;
    } cases[] = {
        {"an ASCII feature after Chinese UTF-8 text, no charset named",
         "<p>" + utf8Intro + "youlian-demo.cn</p>",
         {},
         "youlian-demo.cn",
         true},
        {"a Chinese feature on a page labelled UTF-8",
         "<p>" + utf8Words + "</p>",
         {"Content-Type: text/html; charset=utf-8"},
         gbkWords,
         true},
        {"a Chinese feature on a page labelled GB2312",
         "<p>" + gbkWords + "</p>",
         {"Content-Type: text/html; charset=gb2312"},
         gbkWords,
         true},
        {"a GBK page where the feature would start inside a character",
         "\xC4"
         "ab",
         {},
         "ab",
         false},
        {"a GBK page where the feature starts a character",
         "\xC4"
         "ab",
         {},
         "b",
         true},
        {"a body compressed though no coding was asked for",
         gzipped,
         {"Content-Encoding: gzip"},
         "<p>hi</p>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::HttpServer server([&](const test::Request&) {
            return test::Action::reply(test::response(200, c.body, c.header));
        });
        const std::string address = server.url("/");
        auto rig = std::make_unique<Rig>(address + "\r\n", FetchOptions{});
        rig->window.setFeature(c.feature);
        {
            std::lock_guard lock(rig->window.mutex);
            rig->pass.start();
        }
        ASSERT_TRUE(rig->window.waitForCompletions(1));
        ASSERT_TRUE(rig->waitForChains());
        EXPECT_EQ(rig->window.results(), address + (c.present ? kPresent : kGone));
        EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), std::nullopt);
    }
}

// A lead byte right before CR LF does not take the CR with it: two lines are two members.
TEST(PassOverTheNetwork, ALeadByteBeforeALineBreakEndsItsMemberThere) {
    test::HttpServer server([](const test::Request& r) {
        return test::Action::reply(test::response(200, r.target == "/x" ? kFeature : "none"));
    });
    const std::string first = server.url("/ok?") + "\xB0";
    const std::string second = server.url("/x");
    auto rig = std::make_unique<Rig>(first + "\r\n" + second, FetchOptions{});
    {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.start();
    }
    ASSERT_TRUE(rig->window.waitForCompletions(1));
    ASSERT_TRUE(rig->waitForChains());
    EXPECT_EQ(rig->window.results(), first + kGone + second + kPresent);
    EXPECT_EQ(rig->pass.cursor(), 3);
}

// Two chains, each stuck on a page that never ends: one drips a first part and then nothing, the
// other never answers. With the stall time-out far away, only the stop can end them, through
// libcurl's progress callback.
TEST(PassOverTheNetwork, StopAbandonsPagesThatNeverEnd) {
    test::HttpServer server([](const test::Request& r) {
        if (r.target == "/drip")
            return test::Action::replyThenHold(
                "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n<html>" + kFeature);
        if (r.target == "/silent")
            return test::Action::hold();
        return test::Action::reply(test::response(200, "<html>" + kFeature + "</html>"));
    });
    const std::string list = server.url("/ok/1") + "\r\n" + server.url("/drip") + "\r\n" +
                             server.url("/silent") + "\r\n" + server.url("/ok/2") + "\r\n";
    FetchOptions options;
    options.connectTimeoutSeconds = 600;
    options.stallTimeoutSeconds = 600;
    auto rig = std::make_unique<Rig>(list, options);
    for (int c = 0; c < 2; ++c) {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.start();
    }
    // Both chains are in a page that never ends once the server holds both requests.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto held = [&] {
        int n = 0;
        for (const test::Request& r : server.requests())
            n += r.target == "/drip" || r.target == "/silent";
        return n == 2;
    };
    while (!held()) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the pages were never asked for";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.stop();
    }
    ASSERT_TRUE(rig->waitForChains()) << "a stopped fetch went on";
    EXPECT_EQ(resultLines(rig->window.results()),
              std::vector<std::string>{server.url("/ok/1") + kPresent});
    EXPECT_EQ(rig->window.progress(), kProgressStopped);
    EXPECT_EQ(rig->window.completionMessages(), 0);
    for (const test::Request& r : server.requests())
        EXPECT_NE(r.target, "/ok/2") << "no check starts after the stop";
}

// A present page's match is placed while the next page is on its way, and its line goes out then,
// not only once that page has arrived: here the next page answers only after the line has been
// written (or after half a minute), and a page that cannot be reached at all comes last. Every
// line keeps the list's order and every present one its place.
TEST(PassOverTheNetwork, APresentLineGoesOutWhileTheNextPageIsOnItsWay) {
    const test::RefusingPort refused;
    // Page i > 0 names the one before it, whose line it waits for.
    const auto pathOf = [](int i) {
        return "/p" + std::to_string(i) +
               (i > 0 ? "-after-p" + std::to_string(i - 1) : std::string());
    };
    std::atomic<test::PlainWindow*> window{nullptr};
    std::atomic<int> port{0}, sawLineFirst{0}, waited{0};
    test::HttpServer server([&](const test::Request& r) {
        const std::size_t after = r.target.find("-after-p");
        if (after != std::string::npos) {
            ++waited;
            const std::string line = "http://127.0.0.1:" + std::to_string(port.load()) +
                                     pathOf(std::stoi(r.target.substr(after + 8))) + kPresent;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < until) {
                if (window.load()->results().find(line) != std::string::npos) {
                    ++sawLineFirst;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return test::Action::reply(test::response(200, "<p>x</p>" + kFeature));
    });
    port = server.port();
    const std::string base = server.url("");
    std::string list;
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        list += base + pathOf(i) + "\r\n";
        expected.push_back(base + pathOf(i) + kPresent);
    }
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refused.port()) + "/";
    list += unreachable + "\r\n";
    expected.push_back(unreachable + kUnreachable);
    auto rig = std::make_unique<Rig>(list, FetchOptions{});
    window = &rig->window;  // before the pass asks the server for anything
    {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.start();
    }
    ASSERT_TRUE(rig->window.waitForCompletions(1));
    ASSERT_TRUE(rig->waitForChains());
    EXPECT_EQ(resultLines(rig->window.results()), expected);
    EXPECT_EQ(waited.load(), 19);
    EXPECT_EQ(sawLineFirst.load(), 19);
}

// A page that fails once and then serves the feature ends present after exactly two requests; a
// page that loads without the feature is asked for once. Four chains never have more than two
// requests at one host in flight, and still check each member once.
TEST(PassOverTheNetwork, ASecondLookAndAtMostTwoRequestsAtOneHost) {
    std::mutex mutex;
    int inFlight = 0, most = 0;
    std::map<std::string, int> asked;
    test::HttpServer server([&](const test::Request& r) {
        int nth = 0;
        {
            std::lock_guard lock(mutex);
            nth = ++asked[r.target];
            most = std::max(most, ++inFlight);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard lock(mutex);
            --inFlight;
        }
        if (r.target == "/flaky" && nth == 1)
            return test::Action::reply(test::response(503, "busy"));
        if (r.target == "/without")
            return test::Action::reply(test::response(200, "<p>nothing</p>"));
        return test::Action::reply(test::response(200, "<html>" + kFeature + "</html>"));
    });
    std::string list = server.url("/flaky") + "\r\n" + server.url("/without") + "\r\n";
    for (int i = 0; i < 20; ++i)
        list += server.url("/p/" + std::to_string(i)) + "\r\n";
    auto rig = std::make_unique<Rig>(list, FetchOptions{});
    {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.start(4);
    }
    ASSERT_TRUE(rig->window.waitForCompletions(1));
    ASSERT_TRUE(rig->waitForChains());
    const std::vector<std::string> lines = resultLines(rig->window.results());
    EXPECT_EQ(lines.size(), 22u);
    // The second look is claimed after every other member; only the checks the other three
    // chains hold then can still end after it.
    const auto flaky = std::find(lines.begin(), lines.end(), server.url("/flaky") + kPresent);
    ASSERT_NE(flaky, lines.end());
    EXPECT_GE(flaky - lines.begin(), static_cast<std::ptrdiff_t>(lines.size()) - 4)
        << "the second look comes after the rest of the list";
    EXPECT_NE(std::find(lines.begin(), lines.end(), server.url("/without") + kGone), lines.end());
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked["/flaky"], 2);
    EXPECT_EQ(asked["/without"], 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(asked["/p/" + std::to_string(i)], 1) << i;
    EXPECT_LE(most, 2);
}

// A second look that waits for the server's Retry-After is dropped at once by a stop.
TEST(PassOverTheNetwork, StopDropsASecondLookThatWaits) {
    test::HttpServer server([](const test::Request&) {
        return test::Action::reply(test::response(429, "later", {"Retry-After: 50"}));
    });
    auto rig = std::make_unique<Rig>(server.url("/") + "\r\n", FetchOptions{});
    {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.start();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requests().empty())
        ASSERT_LT(std::chrono::steady_clock::now(), until);
    // The chain now waits for the second look; nothing else is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig->pass.chains(), 1);
    EXPECT_EQ(rig->window.results(), "");
    {
        std::lock_guard lock(rig->window.mutex);
        rig->pass.stop();
    }
    ASSERT_TRUE(rig->waitForChains());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(rig->window.results(), "");
    EXPECT_EQ(rig->window.progress(), kProgressStopped);
}

}  // namespace
}  // namespace tq::check
