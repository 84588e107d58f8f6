// What a cookie-heavy pass costs the fetches after it. A page that sets 550 cookies per check (50
// per response over a chain of 11 responses, new names every time) is checked again and again;
// then a page of an unrelated host is fetched, by that fetcher and by one with an empty store, in
// interleaved rounds. The ratio of their medians is what the flood costs an unrelated fetch.
//
//   tq_bench_fetch_cookies [checks, default 30] [rounds, default 9]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/process.h"
#include "httpserver.h"
#include "net/fetch.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double secondsFor(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The store's size where the fetcher can tell it.
template <class F>
long storedCookies(const F& fetcher) {
    if constexpr (requires { fetcher.storedCookies(); })
        return static_cast<long>(fetcher.storedCookies());
    else
        return -1;
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    const int checks = argc > 1 ? std::atoi(argv[1]) : 30;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    tq::test::clearProxyEnvironment();

    tq::test::HttpServer server([](const tq::test::Request& r) {
        int check = 0, hop = 0;
        if (std::sscanf(r.target.c_str(), "/flood/%d/%d", &check, &hop) != 2)
            return tq::test::Action::reply(tq::test::response(200, std::string(1024, 'p')));
        std::vector<std::string> headers;
        for (int i = 0; i < 50; ++i)
            headers.push_back("Set-Cookie: s" + std::to_string(check) + "_" + std::to_string(hop) +
                              "_" + std::to_string(i) + "=0123456789abcdef; Path=/");
        if (hop < 10) {
            headers.push_back("Location: /flood/" + std::to_string(check) + "/" +
                              std::to_string(hop + 1));
            return tq::test::Action::reply(tq::test::response(302, "", headers));
        }
        return tq::test::Action::reply(tq::test::response(200, "flooded", headers));
    });
    // The unrelated host: the same server under another name.
    const std::string unrelated = server.url("localhost", "/page.html");

    tq::check::Fetcher flooded, empty;
    empty.fetch(unrelated);
    flooded.fetch(unrelated);

    std::vector<double> checkSeconds;
    for (int c = 0; c < checks; ++c)
        checkSeconds.push_back(secondsFor([&] {
            if (flooded.fetch(server.url("/flood/" + std::to_string(c) + "/0")) != "flooded")
                std::fprintf(stderr, "check %d: unexpected page\n", c);
        }));
    std::printf(
        "%d checks of 550 cookies each: first %.4f s, last %.4f s, all %.2f s; store %ld\n", checks,
        checkSeconds.front(), checkSeconds.back(),
        [&] {
            double sum = 0;
            for (double s : checkSeconds)
                sum += s;
            return sum;
        }(),
        storedCookies(flooded));

    std::vector<double> afterFlood, emptyStore;
    for (int r = 0; r < rounds; ++r) {
        auto runEmpty = [&] { emptyStore.push_back(secondsFor([&] { empty.fetch(unrelated); })); };
        auto runFlooded = [&] {
            afterFlood.push_back(secondsFor([&] { flooded.fetch(unrelated); }));
        };
        // Alternate the order so neither side always runs on a warmer machine.
        if (r % 2) {
            runFlooded();
            runEmpty();
        } else {
            runEmpty();
            runFlooded();
        }
        std::printf("round %d: after the flood %.5f s, empty store %.5f s\n", r + 1,
                    afterFlood.back(), emptyStore.back());
    }
    const double a = median(afterFlood), e = median(emptyStore);
    std::printf(
        "median fetch of an unrelated host: after the flood %.5f s, empty store %.5f s, "
        "ratio %.2f\n",
        a, e, a / e);
    return 0;
}
