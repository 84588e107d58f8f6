// One transfer from the first request to the last redirect: the callbacks libcurl calls while a
// response arrives (its header, the body streamed through the content decoder, the stop check)
// and the loop that follows redirects share one set of per-transfer state, with the handles kept
// from one fetch to the next, which is why they stay in one file of some 750 lines.
#include "net/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/address.h"
#include "net/content.h"
#include "net/cookies.h"
#include "text/bytes.h"

namespace tq::check {
namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

CookieStore::Lines cookiesOf(CURL* h) {
    CookieStore::Lines lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        SlistPtr owned(list);
        for (curl_slist* p = list; p; p = p->next)
            lines.emplace_back(p->data);
    }
    return lines;
}

// Where the body goes while it arrives: into the page as it is, or through the decoder of the
// coding the response names, so the compressed body is never held beside the page.
struct BodySink {
    std::string* body = nullptr;
    std::size_t limit = 0;
    const std::string* contentEncoding = nullptr;  // the final response's, complete once its
                                                   // body starts
    bool started = false;
    // The final response's Content-Length, 0 when it sent none: the page's room is made once.
    std::size_t announced = 0;
    std::unique_ptr<ContentDecoder> decoder;
    std::uint64_t received = 0;
    bool truncated = false;
    bool corrupt = false;
    bool outOfMemory = false;
};

// The most room a page is given at once for the length its response announces.
constexpr std::size_t kMostAnnounced = std::size_t{4} << 20;

size_t appendBody(char* data, size_t size, size_t count, void* userdata) noexcept {
    auto& sink = *static_cast<BodySink*>(userdata);
    std::string& body = *sink.body;
    const std::size_t n = size * count;
    sink.received += n;
    try {
        if (!sink.started) {
            sink.started = true;
            // Sent compressed although the request offered no coding: the search must see the
            // page.
            if (!sink.contentEncoding->empty())
                sink.decoder = ContentDecoder::forEncoding(*sink.contentEncoding, sink.limit);
            // Believed up to a bound: a length that is a lie costs the check no more room than
            // that, and only until the page has been searched.
            else if (sink.announced > body.capacity())
                body.reserve(std::min({sink.announced, sink.limit, kMostAnnounced}));
        }
        if (sink.decoder) {
            if (sink.decoder->feed(std::string_view(data, n), body))
                return n;
            sink.truncated = sink.decoder->fault() == ContentDecoder::Fault::TooLarge;
            sink.corrupt = sink.decoder->fault() == ContentDecoder::Fault::Corrupt;
            return 0;  // ends the transfer: nothing more of it can reach the page
        }
        const std::size_t take = std::min(n, sink.limit - body.size());
        // Grown by doubling, but never past the limit: a buffer that doubled from just below
        // it would hold almost twice the limit, and for a moment three times as much.
        if (body.size() + take > body.capacity()) {
            const std::size_t doubled = std::max(body.capacity() * 2, std::size_t{16} << 10);
            body.reserve(std::max(body.size() + take, std::min(doubled, sink.limit)));
        }
        body.append(data, take);
        if (take < n) {
            sink.truncated = true;
            return 0;  // ends the transfer; what arrived up to the limit is the page
        }
    } catch (const std::exception&) {
        sink.outOfMemory = true;
        return 0;  // ends the transfer; a failed fetch
    }
    return n;
}

// The few fields of the final response's header that a check reports, each kept to a bounded
// length whatever the server sends.
constexpr std::size_t kMaxHeaderField = 1024;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// An empty `separator` replaces what the field held; any other joins the new value on.
void keepBounded(std::string& field, std::string_view value, std::string_view separator) {
    if (separator.empty())
        field.clear();
    else if (!field.empty() && field.size() < kMaxHeaderField)
        field.append(separator.substr(0, kMaxHeaderField - field.size()));
    field.append(value.substr(0, kMaxHeaderField - field.size()));
}

