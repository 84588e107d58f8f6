// Memory that runs out during a fetch. This program replaces the global operator new so that a
// test can make allocations of the fetching thread fail; its own process keeps that away from
// every other test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "httpserver.h"
#include "net/fetch.h"

namespace {

// Per thread, so the test server's threads allocate as usual. Constant-initialised: reading
// them allocates nothing.
thread_local long allocationsBeforeFailure = -1;  // -1: never fail
thread_local std::size_t largestAllowed = static_cast<std::size_t>(-1);
thread_local bool failed = false;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure == 0 || size > largestAllowed) {
        failed = true;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tq::check {
namespace {

using test::Action;
using test::HttpServer;
using test::Request;
using test::response;

const bool kNoProxy = (test::clearProxyEnvironment(), true);

// Until the fetch has returned, every allocation of this thread from the n-th on fails, as when
// memory is exhausted; or, with a size, every allocation larger than it.
struct Exhausted {
    explicit Exhausted(long n, std::size_t largest = static_cast<std::size_t>(-1)) {
        failed = false;
        allocationsBeforeFailure = n;
        largestAllowed = largest;
    }
    ~Exhausted() {
        allocationsBeforeFailure = -1;
        largestAllowed = static_cast<std::size_t>(-1);
    }
};

TEST(FetchMemory, APageThatDoesNotFitIsAFailedFetch) {
    const std::string page(8 << 20, 'p');
    HttpServer server([&](const Request& r) {
        if (r.target == "/small")
            return Action::reply(response(200, "small"));
        return Action::reply(response(200, page));
    });
    Fetcher fetcher;
    const std::string huge = server.url("/huge");
    FetchResult r;
    {
        Exhausted limit(-1, 1 << 20);
        r = fetcher.get(huge);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(r.outOfMemory);
    EXPECT_TRUE(r.attempted);
    EXPECT_EQ(r.body, "");
    // The process and the fetcher go on as before.
    EXPECT_EQ(fetcher.fetch(server.url("/small")), "small");
    EXPECT_EQ(fetcher.fetch(server.url("/huge")), page);
}

// Whichever allocation of a fetch fails, the fetch fails and says so, or gives the right page:
// nothing escapes it, nothing crashes, and the client and its cookie store stay usable.
TEST(FetchMemory, NoFailedAllocationEscapesAFetch) {
    const std::string page(100 * 1024, 'p');
    HttpServer server([&](const Request& r) {
        if (r.target == "/start")
            return Action::reply(response(
                302, "", {"Location: /page", "Set-Cookie: hop=1; Path=/", "X-Robots-Tag: none"}));
        return Action::reply(response(200, page,
                                      {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2; Path=/",
                                       "Content-Type: text/html; charset=gb2312",
                                       "X-Robots-Tag: noindex, nofollow, noarchive"}));
    });
    Fetcher fetcher;
    fetcher.fetch(server.url("/start"));  // the shared client exists, the store holds cookies
    const std::string start = server.url("/start");
    int failures = 0;
    for (long n = 0; n < 10000; ++n) {
        FetchResult r;
        bool hit;
        {
            Exhausted from(n);
            r = fetcher.get(start);
            hit = failed;
        }
        if (!hit)
            break;  // the fetch needed fewer allocations than that: every one has been failed
        ++failures;
        if (r.outOfMemory)
            EXPECT_EQ(r.body, "") << n;
        else
            EXPECT_EQ(r.body, page) << n;
    }
    EXPECT_GT(failures, 10);
    EXPECT_EQ(fetcher.fetch(server.url("/start")), page);
    EXPECT_EQ(fetcher.storedCookies(), 3u);
    const std::string sent = server.requests().back().header("Cookie").value_or("");
    for (const char* cookie : {"hop=1", "a=1", "b=2"})
        EXPECT_NE(sent.find(cookie), std::string::npos) << sent;
}

}  // namespace
}  // namespace tq::check
