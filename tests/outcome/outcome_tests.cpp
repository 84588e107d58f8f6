// What each check's outcome says, for pages the local server serves in every way a real server
// fails or succeeds: the check runs through a real pass and the real fetcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gzip.h"
#include "httpserver.h"
#include "net/fetch.h"
#include "outcome/outcome.h"
#include "outcome/outcometexts.h"
#include "page/charset.h"
#include "pass/pass.h"
#include "plainwindow.h"
#include "refusingport.h"
#include "verdicttable.h"

namespace tq::check {
namespace {

namespace t = outcometexts;
using test::Action;
using test::response;

// "友情链接" in code page 936 and in UTF-8.
const std::string kFeature = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3";
const std::string kFeatureUtf8 = "\xE5\x8F\x8B\xE6\x83\x85\xE9\x93\xBE\xE6\x8E\xA5";

// Keeps every result it is shown, by address.
class KeepingWindow : public test::PlainWindow {
public:
    using PlainWindow::PlainWindow;
    // Passes the lines on to the plain window first, then records each result under its address,
    // so a later result for the same address replaces an earlier one.
    void checked(std::string_view lines, const std::vector<CheckResult>& results) override {
        PlainWindow::checked(lines, results);
        for (const CheckResult& r : results) {
            kept[r.address] = r;
        }
    }
    // Filled from the pass's reports and read back by resultsOf only while the window's mutex is
    // held.
    std::map<std::string, CheckResult> kept;
};

// Runs one pass over `addresses` and gives each address's result.
std::map<std::string, CheckResult> resultsOf(const std::vector<std::string>& addresses,
                                             FetchOptions options) {
    // The window takes the addresses as one text with each one ended by CRLF; an empty vector
    // gives an empty list.
    std::string list;
    for (const std::string& a : addresses)
        list += a + "\r\n";
    // kFeature is the text each page is searched for, so every run searches for the code page 936
    // form.
    KeepingWindow window(list, kFeature);
    Fetcher fetcher(std::move(options));
    // The same window is handed to the pass twice; the callback sends each address through the
    // real fetcher and passes the pass's stop token on unchanged.
    CheckPass pass(window, window, [&](const std::string& address, std::stop_token stop) {
        return fetcher.get(address, std::move(stop));
    });
    {
        // start is called with the window's mutex held, the same lock taken before kept is read at
        // the end.
        std::lock_guard lock(window.mutex);
        pass.start();
    }
    // A missing completion fails the test but does not stop it; the function still waits on chains
    // and returns whatever was kept.
    EXPECT_TRUE(window.waitForCompletions(1));
    // After the first completion the loop polls every 5 ms, for at most 60 seconds, until the pass
    // reports no chains, before kept is copied under the lock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pass.chains() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(window.mutex);
    return window.kept;
}

// Same run as resultsOf with each result turned into its Outcome; an address that produced no
// result is simply absent from the map.
std::map<std::string, Outcome> outcomesOf(const std::vector<std::string>& addresses,
                                          FetchOptions options) {
    std::map<std::string, Outcome> outcomes;
    for (const auto& [address, result] : resultsOf(addresses, std::move(options)))
        outcomes[address] = outcomeOf(result);
    return outcomes;
}

// substr clips at the end of text, so a text shorter than start compares unequal instead of
// throwing; an empty start always matches.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// A 200 reply carrying the body and any extra header lines given.
Action page(std::string body, std::vector<std::string> headers = {}) {
    return Action::reply(response(200, body, std::move(headers)));
}

// Every row of the table through a real pass: the line's marker, the verdict, the cause and
// the status agree, and only a cause that may pass earns a second request.
TEST(Outcome, EveryRowOfTheTableEndsInOneVerdictToldAlike) {
    // Cleared before any fetch so the proxy settings of the environment play no part in requests
    // to the local server.
    test::clearProxyEnvironment();
    test::VerdictTable table;
    std::vector<std::string> addresses;
    for (const test::VerdictRow& row : table.rows)
        addresses.push_back(row.address);
    // All rows run in a single pass with the table's own fetch options, so the request counts
    // checked below come from this one run.
    std::map<std::string, CheckResult> results = resultsOf(addresses, table.options());

    for (const test::VerdictRow& row : table.rows) {
        SCOPED_TRACE(row.address);
        // ASSERT inside the loop ends the whole test, not just this row, when a row has no result.
        ASSERT_EQ(results.count(row.address), 1u);
        const CheckResult& r = results[row.address];
        const Outcome o = outcomeOf(r);
        // The line written back is the row's address followed by the marker for the expected
        // verdict.
        EXPECT_EQ(r.line, row.address + test::VerdictTable::marker(row.verdict));
        EXPECT_EQ(o.verdict, row.verdict) << describe(o);
        if (row.cause.empty()) {
            EXPECT_EQ(o.cause, "");
        } else {
            // Only the start of the cause is compared, since a cause may carry more after it, such
            // as the waited seconds checked at the end.
            EXPECT_TRUE(startsWith(o.cause, row.cause)) << describe(o);
        }
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.tries, row.tries);
        const std::string text = describe(o);
        // The verdict's words are kept in code page 936, so they are converted to UTF-8 before
        // being compared with the described text.
        EXPECT_TRUE(startsWith(text, gbkToUtf8(std::string(verdictWords(row.verdict))))) << text;
        if (row.verdict == Verdict::Unreachable) {
            EXPECT_NE(o.detail, "");
        }
        // A position above zero is expected for a Present row and for no other verdict.
        EXPECT_EQ(o.position > 0, row.verdict == Verdict::Present);
        if (!row.path.empty()) {
            // Rows with a path also check how many requests the server saw, which is how a cause
            // that may pass shows its second request.
            EXPECT_EQ(table.requests(row.path), row.requests);
        }
    }
    // The row for a long 429 is found by its path; its cause must hold " 120 " followed by the
    // not-waited text.
    const auto longWait =
        std::find_if(table.rows.begin(), table.rows.end(),
                     [](const test::VerdictRow& r) { return r.path == "/429-long"; });
    ASSERT_NE(longWait, table.rows.end());
    const Outcome waitedOut = outcomeOf(results[longWait->address]);
    EXPECT_NE(waitedOut.cause.find(" 120 " + t::kCauseRetryNotWaited), std::string::npos)
        << waitedOut.cause;
}

// Where a found feature sits, and what else a page that loaded may say.
TEST(Outcome, APageThatLoadedSaysWhereTheFeatureSits) {
    test::clearProxyEnvironment();
    // Each path shapes one kind of page; every other path, /removed included, gets a page without
    // the feature.
    test::HttpServer server([](const test::Request& r) {
        const std::string& p = r.target;
        if (p == "/compressed")
            return page("not really brotli", {"Content-Encoding: br"});
        if (p == "/nofollow")
            return page("<p><a href=\"/x\" rel=\"nofollow sponsored\">" + kFeature + "</a>");
        if (p == "/comment")
            return page("<p>a<!-- " + kFeature + " --></p>");
        if (p == "/noindex")
            return page("<head><meta name=\"robots\" content=\"noindex\"></head><p>" + kFeature);
        if (p == "/header-nofollow")
            return page("<p>" + kFeature, {"X-Robots-Tag: nofollow"});
        if (p == "/gbk")
            return page("<p><a href=\"/g\">" + kFeature + "</a>",
                        {"Content-Type: text/html; charset=gbk"});
        if (p == "/utf8")
            return page("<p><a href=\"/u\">" + kFeatureUtf8 + "</a>",
                        {"Content-Type: text/html; charset=utf-8"});
        return page("<p>nothing of it</p>");
    });
    std::vector<std::string> addresses;
    for (const char* path : {"/compressed", "/nofollow", "/comment", "/noindex", "/header-nofollow",
                             "/gbk", "/utf8", "/removed"})
        addresses.push_back(server.url(path));
    std::map<std::string, Outcome> outcomes = outcomesOf(addresses, {});

    // A coding that cannot be undone leaves nothing to judge.
    const Outcome& compressed = outcomes[server.url("/compressed")];
    // A body that cannot be decoded is judged Unreachable, with the compressed cause at its start.
    EXPECT_EQ(compressed.verdict, Verdict::Unreachable);
    EXPECT_TRUE(startsWith(compressed.cause, t::kCauseCompressed)) << describe(compressed);
    // Each of these loaded and held the feature, whether in a link, a comment, a noindex page,
    // under a robots header or in either charset, and none carries a cause.
    for (const char* path :
         {"/nofollow", "/comment", "/noindex", "/header-nofollow", "/gbk", "/utf8"}) {
        EXPECT_EQ(outcomes[server.url(path)].verdict, Verdict::Present) << path;
        EXPECT_EQ(outcomes[server.url(path)].cause, "") << path;
    }
    EXPECT_EQ(outcomes[server.url("/removed")].verdict, Verdict::Gone);

    // A match inside a link keeps the href and its rel words; relText joins them after "link
    // rel=".
    const Outcome& nofollow = outcomes[server.url("/nofollow")];
    ASSERT_TRUE(nofollow.place.link);
    EXPECT_EQ(nofollow.place.link->href, "/x");
    EXPECT_EQ(relText(nofollow), "link rel=nofollow sponsored");
    EXPECT_NE(describe(nofollow).find("nofollow"), std::string::npos);
    // A match inside an HTML comment has the Comment context and no link.
    EXPECT_EQ(outcomes[server.url("/comment")].place.context, MatchContext::Comment);
    EXPECT_EQ(relText(outcomes[server.url("/comment")]), "comment");
    EXPECT_NE(describe(outcomes[server.url("/comment")])
                  .find(gbkToUtf8(std::string(outcometexts::kWordInComment))),
              std::string::npos);
    EXPECT_FALSE(outcomes[server.url("/comment")].place.link);
    // The meta tag sets noindex only, while the X-Robots-Tag header sets nofollow on its own.
    EXPECT_TRUE(outcomes[server.url("/noindex")].place.noindex);
    EXPECT_FALSE(outcomes[server.url("/noindex")].place.nofollow);
    EXPECT_TRUE(outcomes[server.url("/header-nofollow")].place.nofollow);
    // The page labelled utf-8 carries kFeatureUtf8 while the search text stays kFeature, yet both
    // pages match inside their links.
    ASSERT_TRUE(outcomes[server.url("/gbk")].place.link);
    EXPECT_EQ(outcomes[server.url("/gbk")].place.link->href, "/g");
    ASSERT_TRUE(outcomes[server.url("/utf8")].place.link);
    EXPECT_EQ(outcomes[server.url("/utf8")].place.link->href, "/u");
    // A page that lost the feature has no place to tell.
    EXPECT_EQ(outcomes[server.url("/removed")].place, MatchPlace{});
}

// A compressed page that came cut, corrupt or past the cap is told as a plain page that broke
// off is: the same verdict, and a cause that names what happened and what was kept.
TEST(Outcome, ACompressedPageThatDidNotArriveWholeSaysWhyAsACutPlainOneDoes) {
    test::clearProxyEnvironment();
    // Grows list items until the body reaches 200000 bytes; the numbers vary with i (i = 2 gives
    // 15838 mod 10007 = 5831), so the text does not repeat in short runs.
    std::string body;
    for (int i = 0; body.size() < 200000; ++i)
        body += "<li>" + std::to_string(i * 7919 % 10007) + "</li>";
    const std::string gz = test::compressed(body);
    std::string corrupt = gz;
    // XORs 16 bytes in the middle of a copy of gz with 0x55, leaving its header and trailer as
    // they were.
    for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 16; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x55);
    const std::string gzip = "Content-Encoding: gzip";
    // Unpacks to 4 << 20 = 4194304 zero bytes, four times the 1 << 20 cap set below.
    const std::string bomb = test::gzippedZeros(4 << 20);
    test::HttpServer server([&](const test::Request& r) {
        const std::string& p = r.target;
        if (p == "/plain-cut")
            return Action::replyThenReset("HTTP/1.0 200 OK\r\nContent-Length: 900000\r\n\r\n" +
                                          body.substr(0, 100000));
        if (p == "/plain-capped")
            return Action::stream("HTTP/1.0 200 OK\r\n\r\n", body);
        if (p == "/gzip-cut")
            return Action::replyThenReset("HTTP/1.0 200 OK\r\n" + gzip +
                                          "\r\nContent-Length: 900000\r\n\r\n" +
                                          gz.substr(0, gz.size() / 2));
        if (p == "/gzip-stream-cut")
            return page(gz.substr(0, gz.size() / 2), {gzip});
        if (p == "/gzip-corrupt")
            return page(corrupt, {gzip});
        if (p == "/gzip-capped")
            return page(bomb, {gzip});
        // Every other path, /gzip-whole included, gets the whole gzip body.
        return page(gz, {gzip});
    });
    const struct {
        std::string path;
        const std::string& cause;  // empty: none
    } cases[] = {
        {"/plain-cut", t::kCauseBroken},
        {"/gzip-cut", t::kCauseBroken},
        {"/gzip-stream-cut", t::kCauseCompressedCut},
        {"/gzip-corrupt", t::kCauseCompressedCorrupt},
        {"/plain-capped", t::kCauseTooLarge},
        {"/gzip-capped", t::kCauseTooLarge},
        {"/gzip-whole", std::string()},
    };
    std::vector<std::string> addresses;
    for (const auto& c : cases)
        addresses.push_back(server.url(c.path));
    FetchOptions options;
    // A cap of 1 << 20 = 1048576 bytes, above the 200000-byte body but below what the bomb unpacks
    // to.
    options.maxBodyBytes = 1 << 20;
    std::map<std::string, Outcome> outcomes = outcomesOf(addresses, options);