// Retry-After as seconds from now: a number of seconds, or an HTTP date; -1 when unreadable.
long retryAfterSeconds(std::string_view value) {
    if (value.empty())
        return -1;
    long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc() && end == value.data() + value.size())
        return seconds < 0 ? -1 : seconds;
    if (error == std::errc::result_out_of_range)
        return LONG_MAX;
    const std::string date(value);
    const std::time_t when = curl_getdate(date.c_str(), nullptr);
    if (when == -1)
        return -1;
    const std::time_t now = std::time(nullptr);
    return when <= now ? 0 : static_cast<long>(std::min<std::time_t>(when - now, LONG_MAX));
}

// Content-Length as a byte count; 0 when it is no plain number.
std::size_t announcedLength(std::string_view value) {
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    return error == std::errc() && end == value.data() + value.size() ? length : 0;
}

struct HeaderSink {
    FetchResult* result;
    CURL* handle = nullptr;
    std::size_t* announced = nullptr;  // the body's Content-Length (BodySink::announced)
    bool outOfMemory = false;
    // The response is a redirect: its header ended the transfer, `location` is where it leads.
    bool redirect = false;
    std::string location{};
};

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first Location of the response that is not empty, as browsers take it; none when every
// one is empty.
std::optional<std::string> locationOf(CURL* h) {
    curl_header* header = nullptr;
    for (std::size_t index = 0;
         curl_easy_header(h, "Location", index, CURLH_HEADER, -1, &header) == CURLHE_OK; ++index) {
        // libcurl 7.88 leaves the CR of an empty value in it.
        if (const std::string_view value = trimmed(header->value ? header->value : "");
            !value.empty())
            return std::string(value);
        if (index + 1 >= header->amount)
            break;
    }
    return std::nullopt;
}

// At the end of a response's header: a redirect ends its transfer there, its body unread (the
// fetch goes on at the Location), as a browser drops the body of a redirect it follows.
bool endsAsRedirect(HeaderSink& sink) {
    long status = 0;
    curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!isRedirectStatus(status))
        return false;
    std::optional<std::string> location = locationOf(sink.handle);
    if (!location)
        return false;
    sink.location = std::move(*location);
    sink.redirect = true;
    return true;
}

// The fields are taken from each line as it arrives rather than asked of libcurl
// (curl_easy_header) once the header has ended. libcurl 7.88 joins a line that begins with a
// blank onto the field above it and knows no name with a blank before its colon, so what is
// reported of such a header would change; and a header the server broke off, or a trailer,
// would have to be read again after the transfer besides.
size_t keepHeader(char* data, size_t size, size_t count, void* userdata) noexcept {
    auto& sink = *static_cast<HeaderSink*>(userdata);
    FetchResult& r = *sink.result;
    const std::size_t n = size * count;
    const std::string_view line = trimmed(std::string_view(data, n));
    try {
        if (text::startsWithNoCase(line, "http/")) {
            // A new response begins (after a redirect or an interim answer): only the last
            // one's fields are kept.
            r.reason.clear();
            r.contentType.clear();
            r.contentEncoding.clear();
            r.robotsTag.clear();
            r.retryAfterSeconds = -1;
            r.challengeHeader = false;
            *sink.announced = 0;
            std::size_t code = line.find(' ');
            std::size_t phrase = code == std::string_view::npos
                                     ? code
                                     : line.find(' ', line.find_first_not_of(' ', code));
            if (phrase != std::string_view::npos)
                keepBounded(r.reason, trimmed(line.substr(phrase + 1)), {});
            return n;
        }
        if (line.empty() && endsAsRedirect(sink))
            return 0;  // ends the transfer; the fetch follows the Location
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return n;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        auto is = [&](std::string_view wanted) { return text::equalsIgnoringCase(name, wanted); };
        if (is("Content-Type"))
            keepBounded(r.contentType, value, {});
        else if (is("Content-Encoding"))
            keepBounded(r.contentEncoding, value, ", ");
        else if (is("X-Robots-Tag"))
            // One line per header: a crawler's name at the start of a value covers that value.
            keepBounded(r.robotsTag, value, "\n");
        else if (is("Retry-After"))
            r.retryAfterSeconds = retryAfterSeconds(value);
        else if (is("Content-Length"))
            *sink.announced = announcedLength(value);
        else if ((is("cf-mitigated") && text::startsWithNoCase(value, "challenge")) ||
                 (is("x-amzn-waf-action") && (text::startsWithNoCase(value, "challenge") ||
                                              text::startsWithNoCase(value, "captcha"))))
            r.challengeHeader = true;
    } catch (const std::exception&) {
        sink.outOfMemory = true;
        return 0;  // ends the transfer; a failed fetch
    }
    return n;
}

