// A check pass over N addresses served from loopback, timed against a loop of bare libcurl
// fetches of the same pages in the same run. Run by hand:
//   tq_bench_pass [addresses]
// Prints the wall time of each variant and the pass's cost over the bare loop.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/process.h"
#include "barefetch.h"
#include "net/fetch.h"
#include "outcome/texts.h"
#include "page/find.h"
#include "pass/pass.h"
#include "plainwindow.h"

namespace {

const std::string kFeature = "<a href=\"http://me.example/\">";

// Serves every request with a small page; odd paths carry the feature. One connection at a
// time, HTTP/1.0 style: the server closes after each answer.
class LoopbackServer {
public:
    // Binds to port 0 on the loopback address, since the zeroed `address` leaves `sin_port` unset,
    // so the kernel picks a free port and `getsockname` reads it back into `port_`.
    LoopbackServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 128) != 0) {
            std::perror("loopback server");
            std::exit(1);
        }
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // The serving thread is detached and loops forever; it is never joined, and main ends with
        // `std::_Exit` instead.
        std::thread([this] { serve(); }).detach();
    }
    int port() const { return port_; }

private:
    void serve() {
        // About 900 bytes of filler, so each page is near 1 KB with or without the feature.
        std::string body(900, 'x');
        for (;;) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the headers. If the client closes early, the
            // loop stops and whatever arrived is still answered.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // Takes the target from a request line such as "GET /page/7 HTTP/1.0", the text
            // between the first two spaces, here "/page/7".
            const auto space = request.find(' ');
            const auto end = request.find(' ', space + 1);
            const std::string path = request.substr(space + 1, end - space - 1);
            // Odd last digit means the feature is appended: "/page/7" gives 7 % 2 == 1, while
            // "/page/10" gives 0, so half of an even-sized list carries it.
            const bool carries = !path.empty() && (path.back() - '0') % 2 == 1;
            const std::string page = "<html><body>" + body + (carries ? kFeature : "") + "</body>";
            const std::string reply =
                "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\n\r\n" + page;
            std::size_t sent = 0;
            // Loops because `write` may send only part of the reply.
            while (sent < reply.size()) {
                const ssize_t put = write(client, reply.data() + sent, reply.size() - sent);
                if (put <= 0)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            // Closing after each reply makes every fetch open a fresh connection.
            close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
};

using tq::bench::bareFetch;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Times one pass over `list` from `start` to the first completion. It then waits for every chain
// to end, outside the timed span, so that neither `pass` nor `window` is destroyed under a running
// chain. `resultBytes` receives the size of the window's results.
double timePass(const std::string& list, tq::check::FetchPage fetch, std::size_t& resultBytes) {
    tq::test::PlainWindow window(list, kFeature);
    tq::check::CheckPass pass(window, window, std::move(fetch));
    const auto start = std::chrono::steady_clock::now();
    {
        // Starts the pass with the window's mutex held.
        std::lock_guard lock(window.mutex);
        pass.start();
    }
    (void)window.waitForCompletions(1, std::chrono::hours(1));
    const double took = seconds(std::chrono::steady_clock::now() - start);
    while (pass.chains() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    resultBytes = window.results().size();
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    curl_global_init(CURL_GLOBAL_ALL);
    LoopbackServer server;
    std::vector<std::string> addresses;
    std::string list;
    for (int i = 0; i < count; ++i) {
        addresses.push_back("http://127.0.0.1:" + std::to_string(server.port()) + "/page/" +
                            std::to_string(i));
        // The list gives one address per line, separated by CRLF, as the pass reads it.
        list += addresses.back() + "\r\n";
    }

    // Warm-up, then the variants twice in turns, so a drift of the machine shows.
    for (int i = 0; i < 100; ++i)
        (void)bareFetch(addresses[static_cast<std::size_t>(i)]);
    // One Fetcher serves both rounds, so the second round runs with whatever state the first left
    // in it.
    tq::check::Fetcher fetcher;
    std::printf("addresses %d\n", count);
    for (int round = 1; round <= 2; ++round) {
        std::size_t present = 0;
        const auto start = std::chrono::steady_clock::now();
        // The baseline does a fetch, page text and search per address, with no pass around them.
        // With 10000 addresses, `present` should come to 5000.
        for (const auto& address : addresses)
            present += tq::check::isPresent(
                tq::check::findText(tq::check::pageText(bareFetch(address)), kFeature));
        const double bare = seconds(std::chrono::steady_clock::now() - start);

        std::size_t passBytes = 0;
        // The same bare fetch inside the pass ignores the stop token, so its difference from
        // `bare` is the pass's own cost.
        const double passBare = timePass(
            list,
            [](const std::string& address, std::stop_token) {
                tq::check::FetchResult result;
                result.body = bareFetch(address);
                return result;
            },
            passBytes);

        std::size_t fetcherBytes = 0;
        const double passFetcher = timePass(
            list,
            [&](const std::string& address, std::stop_token stop) {
                return fetcher.get(address, std::move(stop));
            },
            fetcherBytes);

        std::printf("round %d\n", round);
        std::printf("  bare libcurl loop        %.3f s  %.1f us/address (present %zu)\n", bare,
                    1e6 * bare / count, present);
        // The percentage is the cost over the bare loop: bare 2.0 s and pass 2.2 s print +10.0%.
        std::printf("  pass, same bare fetch    %.3f s  %.1f us/address  %+.1f%%\n", passBare,
                    1e6 * passBare / count, 100.0 * (passBare / bare - 1));
        std::printf(
            "  pass, Fetcher            %.3f s  %.1f us/address  %+.1f%%  (%zu result bytes)\n",
            passFetcher, 1e6 * passFetcher / count, 100.0 * (passFetcher / bare - 1), fetcherBytes);
    }
    // `std::_Exit` skips stdio flushing and destructors, so output is flushed first. The detached
    // server thread and the fetcher are never torn down.
    std::fflush(stdout);
    std::_Exit(0);
}