    // The plain cut page is the yardstick: each broken case must reach the same verdict it did.
    const Outcome& plainCut = outcomes[server.url("/plain-cut")];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(outcomes.count(server.url(c.path)), 1u);
        const Outcome& o = outcomes[server.url(c.path)];
        // Every case got a 200 status, even those that broke off or went past the cap.
        EXPECT_EQ(o.status, 200);
        if (c.cause.empty()) {
            EXPECT_EQ(o.cause, "");
            continue;
        }
        EXPECT_EQ(o.verdict, plainCut.verdict) << describe(o);
        EXPECT_TRUE(startsWith(o.cause, c.cause)) << describe(o);
        EXPECT_NE(o.detail, "");
        // The detail must be a real error text and not a library's no-error message.
        EXPECT_EQ(o.detail.find("No error"), std::string::npos) << o.detail;
        // Apart from the too-large cause, each cause also says how much of the page was kept.
        if (c.cause != t::kCauseTooLarge) {
            EXPECT_NE(o.cause.find(t::kWordKept), std::string::npos) << describe(o);
        }
    }
}

TEST(Outcome, ANameThatDoesNotResolve) {
    test::clearProxyEnvironment();
    FetchOptions options;
    // Set so the lookup fails through the fetcher's own option; the detail must then carry libcurl
    // code 6.
    options.failNameLookups = true;
    const std::string address = "http://nowhere.invalid/";
    std::map<std::string, Outcome> outcomes = outcomesOf({address}, options);
    ASSERT_EQ(outcomes.count(address), 1u);
    EXPECT_EQ(outcomes[address].verdict, Verdict::Unreachable);
    EXPECT_EQ(outcomes[address].cause, t::kCauseNameNotResolved);
    EXPECT_NE(outcomes[address].detail.find("(curl 6)"), std::string::npos);
}