bool keepsPartialBody(CURLcode rc) {
    return rc == CURLE_OK || rc == CURLE_PARTIAL_FILE || rc == CURLE_OPERATION_TIMEDOUT ||
           rc == CURLE_RECV_ERROR;
}

// What all fetches share. Read-only once built, apart from the cookie store.
struct SharedClient {
    SlistPtr headers;
    CookieStore cookies;
};

thread_local WorkWhileWaiting* tWorkWhileWaiting = nullptr;

// What libcurl's progress calls see of the fetch.
struct Progress {
    const std::stop_token* stop = nullptr;
    CURL* handle = nullptr;
    WorkWhileWaiting* work = nullptr;  // not yet done
    std::chrono::steady_clock::time_point started{};
};

// A fetch that has not sent its request by then waits on a slow network anyway.
constexpr auto kWorkAtTheLatest = std::chrono::milliseconds(50);

// Asked by libcurl while a transfer runs, at least once a second; a non-zero answer abandons it.
// Also asked once the request has gone out and before the answer comes, which is when the work
// handed over is done.
int abandonWhenStopped(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& p = *static_cast<Progress*>(userdata);
    if (p.work) {
        long sent = 0;
        if ((curl_easy_getinfo(p.handle, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0) ||
            std::chrono::steady_clock::now() - p.started >= kWorkAtTheLatest) {
            WorkWhileWaiting* work = std::exchange(p.work, nullptr);
            work->done = work->run(work->context);
        }
    }
    return p.stop->stop_requested() ? 1 : 0;
}

// Asked before each name lookup; a non-zero answer fails it as an unknown name would.
int refuseLookup(void*, void*, void*) {
    return 1;
}

// A transfer handle and what it keeps between fetches. A new handle (with the connection and name
// caches and the cookie engine it makes at its first transfer) costs a sixth of the instructions
// of a loopback fetch of a page, so a fetch that leaves its handle in the state of a new one hands
// it on to the next fetch.
struct Transfer {
    // An address whose query is empty ("/p?") is given as parts, with the '?' kept in the path:
    // libcurl 7.88 reads a '?' with nothing after it in a URL as no query, and writes a query
    // part set empty into neither the URL it sends a proxy nor the one it reports. A path part is
    // taken as given, so the request line carries the '?' in both forms, origin ("GET /p?") and
    // absolute, to a proxy ("GET http://host/p?"), and libcurl still decides by itself whether a
    // proxy applies. Declared before the handle, which refers to it, and so released after it.
    std::unique_ptr<CURLU, UrlDeleter> parts;
    bool asParts = false;  // the handle is given its address as `parts`
    EasyPtr handle;
    char error[CURL_ERROR_SIZE] = {};
    bool used = false;
    // The names its last fetch looked up, as "-host:port": dropped from its name cache before the
    // next fetch, which looks them up anew as a new handle would. An address given as numbers
    // needs no lookup and is left.
    std::vector<std::string> looked;
};

// The handles kept for the next fetches: as many as fetches usually run at once.
constexpr std::size_t kKeptTransfers = 16;

// A handle with the options every fetch of `o` gives it.
std::unique_ptr<Transfer> newTransfer(const FetchOptions& o, const SharedClient& shared) {
    auto t = std::make_unique<Transfer>();
    t->handle.reset(curl_easy_init());
    if (!t->handle)
        return nullptr;
    CURL* h = t->handle.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A stop during a name lookup leaves the system's resolver to finish on its own thread
    // instead of waiting for it, which may take as long as the name servers do.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    // The target is already what a browser sends: dot segments resolved, escapes as they must be.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 1L);
    // Offering "http/1.0" in ALPN makes some servers reset the handshake.
    curl_easy_setopt(h, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!o.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, o.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, shared.headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, o.connectTimeoutSeconds);
    // libcurl's low-speed rule does not time the gap since the last byte. About once a second
    // it divides the body bytes of roughly the last five seconds by that span, rounded down to
    // whole bytes per second, and ends the transfer once that figure has stayed below the limit
    // for the whole time. Header bytes count for nothing: a header that trickles in is cut as if
    // the server were silent. With a limit of 1 byte/s a server that falls silent is cut about
    // that long after its last body byte; but a body of 5 bytes in every 5 s resets the clock
    // (at 1 byte/s the rounding trips it now and then, at 2 bytes/s never). The time limit below
    // is what ends such a trickle.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, o.stallTimeoutSeconds);
    if (o.failNameLookups)
        curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, refuseLookup);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, keepHeader);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abandonWhenStopped);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->error);
    // No connection outlives its transfer, as none outlived the handle of a fetch: a redirect's
    // transfer, ended at its header, closes its connection anyway.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // An empty file name switches the cookie engine on without reading any file.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    return t;
}

