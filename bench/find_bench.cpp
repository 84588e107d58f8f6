// The search a check runs on a page against glibc's memmem on the same bytes, and the cost of
// deciding a page's character set beside the cost of fetching it.
//
//   tq_bench_find [rounds, default 31]
//
// Search: 16 MiB pages, the same Chinese text with markup once in UTF-8 and once in code page
// 936, with features the pages do not hold, so every search scans the whole page. Each round
// times every search once, the order of the pair alternating from round to round; medians are
// reported. memmem gets the bytes findFeature looks for (the UTF-8 form on the UTF-8 page).
//
// Charset decision: pageEncoding on 16 KB pages, the unlabelled UTF-8 page being the costly
// case (the whole page is validated), beside the median time of a loopback fetch of the same
// 16 KB through the program's fetcher.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/process.h"
#include "httpserver.h"
#include "net/fetch.h"
#include "page/charset.h"
#include "page/find.h"

namespace {

using Clock = std::chrono::steady_clock;
using tq::check::PageEncoding;
using tq::check::PreparedFeature;

constexpr std::size_t kPageSize = 16u << 20;

// Chinese text in code page 936 (characters of the common GB2312 rows), with HTML between.
std::string gbkPage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string page;
    page.reserve(size);
    while (true) {
        std::string piece = "<p class=\"t\">";
        const int chars = 10 + static_cast<int>(random() % 40);
        for (int i = 0; i < chars; ++i) {
            piece += static_cast<char>(0xB0 + random() % 0x28);
            piece += static_cast<char>(0xA1 + random() % 0x5E);
        }
        piece += "\xA3\xAC<a href=\"http://other.example/" + std::to_string(random() % 100000) +
                 ".html\">\xB8\xFC\xB6\xE0</a></p>\n";
        if (page.size() + piece.size() > size)
            break;
        page += piece;
    }
    page.resize(size, ' ');
    return page;
}