// Addresses that are never fetched say which part of them stood in the way.
TEST(Outcome, AnAddressThatCannotBeFetchedSaysWhy) {
    // Each address fails while it is read, so outcomeOf is called directly on a result holding
    // only the address and a line.
    const struct {
        std::string address;
        std::string cause;
    } cases[] = {
        {"", t::kCauseEmptyAddress},
        {"  \t", t::kCauseEmptyAddress},
        {"www.example.com/page", t::kCauseNoScheme},
        {"127.0.0.1:80/", t::kCauseNoScheme},
        {"ftp://127.0.0.1/", t::kCauseOtherScheme},
        {"http://127.0.0.1:99999/", t::kCauseBadPort},
        {"http://127.0.0.1:8x/", t::kCauseBadPort},
        {"http://", t::kCauseBadHost},
        {"http://[::1/", t::kCauseBadHost},
        {"http://" + std::string(300, 'a') + "/", t::kCauseBadHost},
        {"http://127.0.0.1/" + std::string(3000, 'p'), t::kCauseLongPath},
        {"http://" + std::string(200, 'u') + ":pw@127.0.0.1/", t::kCauseLongCredentials},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 40));
        CheckResult r;
        r.address = c.address;
        r.line = c.address + "----";
        const Outcome o = outcomeOf(r);
        EXPECT_EQ(o.verdict, Verdict::Unreachable);
        EXPECT_EQ(o.cause, c.cause);
        EXPECT_FALSE(o.detail.empty());  // the parser's own words on what failed
        // describe opens with the unreachable words, ": " and the cause, all built in code page
        // 936 and converted to UTF-8.
        EXPECT_TRUE(startsWith(describe(o),
                               gbkToUtf8(std::string(t::kVerdictUnreachable) + ": " + c.cause)));
    }
}