// A proxy libcurl may take from the environment for an http address. A handle that went through
// one may hold what it kept of the proxy (a TLS session with it), so it is not handed on.
bool proxyInEnvironment() {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        if (std::getenv(name))
            return true;
    }
    return false;
}

bool isName(const std::string& host) {
    return !host.empty() && host.front() != '[' &&
           host.find_first_not_of("0123456789.") != std::string::npos;
}

}  // namespace

struct Fetcher::Impl {
    explicit Impl(FetchOptions o) : options(std::move(o)) { idle.reserve(kKeptTransfers); }

    FetchOptions options;
    std::mutex createMutex;
    std::atomic<SharedClient*> client{nullptr};
    std::unique_ptr<SharedClient> owned;

    SharedClient* sharedClient() {
        if (SharedClient* c = client.load(std::memory_order_acquire))
            return c;
        std::lock_guard lock(createMutex);
        if (SharedClient* c = client.load(std::memory_order_relaxed))
            return c;
        auto made = std::make_unique<SharedClient>();
        curl_slist* list = nullptr;
        // Replacing libcurl's own Accept keeps it to exactly one; the no-cache pair asks any
        // cache on the way for a fresh answer.
        for (const char* h : {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"}) {
            curl_slist* next = curl_slist_append(list, h);
            if (!next) {
                curl_slist_free_all(list);
                return nullptr;
            }
            list = next;
        }
        made->headers.reset(list);
        owned = std::move(made);
        client.store(owned.get(), std::memory_order_release);
        return owned.get();
    }

    // Declared after the client: the handles refer to its headers.
    std::mutex idleMutex;
    std::vector<std::unique_ptr<Transfer>> idle;

    std::unique_ptr<Transfer> takeTransfer(const SharedClient& shared) {
        {
            std::lock_guard lock(idleMutex);
            if (!idle.empty()) {
                std::unique_ptr<Transfer> t = std::move(idle.back());
                idle.pop_back();
                return t;
            }
        }
        return newTransfer(options, shared);
    }

    // Room for every kept handle is made with the fetcher, so keeping one never allocates.
    void keepTransfer(std::unique_ptr<Transfer> t) noexcept {
        std::lock_guard lock(idleMutex);
        if (idle.size() < idle.capacity())
            idle.push_back(std::move(t));
    }

    void run(std::string_view address, const std::stop_token& stop, FetchResult& result);
};

Fetcher::Fetcher(FetchOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // The headers every request sends are built here; should memory run out now, the first
    // fetch tries again.
    impl_->sharedClient();
}
Fetcher::~Fetcher() = default;

std::size_t Fetcher::storedCookies() const {
    SharedClient* c = impl_->client.load(std::memory_order_acquire);
    return c ? c->cookies.size() : 0;
}

std::size_t Fetcher::storedCookies(std::string_view domain) const {
    SharedClient* c = impl_->client.load(std::memory_order_acquire);
    return c ? c->cookies.size(domain) : 0;
}

void setWorkWhileWaiting(WorkWhileWaiting* work) noexcept {
    tWorkWhileWaiting = work;
}

FetchResult Fetcher::get(std::string_view address, std::stop_token stop) noexcept {
    FetchResult result;
    try {
        impl_->run(address, stop, result);
    } catch (const std::bad_alloc&) {
        std::string().swap(result.body);
        result.outOfMemory = true;
        result.error = "out of memory";  // fits the string's own buffer: allocates nothing
    } catch (...) {
        std::string().swap(result.body);
        result.error = "fetch failed";
    }
    return result;
}

namespace {

bool sameOrigin(const Address& a, const Address& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// A Location that cannot be fetched, for the outcome's detail: ASCII, bounded.
std::string refusedLocation(std::string_view location, std::string_view why) {
    std::string out = "redirect to an address that cannot be fetched (";
    out += why;
    out += "): ";
    constexpr char hex[] = "0123456789ABCDEF";
    for (char c : location.substr(0, 300)) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

}  // namespace

void Fetcher::Impl::run(std::string_view address, const std::stop_token& stop,
                        FetchResult& result) {
    if (stop.stop_requested()) {
        result.stopped = true;
        return;
    }
    std::optional<Address> a = parseAddress(address);
    if (!a || (a->scheme != "http" && a->scheme != "https"))
        return;
    SharedClient* shared = sharedClient();
    if (!shared)
        return;

    // The names the handle's fetch before looked up; handed to libcurl until the first transfer
    // has read them, and so released after the handle should the fetch fail.
    SlistPtr forget;
    std::unique_ptr<Transfer> transfer = takeTransfer(*shared);
    if (!transfer)
        return;
    result.attempted = true;
    Transfer& t = *transfer;
    CURL* h = t.handle.get();
    const FetchOptions& o = options;
    std::string& body = result.body;
    BodySink bodySink;
    bodySink.body = &body;
    bodySink.limit = o.maxBodyBytes;
    bodySink.contentEncoding = &result.contentEncoding;
    HeaderSink headerSink{&result, h, &bodySink.announced};
    char* const error = t.error;
    error[0] = '\0';

    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bodySink);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerSink);
    Progress progress{&stop, h, std::exchange(tWorkWhileWaiting, nullptr),
                      std::chrono::steady_clock::now()};
    if (stop.stop_possible() || progress.work)
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, stop.stop_possible() || progress.work ? 0L : 1L);
    if (t.used) {
        // What the fetch before held of cookies went back to the store; this one starts from the
        // store's alone, as on a new handle.
        curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
        curl_slist* list = nullptr;
        for (const std::string& line : t.looked) {
            curl_slist* next = curl_slist_append(list, line.c_str());
            if (!next) {
                curl_slist_free_all(list);
                throw std::bad_alloc();
            }
            list = next;
        }
        forget.reset(list);
        if (forget)
            curl_easy_setopt(h, CURLOPT_RESOLVE, forget.get());
    }
    t.used = true;
    t.looked.clear();

