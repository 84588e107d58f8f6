#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace tq::check {

// Settings users never see; tests shorten the time-outs and limits and trust their own CA.
struct FetchOptions {
    std::string caFile;  // empty: the system's CA store
    long connectTimeoutSeconds = 60;
    long stallTimeoutSeconds = 60;  // a transfer that brings no body byte for about this long ends
    // A fetch, all its redirects included, ends this long after it started, whatever the server
    // does; the bytes that arrived are kept as for a body cut short. 0: no limit.
    long totalTimeLimitSeconds = 120;
    // A longer page (once decoded, when it came compressed) is cut here and kept up to this
    // point.
    std::size_t maxBodyBytes = std::size_t{256} << 20;
    long maxRedirects = 10;
    // For tests only: every name lookup fails before it starts, as an unknown name would,
    // without asking any name server. Addresses given as numbers are refused too.
    bool failNameLookups = false;
};

// One fetch: the page bytes and what the transfer saw on the way, so a check can tell a page that
// lost its feature from one that never arrived.
struct FetchResult {
    std::string body;  // the page bytes as they arrived, also when cut short; empty on failure
    bool attempted = false;  // a request was tried: the address parsed, http or https, client up
    int curlCode = 0;        // how the transfer ended (CURLcode); 0 when it ended normally
    std::string error;       // libcurl's own words for a failure, empty when none
    bool stopped = false;    // abandoned because the caller asked to stop
    bool timeLimitReached = false;  // ended by the time limit; `body` holds what had arrived
    bool truncated = false;         // the page was longer than the size limit and cut there
    // A compressed page whose stream ended early (the body stopped inside it) or holds bytes that
    // do not decode: `body` is what decoded before that point.
    bool compressedCut = false;
    bool compressedCorrupt = false;
    // The page did not arrive whole: the transfer broke off or met the time limit, the page met
    // the size limit, or its compressed stream was cut or corrupt. `body` is what arrived.
    bool cutShort = false;
    bool outOfMemory = false;  // memory ran out: a failed fetch, `body` is empty
    bool decoded = false;      // `body` is the page after undoing its Content-Encoding
    long status = 0;           // the final response's HTTP status; 0 when none arrived
    // From the final response's header, as sent (bytes, trimmed; each kept to a bounded length).
    std::string reason;            // the reason phrase of its status line
    std::string contentType;       // Content-Type
    std::string contentEncoding;   // Content-Encoding, every value joined by ", "
    std::string robotsTag;         // every X-Robots-Tag value, one per line
    long retryAfterSeconds = -1;   // Retry-After, in seconds from now; -1 when none was sent
    bool challengeHeader = false;  // a header says the page is a bot-protection challenge
    long redirects = 0;
    // A redirect led to an address that cannot be fetched (another scheme, a host no browser
    // would ask for); `error` names it.
    bool redirectRefused = false;
    // Where the request went in the end, redirects followed, as a person reads it (shownAddress):
    // UTF-8, unlike the other texts, so a host or path in any script shows as it is.
    std::string finalAddress;
    std::uint64_t bytesReceived = 0;  // body bytes as they came over the wire (compressed)
    std::chrono::milliseconds elapsed{0};
};

// Work the calling thread would do before its next fetch anyway, done by that fetch while the
// server prepares its answer: once the request has gone out, or once the fetch has waited 50 ms
// without getting that far, the fetch calls `run` (which throws nothing and says whether it did
// the work) from within the transfer. A fetch that ends sooner leaves it, and so does any other
// fetch function: whoever handed it over looks at `done` after the fetch and does what is left.
struct WorkWhileWaiting {
    bool (*run)(void* context) noexcept = nullptr;
    void* context = nullptr;
    bool done = false;
};
// Hands `work` (nullptr: none) to the next Fetcher::get on the calling thread, which takes it.
void setWorkWhileWaiting(WorkWhileWaiting* work) noexcept;

// The shared HTTP client of the process: User-Agent, cookie store. Safe to use from many threads
// at once. The process sets libcurl up before it builds the first one (tq::app::initProcess in
// app/process.h): the library itself changes nothing process-wide.
class Fetcher {
public:
    // The cookie store keeps at most this many cookies per domain and in all, dropping the least
    // recently used first.
    static constexpr std::size_t kMaxCookiesPerDomain = 50;
    static constexpr std::size_t kMaxCookies = 3000;

    explicit Fetcher(FetchOptions options = {});
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // One GET. A stop requested through `stop` abandons the transfer: the result then has
    // `stopped` set and no body. Throws nothing: running out of memory is a failed fetch.
    FetchResult get(std::string_view address, std::stop_token stop = {}) noexcept;
    // The body of get(): as it arrived (also when cut short), empty on any failure.
    std::string fetch(std::string_view address) { return get(address).body; }

    // Cookies held in the store: all of them, or those whose domain is `domain` (lower case,
    // without a leading dot).
    std::size_t storedCookies() const;
    std::size_t storedCookies(std::string_view domain) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq::check