// All cases carry code 60, so the cause comes from the error text: both spellings of self-signed
// match alike, while the chain form counts as an unknown issuer.
TEST(Outcome, CertificateReasonsFromLibcurlsText) {
    const struct {
        const char* error;
        std::string cause;
    } cases[] = {
        {"SSL certificate problem: certificate has expired", t::kCauseCertExpired},
        {"SSL certificate problem: self-signed certificate", t::kCauseCertSelfSigned},
        {"SSL certificate problem: self signed certificate", t::kCauseCertSelfSigned},
        {"SSL certificate problem: self-signed certificate in certificate chain",
         t::kCauseCertUnknownIssuer},
        {"SSL certificate problem: unable to get local issuer certificate",
         t::kCauseCertUnknownIssuer},
        {"SSL: no alternative certificate subject name matches target host name 'x'",
         t::kCauseCertWrongName},
        {"OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to x:443", t::kCauseTls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        CheckResult r;
        r.address = "https://127.0.0.1/";
        r.fetch.attempted = true;
        r.fetch.curlCode = 60;
        r.fetch.error = c.error;
        const Outcome o = outcomeOf(r);
        EXPECT_EQ(o.verdict, Verdict::Unreachable);
        EXPECT_EQ(o.cause, c.cause);
        // The detail is the error text with the libcurl code appended in parentheses.
        EXPECT_EQ(o.detail, std::string(c.error) + " (curl 60)");
    }
}

TEST(Outcome, CountText) {
    // "存在 3 · 掉了 0 · 无法访问 12"
    EXPECT_EQ(countText(3, 0, 12),
              "\xB4\xE6\xD4\xDA 3 \xA1\xA4 \xB5\xF4\xC1\xCB 0 \xA1\xA4 "
              "\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA 12");
    // verdictName gives the fixed English name for each verdict.
    EXPECT_EQ(verdictName(Verdict::Present), "present");
    EXPECT_EQ(verdictName(Verdict::Gone), "gone");
    EXPECT_EQ(verdictName(Verdict::Unreachable), "unreachable");
}

// The window keeps a line's outcome packed: every field comes back as it went in, the numbers cut
// to what they can hold, and the holder's own text moves without touching the rest.
TEST(Outcome, APackedOutcomeGivesTheRecordBack) {
    // full sets every field, with bytes at 5 << 33 = 42949672960, beyond 32 bits, and UTF-8 in the
    // link and final address.
    Outcome full;
    full.verdict = Verdict::Present;
    full.cause = t::kCauseZeroByte;
    full.detail = "zero byte at offset 3 of 9";
    full.status = 200;
    full.reason = "OK";
    full.redirects = 2;
    full.finalAddress = "http://b/\xE5\x8F\x8B";
    full.bytes = std::uint64_t(5) << 33;
    full.elapsed = std::chrono::milliseconds(1234);
    full.position = 17;
    full.place.link = LinkInfo{"/x\xE5\x8F\x8B", {"nofollow", "sponsored", "ugc"}};
    full.place.context = MatchContext::Textarea;
    full.place.noindex = true;
    full.place.nofollow = true;
    full.tries = 2;
    // bare sets only the verdict and a link with an empty href and no rel words.
    Outcome bare;
    bare.verdict = Verdict::Unreachable;
    bare.place.link = LinkInfo{"", {}};
    // huge starts from bare and puts numbers beyond what the packed form holds, elapsed negative
    // included.
    Outcome huge = bare;
    huge.status = 1L << 40;
    huge.redirects = 1L << 20;
    huge.elapsed = std::chrono::milliseconds(-5);
    huge.tries = 1000;

    auto same = [](const Outcome& a, const Outcome& b) {
        EXPECT_EQ(a.verdict, b.verdict);
        EXPECT_EQ(a.cause, b.cause);
        EXPECT_EQ(a.detail, b.detail);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.reason, b.reason);
        EXPECT_EQ(a.redirects, b.redirects);
        EXPECT_EQ(a.finalAddress, b.finalAddress);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(a.elapsed, b.elapsed);
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.place, b.place);
        EXPECT_EQ(a.tries, b.tries);
        EXPECT_EQ(describe(a), describe(b));
    };
    // setExtra twice keeps only the second text, and the unpacked outcome stays as it went in.
    for (const Outcome* o : {&full, &bare}) {
        PackedOutcome packed("http://a/" + kFeature, *o);
        EXPECT_EQ(packed.address(), "http://a/" + kFeature);
        same(packed.outcome(), *o);
        packed.setExtra("nofollow");
        packed.setExtra("ugc");
        EXPECT_EQ(packed.extra(), "ugc");
        same(packed.outcome(), *o);
    }
    Outcome withoutFinal = full;
    withoutFinal.finalAddress.clear();
    // With false as the third argument the final address is dropped and every other field comes
    // back.
    same(PackedOutcome("http://a/", full, false).outcome(), withoutFinal);

    const Outcome cut = PackedOutcome("http://a/", huge).outcome();
    // The numbers are clamped: status 1 << 40 to INT32_MAX, redirects 1 << 20 to UINT16_MAX, tries
    // 1000 to 255, and a negative elapsed to 0.
    EXPECT_EQ(cut.status, INT32_MAX);
    EXPECT_EQ(cut.redirects, UINT16_MAX);
    EXPECT_EQ(cut.elapsed.count(), 0);
    EXPECT_EQ(cut.tries, 255);
}

// A page that ran the memory out holds the feature and still cannot be judged: nothing tells
// where the match sat, the history included.
TEST(Outcome, WhereAMatchSitsIsKeptOnlyForAPresentPage) {
    // A present result with a link and noindex: its place passes unchanged into the outcome.
    CheckResult r;
    r.address = "http://a/";
    r.present = true;
    r.position = 4;
    r.fetch.attempted = true;
    r.fetch.status = 200;
    r.fetch.bytesReceived = 100;
    r.pageBytes = r.pageTextBytes = 100;
    r.place.link = LinkInfo{"/", {"nofollow"}};
    r.place.noindex = true;
    EXPECT_EQ(outcomeOf(r).place, r.place);
    // Running out of memory turns the same present result into Unreachable and clears its place.
    r.fetch.outOfMemory = true;
    const Outcome o = outcomeOf(r);
    EXPECT_EQ(o.verdict, Verdict::Unreachable);
    EXPECT_EQ(o.place, MatchPlace());
}

}  // namespace
}  // namespace tq::check
