// Helpers for cli_nginx.sh: the pages nginx serves, a free port, the address list, and the
// baseline the twin is measured by, a bare libcurl loop over the same list.
//
//   tq_bench_cli pages DIR COUNT              COUNT pages of ~16 KB as DIR/p<i>.html, the even
//                                             ones with the feature; the feature as DIR/feature
//   tq_bench_cli freeport                     a free TCP port on 127.0.0.1
//   tq_bench_cli list BASE COUNT TOTAL FILE   TOTAL addresses cycling over the COUNT pages, each
//                                             one different (a query tells the rounds apart)
//   tq_bench_cli bare FILE [THREADS]          fetches every address of FILE, THREADS at a time
//                                             (default 1) sharing one cursor; prints the wall
//                                             time in seconds
//   tq_bench_cli fetcher FILE [THREADS]       the same through the program's Fetcher (no pass, no
//                                             search): what the fetch itself adds to the loop
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "barefetch.h"
#include "net/fetch.h"
#include "nginxpages.h"
#include "refusingport.h"

namespace {

int writePages(const std::string& dir, int count) {
    std::ofstream feature(dir + "/feature", std::ios::binary);
    feature << tq::bench::kNginxFeature;
    return feature ? tq::bench::writeNginxPages(dir, count) : 1;
}

int freePort() {
    const tq::test::RefusingPort taken;  // free once this ends
    std::printf("%d\n", taken.port());
    return 0;
}

int writeList(const std::string& base, int count, int total, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < total; ++i) {
        out << base << "/p" << (i % count) << ".html";
        if (i >= count)
            out << "?n=" << i;
        out << '\n';
    }
    return out ? 0 : 1;
}

int loop(const std::string& file, int threads, bool throughFetcher) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> addresses;
    for (std::string line; std::getline(in, line);)
        addresses.push_back(line);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    tq::check::Fetcher fetcher;
    std::atomic<std::size_t> cursor{0};
    std::atomic<std::size_t> bytes{0};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> chains;
    for (int t = 0; t < threads; ++t) {
        chains.emplace_back([&] {
            for (std::size_t i = cursor++; i < addresses.size(); i = cursor++)
                bytes += throughFetcher ? fetcher.get(addresses[i]).body.size()
                                        : tq::bench::bareFetch(addresses[i]).size();
        });
    }
    for (std::thread& t : chains)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "%zu pages, %zu bytes\n", addresses.size(), bytes.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "pages")
        return writePages(a[1], std::atoi(a[2].c_str()));
    if (a.size() == 1 && a[0] == "freeport")
        return freePort();
    if (a.size() == 5 && a[0] == "list")
        return writeList(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), a[4]);
    if ((a.size() == 2 || a.size() == 3) && (a[0] == "bare" || a[0] == "fetcher"))
        return loop(a[1], a.size() == 3 ? std::max(1, std::atoi(a[2].c_str())) : 1,
                    a[0] == "fetcher");
    std::fprintf(stderr, "usage: see the head of cli_bench.cpp\n");
    return 64;
}
