// Pages that never end, fetched with the program's own settings.
//
//   tq_bench_fetch_limits drip [give up after, s, default 300]
//       A server that sends 2 bytes a second for ever: how long the fetch holds its check.
//   tq_bench_fetch_limits stream [give up above, MiB resident, default 1024]
//       A server that sends as fast as it can for ever: the process's peak resident memory.
//
// A fetch that is still running when the bench gives up is abandoned through its stop token.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>

#include "app/process.h"
#include "httpserver.h"
#include "memory.h"
#include "net/fetch.h"

namespace {

using namespace std::chrono_literals;

// VmHWM, the peak resident memory of the process, in KiB.
long peakResidentKiB() {
    return tq::test::statusKiB("VmHWM:");
}

void report(const char* what, const tq::check::FetchResult& r, bool gaveUp) {
    std::printf("%s: %.1f s, %llu bytes kept, curl code %d (%s)%s\n", what,
                static_cast<double>(r.elapsed.count()) / 1000.0,
                static_cast<unsigned long long>(r.body.size()), r.curlCode, r.error.c_str(),
                gaveUp ? "; still running, abandoned by the bench" : "");
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    const std::string mode = argc > 1 ? argv[1] : "";
    tq::test::clearProxyEnvironment();
    tq::check::Fetcher fetcher;
    std::stop_source stop;
    std::atomic<bool> gaveUp{false}, done{false};

    if (mode == "drip") {
        const int giveUpAfter = argc > 2 ? std::atoi(argv[2]) : 300;
        tq::test::HttpServer server([](const tq::test::Request&) {
            return tq::test::Action::drip("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n", "d",
                                          500ms);
        });
        std::thread watchdog([&] {
            const auto deadline = std::chrono::steady_clock::now() + giveUpAfter * 1s;
            while (!done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(100ms);
            if (!done) {
                gaveUp = true;
                stop.request_stop();
            }
        });
        const tq::check::FetchResult r = fetcher.get(server.url("/drip"), stop.get_token());
        done = true;
        watchdog.join();
        report("2 bytes/s for ever", r, gaveUp);
        return 0;
    }
    if (mode == "stream") {
        const long giveUpAboveKiB = (argc > 2 ? std::atol(argv[2]) : 1024) * 1024;
        std::string piece(64 * 1024, 'x');
        tq::test::HttpServer server([&](const tq::test::Request&) {
            return tq::test::Action::stream("HTTP/1.0 200 OK\r\n\r\n", piece);
        });
        std::thread watchdog([&] {
            while (!done) {
                if (tq::test::residentKiB() > giveUpAboveKiB) {
                    gaveUp = true;
                    stop.request_stop();
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        const long before = peakResidentKiB();
        tq::check::FetchResult r = fetcher.get(server.url("/stream"), stop.get_token());
        const long bytes = static_cast<long>(r.bytesReceived);
        done = true;
        watchdog.join();
        report("endless fast stream", r, gaveUp);
        std::printf(
            "bytes received %ld (%.0f MiB); peak resident before %.0f MiB, after %.0f MiB\n", bytes,
            bytes / 1048576.0, before / 1024.0, peakResidentKiB() / 1024.0);
        return 0;
    }
    std::fprintf(stderr, "usage: %s drip [seconds] | stream [MiB]\n", argv[0]);
    return 2;
}