// The same kind of page in UTF-8, cut at a tag to `size` bytes and padded with blanks.
std::string asUtf8(const std::string& gbk, std::size_t size) {
    std::string page = tq::check::gbkToUtf8(gbk);
    page.resize(page.rfind('<', size));
    page.resize(size, ' ');
    return page;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double secondsOf(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

volatile std::intptr_t sink;

struct SearchCase {
    const char* name;
    const std::string* page;
    PreparedFeature feature;
    PageEncoding encoding;
};

void searchBenchmarks(int rounds) {
    const std::string gbk = gbkPage(kPageSize, 1);
    const std::string utf8Page = asUtf8(gbkPage(kPageSize, 2), kPageSize);
    const std::string nearPage(kPageSize, 'a');

    std::vector<SearchCase> cases;
    cases.push_back({"UTF-8 page, ASCII feature", &utf8Page, PreparedFeature("youlian-demo.cn"),
                     PageEncoding::Utf8});
    cases.push_back({"UTF-8 page, Chinese feature", &utf8Page,
                     PreparedFeature("\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3\xA3\xBA\xD1\xDD\xCA\xBE"
                                     "\xD5\xBE"),  // 友情链接：演示站
                     PageEncoding::Utf8});
    cases.push_back(
        {"GBK page, ASCII feature", &gbk, PreparedFeature("youlian-demo.cn"), PageEncoding::Gbk});
    cases.push_back({"GBK page, Chinese feature", &gbk,
                     PreparedFeature("\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3\xA3\xBA\xD1\xDD\xCA\xBE"
                                     "\xD5\xBE"),
                     PageEncoding::Gbk});
    // Every position a near match that differs in the middle: many full compares.
    cases.push_back({"near matches (a...b...a)", &nearPage,
                     PreparedFeature(std::string(16, 'a') + "b" + std::string(15, 'a')),
                     PageEncoding::Gbk});

    std::printf("Search, 16 MiB page, feature absent; %d interleaved rounds, medians\n", rounds);
    std::printf("%-30s %12s %12s %12s %12s %8s\n", "case", "find ms", "find GB/s", "memmem ms",
                "memmem GB/s", "ratio");
    for (const SearchCase& c : cases) {
        const std::string& needle =
            c.encoding == PageEncoding::Utf8 ? c.feature.utf8() : c.feature.gbk();
        if (memmem(c.page->data(), c.page->size(), needle.data(), needle.size()) != nullptr) {
            std::fprintf(stderr, "%s: the feature is in the page\n", c.name);
            std::exit(1);
        }
        std::vector<double> ours, theirs;
        auto runOurs = [&] {
            ours.push_back(
                secondsOf([&] { sink = tq::check::findFeature(*c.page, c.feature, c.encoding); }));
        };
        auto runTheirs = [&] {
            theirs.push_back(secondsOf([&] {
                sink = reinterpret_cast<std::intptr_t>(
                    memmem(c.page->data(), c.page->size(), needle.data(), needle.size()));
            }));
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2) {
                runTheirs();
                runOurs();
            } else {
                runOurs();
                runTheirs();
            }
        }
        const double o = median(ours), t = median(theirs);
        const double gb = static_cast<double>(c.page->size()) / 1e9;
        // ratio: findFeature's throughput as a share of memmem's
        std::printf("%-30s %12.3f %12.2f %12.3f %12.2f %8.2f\n", c.name, o * 1e3, gb / o, t * 1e3,
                    gb / t, t / o);
    }
}

void charsetBenchmarks(int rounds) {
    constexpr std::size_t kSmall = 16 * 1024;
    const std::string gbk = gbkPage(kSmall, 3);
    const std::string utf8 = asUtf8(gbkPage(kSmall, 4), kSmall);
    const std::string labelled = "<html><head><meta charset=\"utf-8\"></head>" + utf8;
    // A head as sites write it, with meta elements that name no charset.
    std::string headed = tq::check::gbkToUtf8(
        "<!DOCTYPE html><html><head><title>\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</title>"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"keywords\" content=\"\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3,\xD1\xDD\xCA\xBE\">"
        "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"
        "<link rel=\"stylesheet\" href=\"/static/css/site.css?v=20240101\">"
        "<script src=\"/static/js/site.js\" defer></script></head><body>");
    headed += utf8;
    headed.resize(kSmall);
    struct Case {
        const char* name;
        const std::string* page;
        const char* contentType;
    } cases[] = {
        {"unlabelled UTF-8 (validated whole)", &utf8, "text/html"},
        {"unlabelled UTF-8 with a head", &headed, "text/html"},
        {"unlabelled GBK (fails early)", &gbk, "text/html"},
        {"header charset", &utf8, "text/html; charset=utf-8"},
        {"meta charset", &labelled, "text/html"},
    };

    // The fetch these decisions come after: the same 16 KB from a loopback server.
    for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"})
        ::unsetenv(v);
    tq::test::HttpServer server([&](const tq::test::Request&) {
        return tq::test::Action::reply(tq::test::response(200, utf8));
    });
    const std::string url = server.url("/page.html");
    tq::check::Fetcher fetcher;
    if (fetcher.fetch(url) != utf8) {
        std::fprintf(stderr, "fetch failed\n");
        std::exit(1);
    }

    constexpr int kCalls = 2000;   // decisions per timing
    constexpr int kFetches = 100;  // fetches per timing
    std::vector<std::vector<double>> decide(std::size(cases));
    std::vector<double> fetch;
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            decide[i].push_back(secondsOf([&] {
                                    for (int k = 0; k < kCalls; ++k)
                                        sink = static_cast<std::intptr_t>(tq::check::pageEncoding(
                                            *cases[i].page, cases[i].contentType));
                                }) /
                                kCalls);
        }
        fetch.push_back(secondsOf([&] {
                            for (int k = 0; k < kFetches; ++k)
                                sink = static_cast<std::intptr_t>(fetcher.fetch(url).size());
                        }) /
                        kFetches);
    }
    const double f = median(fetch);
    std::printf("\nCharset decision on a 16 KB page; %d interleaved rounds, medians\n", rounds);
    std::printf("loopback fetch of the 16 KB page: %.1f us\n", f * 1e6);
    std::printf("%-36s %10s %14s\n", "case", "us", "share of fetch");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const double d = median(decide[i]);
        std::printf("%-36s %10.2f %13.2f%%\n", cases[i].name, d * 1e6, 100 * d / f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
    searchBenchmarks(rounds);
    charsetBenchmarks(std::max(5, rounds / 3));
    return 0;
}
