// Compressed pages cost one copy: the peak resident memory of a child process that fetches
// them. Each case runs in a fresh child, so its peak is its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gzip.h"
#include "httpserver.h"
#include "memory.h"
#include "net/fetch.h"

namespace tq::check {
namespace {

using test::Action;
using test::HttpServer;
using test::Request;

const bool kNoProxy = (test::clearProxyEnvironment(), true);

struct ChildRun {
    long peakKiB = -1;  // VmHWM of the child when it was done
    bool passed = false;
};

// Runs `f` in a child process; `f` says whether its fetches came out as they should.
ChildRun inChild(const std::function<bool()>& f) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const bool passed = f();
        const long peak = test::statusKiB("VmHWM:");
        const std::string report = std::to_string(peak) + " " + (passed ? "1" : "0");
        [[maybe_unused]] const ssize_t n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    std::string got;
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun run;
    if (std::sscanf(got.c_str(), "%ld", &run.peakKiB) != 1)
        return {};
    run.passed = got.size() >= 1 && got.back() == '1';
    return run;
}

constexpr long kMiB = 1024;  // in KiB

bool cutAtTheCap(const FetchResult& r) {
    return r.truncated && r.cutShort && r.decoded && r.body.size() == FetchOptions{}.maxBodyBytes;
}

// A gzip body longer than the cap that does not compress: the page stops at the cap, and
// the compressed bytes are never held beside it.
TEST(FetchGzipMemory, ALongCompressedBodyHoldsOnlyThePage) {
    if (!test::kMemoryMeasurable)
        GTEST_SKIP() << "memory cannot be measured in this build";
    const ChildRun run = inChild([] {
        std::string piece(65535, '\0');
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>(i * 7919 % 251);
        HttpServer server([&](const Request&) {
            return Action::stream(
                "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + test::gzipHeader(),
                test::storedBlock(piece));
        });
        Fetcher fetcher;
        return cutAtTheCap(fetcher.get(server.url("/long")));
    });
    EXPECT_TRUE(run.passed);
    std::printf("peak: %ld KiB\n", run.peakKiB);
    ASSERT_GT(run.peakKiB, 0);
    EXPECT_LE(run.peakKiB, 300 * kMiB) << "KiB at the peak";
}

// Small bodies that inflate far past the cap: each fetch holds its page up to the cap and no
// more, also four at once.
TEST(FetchGzipMemory, BombsHoldNoMoreThanTheCap) {
    if (!test::kMemoryMeasurable)
        GTEST_SKIP() << "memory cannot be measured in this build";
    const std::string bomb = test::gzippedZeros(std::uint64_t{1} << 30);  // 1 GiB in about 1 MiB
    ASSERT_LT(bomb.size(), 2u << 20);
    auto fetchBombs = [&](int count) {
        return [&bomb, count] {
            HttpServer server([&](const Request&) {
                return Action::reply(test::response(200, bomb, {"Content-Encoding: gzip"}));
            });
            Fetcher fetcher;
            std::vector<FetchResult> results(std::size_t(count), FetchResult{});
            std::vector<std::thread> threads;
            for (int i = 0; i < count; ++i)
                threads.emplace_back(
                    [&, i] { results[std::size_t(i)] = fetcher.get(server.url("/bomb")); });
            bool passed = true;
            for (int i = 0; i < count; ++i) {
                threads[std::size_t(i)].join();
                passed = passed && cutAtTheCap(results[std::size_t(i)]);
            }
            return passed;
        };
    };
    const ChildRun one = inChild(fetchBombs(1));
    EXPECT_TRUE(one.passed);
    std::printf("peak, one bomb: %ld KiB\n", one.peakKiB);
    EXPECT_LE(one.peakKiB, 300 * kMiB) << "KiB at the peak, one bomb";
    const ChildRun four = inChild(fetchBombs(4));
    EXPECT_TRUE(four.passed);
    std::printf("peak, four bombs: %ld KiB\n", four.peakKiB);
    EXPECT_LE(four.peakKiB, 1100 * kMiB) << "KiB at the peak, four bombs at once";
}

}  // namespace
}  // namespace tq::check
