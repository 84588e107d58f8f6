// tq_bench_scale pass: a whole pass through the window.
#include "scale.h"

namespace tq::bench::scale {

using tq::bench::bareFetch;

int benchPass(int argc, char** argv, int addresses) {
    pid_t serverPid = -1;
    // startServerProcess returns the loopback port and fills serverPid, which the kill at the end
    // needs.
    const int port = startServerProcess(serverPid);
    std::vector<std::string> urls;
    std::string list;
    for (int i = 0; i < addresses; ++i) {
        urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/page/" + std::to_string(i));
        // Each URL ends in CRLF, so the list handed to the window holds one address per line.
        list += urls.back() + "\r\n";
    }
    QApplication app(argc, argv);
    // Static, so the capture-less lambda below can reach it; it is never deleted, as the process
    // ends through _Exit.
    static auto* fetcher = new tq::check::Fetcher();
    auto [window, controller] =
        fixedPageWindow(list, kFeature, [](const std::string& address, std::stop_token stop) {
            return fetcher->get(address, std::move(stop));
        });
    if (!controller)
        return 1;
    window->show();
    QApplication::processEvents();
    // Warms up the bare fetch path on the first 100 URLs before anything is timed.
    for (int i = 0; i < 100; ++i)
        (void)bareFetch(urls[static_cast<std::size_t>(i)]);

    std::printf("a pass over %d loopback pages through the main window:\n", addresses);
    for (int round = 1; round <= 2; ++round) {
        auto start = Clock::now();
        for (const auto& url : urls)
            (void)bareFetch(url);
        const double bare = msSince(start);

        start = Clock::now();
        controller->start();
        // The pass counts as finished once its cursor reaches addresses + 1.
        runUntil([&] { return controller->pass().cursor() == addresses + 1; });
        const double pass = msSince(start);
        // With 1000 pages, bare 50 ms and pass 60 ms, this prints 50.0 and 60.0 us/page and
        // +20.0%.
        std::printf("  round %d  bare libcurl loop %7.1f us/page   pass %7.1f us/page  %+.1f%%\n",
                    round, 1000 * bare / addresses, 1000 * pass / addresses,
                    100 * (pass / bare - 1));
        std::fflush(stdout);
    }
    ::kill(serverPid, SIGKILL);
    // Ends without running the destructors of the window, controller or application.
    std::_Exit(0);
}

}  // namespace tq::bench::scale