    // Each host the fetch reaches is handed the store's cookies for it when the fetch first gets
    // there.
    CookieStore::Lines before = shared->cookies.load(a->host);
    for (const std::string& line : before)
        curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());

    // Redirects are followed here rather than by libcurl, so that a Location is read as a
    // browser reads it; every hop is one more transfer on the same handle, which keeps its
    // cookies and connections. Credentials go only to the origin they were written for.
    std::optional<Address> written;
    if (!a->user.empty() || !a->password.empty())
        written = *a;
    bool credentialsSet = false;
    bool onlyHttp = true;  // every request went out over plain http
    const bool proxied = proxyInEnvironment();
    std::vector<std::string> hostsLoaded;  // from the first redirect on
    Address& current = *a;
    const auto started = std::chrono::steady_clock::now();
    CURLcode rc = CURLE_OK;
    std::string url;  // the address being asked for, as libcurl is given it
    for (;;) {
        url = requestUrl(current);
        onlyHttp = onlyHttp && current.scheme == "http";
        if (isName(current.host)) {
            t.looked.push_back("-" + current.host + ":" + std::to_string(current.port));
            // libcurl may keep a name with its root's dot at the end without it.
            if (current.host.back() == '.')
                t.looked.push_back("-" + current.host.substr(0, current.host.size() - 1) + ":" +
                                   std::to_string(current.port));
        }
        const std::size_t mark = current.target.find('?');
        if (mark != std::string::npos && mark + 1 == current.target.size()) {
            if (!t.parts)
                t.parts.reset(curl_url());
            if (!t.parts)
                throw std::bad_alloc();
            const CURLUcode set =
                curl_url_set(t.parts.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
            if (set == CURLUE_OUT_OF_MEMORY ||
                (set == CURLUE_OK &&
                 (curl_url_set(t.parts.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
                  curl_url_set(t.parts.get(), CURLUPART_PATH, current.target.c_str(), 0) !=
                      CURLUE_OK)))
                throw std::bad_alloc();
            curl_easy_setopt(h, CURLOPT_CURLU, set == CURLUE_OK ? t.parts.get() : nullptr);
            t.asParts = set == CURLUE_OK;
            if (!t.asParts)
                curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        } else {
            if (t.asParts)
                curl_easy_setopt(h, CURLOPT_CURLU, static_cast<CURLU*>(nullptr));
            t.asParts = false;
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        }
        const bool withCredentials = written && sameOrigin(current, *written);
        if (withCredentials) {
            curl_easy_setopt(h, CURLOPT_USERNAME, written->user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, written->password.c_str());
        } else if (credentialsSet) {
            curl_easy_setopt(h, CURLOPT_USERNAME, static_cast<char*>(nullptr));
            curl_easy_setopt(h, CURLOPT_PASSWORD, static_cast<char*>(nullptr));
        }
        credentialsSet = withCredentials;
        // Counted from the start of the fetch, not of each hop; what arrived before it struck
        // is kept (CURLE_OPERATION_TIMEDOUT).
        if (o.totalTimeLimitSeconds > 0) {
            const auto left = std::chrono::seconds(o.totalTimeLimitSeconds) -
                              (std::chrono::steady_clock::now() - started);
            const long ms = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
            if (ms <= 0) {
                rc = CURLE_OPERATION_TIMEDOUT;
                std::snprintf(error, CURL_ERROR_SIZE, "Operation timed out before redirect %ld",
                              result.redirects);
                break;
            }
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
        }

        rc = curl_easy_perform(h);
        if (forget) {
            // Read by the first transfer; a later one keeps what it looked up, as before.
            curl_easy_setopt(h, CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
            forget.reset();
        }
        if (!headerSink.redirect)
            break;
        // The transfer ended at the redirect's header, by our own hand.
        rc = CURLE_OK;
        headerSink.redirect = false;
        const std::string location = std::move(headerSink.location);
        if (o.maxRedirects >= 0 && result.redirects >= o.maxRedirects) {
            rc = CURLE_TOO_MANY_REDIRECTS;
            std::snprintf(error, CURL_ERROR_SIZE, "Maximum (%ld) redirects followed",
                          o.maxRedirects);
            break;
        }
        AddressReading next = resolveAddress(location, current);
        if (!next.address) {
            rc = next.fault == AddressFault::OtherScheme ? CURLE_UNSUPPORTED_PROTOCOL
                                                         : CURLE_URL_MALFORMAT;
            result.redirectRefused = true;
            result.error = refusedLocation(location, next.why);
            break;
        }
        if (stop.stop_requested()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        ++result.redirects;
        if (hostsLoaded.empty())
            hostsLoaded.push_back(current.host);
        current = std::move(*next.address);
        // The page is that of the last response; nothing of a redirect's reaches it.
        body.clear();
        bodySink.started = false;
        bodySink.decoder.reset();
        bodySink.received = 0;
        error[0] = '\0';
        if (std::find(hostsLoaded.begin(), hostsLoaded.end(), current.host) == hostsLoaded.end()) {
            hostsLoaded.push_back(current.host);
            CookieStore::Lines known = cookiesOf(h);
            known.insert(known.end(), before.begin(), before.end());
            for (std::string& line : shared->cookies.loadNew(current.host, known)) {
                curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
                before.push_back(std::move(line));
            }
        }
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);

    result.curlCode = rc;
    if (result.error.empty())
        result.error = error;
    result.bytesReceived = bodySink.received;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.finalAddress = shownAddress(url);
    if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested())
        result.stopped = true;
    // libcurl ends with the same code for a stall and a slow connect; only the time limit can
    // strike when the whole of it has passed. libcurl keeps time on a clock of its own, hence
    // the second's grace: a stall that struck that close to the limit would have met it anyway.
    result.timeLimitReached =
        rc == CURLE_OPERATION_TIMEDOUT && o.totalTimeLimitSeconds > 0 &&
        result.elapsed + std::chrono::seconds(1) >= std::chrono::seconds(o.totalTimeLimitSeconds);
    result.truncated = bodySink.truncated && rc == CURLE_WRITE_ERROR;
    result.compressedCorrupt = bodySink.corrupt && rc == CURLE_WRITE_ERROR;
    result.outOfMemory =
        bodySink.outOfMemory || headerSink.outOfMemory || rc == CURLE_OUT_OF_MEMORY;
    const bool keep = keepsPartialBody(rc) || result.truncated || result.compressedCorrupt;
    if (!result.stopped && !result.outOfMemory && keep && bodySink.decoder) {
        try {
            bodySink.decoder->finish(body);
            result.decoded = bodySink.decoder->decoded();
            // A transfer that broke off is cut for that cause already.
            result.compressedCut =
                rc == CURLE_OK && bodySink.decoder->fault() == ContentDecoder::Fault::Cut;
        } catch (const std::bad_alloc&) {
            result.outOfMemory = true;
        }
    }
    if (result.stopped || result.outOfMemory || !keep)
        std::string().swap(body);
    // Only a response that began can have been cut short: a connection that timed out is none.
    result.cutShort = keep && !result.stopped && !result.outOfMemory &&
                      (rc != CURLE_OK || result.compressedCut) &&
                      (result.status != 0 || result.bytesReceived > 0);

    shared->cookies.merge(before, cookiesOf(h));

    // Handed on only when nothing of this fetch can reach the next but what a new handle would
    // hold too: a transfer that ended as planned, over plain http, without credentials or a proxy.
    if (rc == CURLE_OK && !result.stopped && !result.outOfMemory && onlyHttp && !written &&
        !proxied && !proxyInEnvironment())
        keepTransfer(std::move(transfer));
}

}  // namespace tq::check
