#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace tq::check {

// Settings users never see; tests shorten the time-outs and trust their own CA.
struct FetchOptions {
    std::string caFile;  // empty: the system's CA store
    long connectTimeoutSeconds = 60;
    long stallTimeoutSeconds = 60;  // a transfer with no byte for this long ends
    long maxRedirects = 10;
};

// One fetch: the page bytes and what the transfer saw on the way, so a check can tell a page that
// lost its feature from one that never arrived.
struct FetchResult {
    std::string body;  // the page bytes as they arrived, also when cut short; empty on failure
    bool attempted = false;  // a request was tried: the address parsed, http or https, client up
    int curlCode = 0;        // how the transfer ended (CURLcode); 0 when it ended normally
    std::string error;       // libcurl's own words for a failure, empty when none
    bool stopped = false;    // abandoned because the caller asked to stop
    long status = 0;         // the final response's HTTP status; 0 when none arrived
    long redirects = 0;
    std::string finalAddress;  // where the redirects led
    std::uint64_t bytesReceived = 0;
    std::chrono::milliseconds elapsed{0};
};

// The shared HTTP client of the process: User-Agent, cookie store, created lazily by the first
// fetch that needs it. Safe to use from many threads at once.
class Fetcher {
public:
    explicit Fetcher(FetchOptions options = {});
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // One GET. A stop requested through `stop` abandons the transfer: the result then has
    // `stopped` set and no body.
    FetchResult get(std::string_view address, std::stop_token stop = {});
    // The body of get(): as it arrived (also when cut short), empty on any failure.
    std::string fetch(std::string_view address) { return get(address).body; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq::check
