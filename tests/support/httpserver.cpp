/*
 * A loopback HTTP and HTTPS server for tests, with a throwaway certificate authority and helpers
 * that set environment variables for a scope. The constructor binds a free port and starts
 * acceptLoop, which spawns one worker per connection running serve. Each worker reads up to the
 * blank line, records the parsed Request under mutex_, asks the handler for an Action, writes its
 * bytes and then closes, resets, holds or drips as told. stopping_, mutex_, the stopped_
 * condition, requests_ and workers_ are shared by all these threads. The destructor sets
 * stopping_, wakes waiters, then joins the acceptor before joining every worker. TestPki writes
 * the PEM files that the TLS constructor loads.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tq::test {
namespace {

using Clock = std::chrono::steady_clock;
// No single read or write of a connection waits longer than this, whatever the peer does.
constexpr auto kIoLimit = std::chrono::seconds(20);
// Reading stops once this many bytes have arrived without a blank line; such a request is neither
// recorded nor answered.
constexpr std::size_t kMaxRequest = 64 * 1024;

// ASCII-only case-insensitive comparison for header names, so "Content-Type" matches
// "content-type"; other bytes must be equal as they are.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Strips only spaces and tabs at both ends, as around header values: "  a b\t" becomes "a b".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits at CR LF up to the first empty line; "GET /x HTTP/1.1" gives method GET, target /x and
// version HTTP/1.1. Bare LF does not end a line.
Request parseRequest(std::string raw) {
    Request r;
    r.raw = std::move(raw);
    std::string_view rest = r.raw;
    bool first = true;
    while (!rest.empty()) {
        // With no CR LF left, the whole remainder is taken as the last line.
        std::size_t eol = rest.find("\r\n");
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 2);
        if (line.empty())
            break;
        if (first) {
            first = false;
            std::size_t a = line.find(' ');
            std::size_t b = line.rfind(' ');
            r.method = std::string(line.substr(0, a));
            // With a single space a equals b, so target and version stay empty and only the method
            // is set.
            if (a != std::string_view::npos && b > a) {
                r.target = std::string(line.substr(a + 1, b - a - 1));
                r.version = std::string(line.substr(b + 1));
            }
            continue;
        }
        // Without a colon the whole trimmed line becomes the name and the value is empty.
        std::size_t colon = line.find(':');
        r.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                               colon == std::string_view::npos
                                   ? std::string()
                                   : std::string(trim(line.substr(colon + 1))));
    }
    return r;
}

// Statuses not listed get "Status", so 418 yields the line "HTTP/1.0 418 Status".
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// ---- certificates ----

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// Every setup failure in this file, sockets included, throws with the "test PKI: " prefix.
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

// Builds the extension from its text form within ctx, so values such as "hash" can be worked out
// from the certificate and its issuer.
void addExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer/issuerKey null: self-signed.
CertPtr makeCert(EVP_PKEY* key, const char* commonName, const char* altNames, bool isCa,
                 X509* issuer, EVP_PKEY* issuerKey) {
    // Shared by every certificate made in the process, so each gets a distinct serial starting at
    // 1000.
    static std::atomic<long> serial{1000};
    CertPtr cert(X509_new());
    X509* x = cert.get();
    check(x && X509_set_version(x, 2), "certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago to thirty days ahead, so a small clock difference does not make it
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate names itself as issuer.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    addExt(x, &ctx, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExt(x, &ctx, NID_key_usage,
           isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    addExt(x, &ctx, NID_subject_key_identifier, "hash");
    if (!isCa)
        addExt(x, &ctx, NID_ext_key_usage, "serverAuth");
    if (altNames)
        addExt(x, &ctx, NID_subject_alt_name, altNames);
    // Signed with the issuer's key, or with its own key when self-signed.
    check(X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

// Writes the certificate when one is given, otherwise the key without encryption; the file is
// closed before the result is checked.
void writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open PEM file");
    bool ok = cert ? PEM_write_X509(f, cert)
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    check(ok, "write PEM");
}

// ---- connection I/O ----

struct Io {
    // Connected socket, non-blocking because accept4 is given SOCK_NONBLOCK.
    int fd;
    // Null for plain HTTP; then read and write use the socket directly.
    SSL* ssl;
    // The server's stop flag, so any wait ends soon after the server begins to stop.
    const std::atomic<bool>& stopping;

    // Waits for the socket; false when the server stops or the deadline passes.
    bool wait(short events, Clock::time_point deadline) {
        // Polls in 50 ms slices so a stop is seen within about that long even under a 20 second
        // deadline; EINTR is retried.
        while (!stopping && Clock::now() < deadline) {
            pollfd p{fd, events, 0};
            int n = ::poll(&p, 1, 50);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    // Retries an SSL call until it completes; returns its final result.
    template <class F>
    int sslRetry(F op, Clock::time_point deadline) {
        // Positive results return at once; WANT_READ or WANT_WRITE waits on the socket in that
        // direction and calls op again; any other error returns op's own result, and a timeout
        // returns -1.
        while (true) {
            int n = op();
            if (n > 0)
                return n;
            int err = SSL_get_error(ssl, n);
            if (err == SSL_ERROR_WANT_READ) {
                if (!wait(POLLIN, deadline))
                    return -1;
            } else if (err == SSL_ERROR_WANT_WRITE) {
                if (!wait(POLLOUT, deadline))
                    return -1;
            } else {
                return n;
            }
        }
    }

    // Only a result of exactly 1 counts as a finished handshake.
    bool handshake() {
        return sslRetry([&] { return SSL_accept(ssl); }, Clock::now() + kIoLimit) == 1;
    }

    // Bytes read, 0 at the end of the stream, -1 on failure.
    long read(char* buf, std::size_t size) {
        // Each call gets its own deadline, so a request read in several pieces can take longer
        // than kIoLimit in total.
        auto deadline = Clock::now() + kIoLimit;
        if (ssl)
            return sslRetry([&] { return SSL_read(ssl, buf, static_cast<int>(size)); }, deadline);
        while (wait(POLLIN, deadline)) {
            // recv returning 0 means the peer closed; EAGAIN on the non-blocking socket goes back
            // to waiting.
            ssize_t n = ::recv(fd, buf, size, 0);
            if (n >= 0)
                return n;
            if (errno != EAGAIN && errno != EINTR)
                return -1;
        }
        return -1;
    }

    // Loops over partial writes until every byte is sent; the whole string shares one deadline.
    bool writeAll(std::string_view data) {
        auto deadline = Clock::now() + kIoLimit;
        while (!data.empty()) {
            long n;
            if (ssl) {
                n = sslRetry(
                    [&] { return SSL_write(ssl, data.data(), static_cast<int>(data.size())); },
                    deadline);
            } else {
                if (!wait(POLLOUT, deadline))
                    return false;
                // MSG_NOSIGNAL turns a peer hang-up into an error return instead of a signal.
                n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
            }
            // Zero or an error from either path ends the write as failed.
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

// Notes what the client offered and selects nothing, so the handshake goes on without ALPN.
int recordAlpn(SSL* ssl, const unsigned char**, unsigned char*, const unsigned char* in,
               unsigned int inlen, void*) {
    // The offer is a list of length-prefixed names; bytes 2,'h','2' then 8,'http/1.1' become
    // "h2,http/1.1". std::min keeps a length running past the end inside the buffer.
    auto* offered = static_cast<std::string*>(SSL_get_app_data(ssl));
    for (unsigned int i = 0; i < inlen;) {
        unsigned int len = in[i++];
        if (!offered->empty())
            *offered += ',';
        offered->append(reinterpret_cast<const char*>(in + i), std::min(len, inlen - i));
        i += len;
    }
    // Answering NOACK selects no protocol and lets the handshake continue.
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

// ---- Request ----

std::vector<std::string> Request::all(std::string_view name) const {
    // Every value of a repeated header, in the order received.
    std::vector<std::string> values;
    for (const auto& [k, v] : headers)
        if (iequals(k, name))
            values.push_back(v);
    return values;
}

// Only the first header with that name is returned.
std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name))
            return v;
    return std::nullopt;
}

// Splits the first Cookie header at ';' and keeps each part before '=': "a=1; b" gives "a" and
// "b". A trailing "; " yields one empty name.
std::vector<std::string> Request::cookieNames() const {
    std::vector<std::string> names;
    const std::string cookies = header("Cookie").value_or("");
    for (std::size_t at = 0; at < cookies.size();) {
        const std::size_t end = std::min(cookies.find(';', at), cookies.size());
        const std::string_view pair = trim(std::string_view(cookies).substr(at, end - at));
        names.emplace_back(pair.substr(0, pair.find('=')));
        at = end + 1;
    }
    return names;
}

// Always an HTTP/1.0 status line; extra headers go in as given. response(200, "hi", {}, true)
// gives "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi". Without the length the body ends only
// when the connection closes.
std::string response(int status, std::string_view body, std::vector<std::string> extraHeaders,
                     bool withLength) {
    std::string r = "HTTP/1.0 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& h : extraHeaders)
        r += h + "\r\n";
    if (withLength)
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

// ---- TestPki ----

TestPki::TestPki() {
    // mkdtemp replaces the X's in place, giving a new private folder.
    char tmpl[] = "/tmp/tq-pki-XXXXXX";
    check(::mkdtemp(tmpl) != nullptr, "temporary folder");
    dir_ = tmpl;
    auto file = [&](const char* name) { return (dir_ / name).string(); };

    KeyPtr caKey(EVP_EC_gen("P-256"));
    check(caKey != nullptr, "key");
    // The CA is self-signed with CA:TRUE and signs the server and wrong-name certificates.
    CertPtr ca = makeCert(caKey.get(), "TQ Test CA", nullptr, true, nullptr, nullptr);
    caFile_ = file("ca.pem");
    writePem(caFile_, ca.get(), nullptr);

    auto issue = [&](KeyPair& out, const char* stem, const char* cn, const char* alt,
                     bool signedByCa) {
        KeyPtr key(EVP_EC_gen("P-256"));
        check(key != nullptr, "key");
        CertPtr cert = signedByCa ? makeCert(key.get(), cn, alt, false, ca.get(), caKey.get())
                                  : makeCert(key.get(), cn, alt, false, nullptr, nullptr);
        out.certFile = file((std::string(stem) + ".pem").c_str());
        out.keyFile = file((std::string(stem) + ".key").c_str());
        writePem(out.certFile, cert.get(), nullptr);
        writePem(out.keyFile, nullptr, key.get());
    };
    // Three leaves: right names and CA-signed; CA-signed for another name; right names but
    // self-signed, so not chained to the CA.
    issue(server_, "server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost", true);
    issue(wrongName_, "wrongname", "elsewhere.invalid", "DNS:elsewhere.invalid", true);
    issue(selfSigned_, "selfsigned", "127.0.0.1", "IP:127.0.0.1,DNS:localhost", false);
}

// The error_code overload keeps the destructor from throwing if removal fails.
TestPki::~TestPki() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// ---- HttpServer ----

HttpServer::HttpServer(Handler handler) {
    start(std::move(handler), nullptr);
}

HttpServer::HttpServer(Handler handler, const TestPki::KeyPair& tls) {
    start(std::move(handler), &tls);
}

void HttpServer::start(Handler handler, const TestPki::KeyPair* tls) {
    // A client that hangs up while we write must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    handler_ = std::move(handler);
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        check(ctx != nullptr, "SSL context");
        sslCtx_ = ctx;
        check(SSL_CTX_use_certificate_file(ctx, tls->certFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_use_PrivateKey_file(ctx, tls->keyFile.c_str(), SSL_FILETYPE_PEM) == 1,
              "server certificate");
        // No argument is passed; serve hands each connection its own string through the SSL app
        // data.
        SSL_CTX_set_alpn_select_cb(ctx, recordAlpn, nullptr);
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listenFd_ >= 0, "socket");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back into port_.
    addr.sin_port = 0;
    check(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(::listen(listenFd_, 128) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, so the thread sees a complete server.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// stopping_ is set under mutex_ so a worker in Hold or Drip cannot miss the notification. The
// acceptor is joined first so no worker is added while reap(true) joins the rest. The socket and
// context are freed only after all workers finish using them.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (acceptor_.joinable())
        acceptor_.join();
    reap(true);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (sslCtx_)
        SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

std::string HttpServer::url(std::string_view path) const {
    return url("127.0.0.1", path);
}

std::string HttpServer::url(std::string_view host, std::string_view path) const {
    return std::string(sslCtx_ ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port_) + std::string(path);
}

// Returns a copy taken under the lock, so it can be called while workers are recording.
std::vector<Request> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                ++connections_;
                // The flag is shared by the worker thread and its list entry; reap(false) joins
                // only threads that have set it.
                auto done = std::make_shared<std::atomic<bool>>(false);
                std::lock_guard lock(mutex_);
                workers_.push_back({std::thread([this, fd, done] {
                                        serve(fd);
                                        *done = true;
                                    }),
                                    done});
            }
        }
        reap(false);
    }
}

// Threads are moved out under the lock and joined after it is released, since a running worker may
// need mutex_ to record its request. With all true, running workers are joined too and must end by
// seeing stopping_.
void HttpServer::reap(bool all) {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (all || *it->done) {
                auto next = std::next(it);
                finished.splice(finished.end(), workers_, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& w : finished)
        w.thread.join();
}

void HttpServer::serve(int fd) {
    SSL* ssl = nullptr;
    std::string alpn;
    if (sslCtx_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
        // recordAlpn fills alpn during the handshake, before any request is read.
        SSL_set_app_data(ssl, &alpn);
        SSL_set_fd(ssl, fd);
    }
    Io io{fd, ssl, stopping_};
    bool clean = false;  // whether the TLS session may be shut down politely
    // Plain connections skip the handshake; a failed handshake goes straight to cleanup with clean
    // false.
    if (!ssl || io.handshake()) {
        std::string raw;
        char buf[4096];
        std::size_t end = std::string::npos;
        while (raw.size() < kMaxRequest) {
            long n = io.read(buf, sizeof buf);
            if (n <= 0)
                break;
            raw.append(buf, static_cast<std::size_t>(n));
            // Stops at the end of the header block; any body is not read, and bytes past the blank
            // line are cut off below.
            if ((end = raw.find("\r\n\r\n")) != std::string::npos)
                break;
        }
        // Without a complete header block nothing is recorded or written before the close.
        if (end != std::string::npos) {
            Request request = parseRequest(raw.substr(0, end + 4));
            request.alpn = alpn;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler runs, so tests see it even when the handler or the
                // Action blocks.
                requests_.push_back(request);
            }
            Action action = handler_(request);
            bool written = io.writeAll(action.bytes);
            switch (action.then) {
                // A polite close only if every byte was written.
                case Action::Then::Close:
                    clean = written;
                    break;
                case Action::Then::Reset: {
                    // A reset may throw away bytes the peer has received but not yet read, so
                    // let them reach it and give it a moment to read them first.
                    auto deadline = Clock::now() + std::chrono::seconds(2);
                    // SIOCOUTQ reports bytes still in the send queue; waits up to 2 seconds for it
                    // to drain, then 250 ms more for the peer to read.
                    for (int queued = 1; queued > 0 && Clock::now() < deadline && !stopping_;) {
                        if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
                            break;
                        if (queued > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    // Linger on with zero time makes the close below send a reset; clean stays
                    // false so no half-close happens first.
                    linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    break;
                }
                // Keeps the connection open without writing more until the server stops.
                case Action::Then::Hold: {
                    std::unique_lock lock(mutex_);
                    stopped_.wait(lock, [&] { return stopping_.load(); });
                    break;
                }
                // Writes piece up to times more times, waiting every between writes; times 3 and
                // 100 ms take about 300 ms. A stop during a wait ends the loop early.
                case Action::Then::Drip: {
                    bool sent = written;
                    for (std::size_t i = 0; sent && i < action.times; ++i) {
                        if (action.every.count() > 0) {
                            std::unique_lock lock(mutex_);
                            if (stopped_.wait_for(lock, action.every,
                                                  [&] { return stopping_.load(); }))
                                break;
                        } else if (stopping_) {
                            break;
                        }
                        sent = io.writeAll(action.piece);
                    }
                    clean = sent && !stopping_;
                    break;
                }
            }
        }
    }
    // Only a fully sent reply ends with a TLS close_notify and a half-close.
    if (clean) {
        if (ssl)
            SSL_shutdown(ssl);
        // Half-close and let the peer read to the end: closing with unread input would send a
        // reset that can throw away bytes the peer has not read yet.
        ::shutdown(fd, SHUT_WR);
        char sink[1024];
        auto deadline = Clock::now() + std::chrono::seconds(2);
        // Drains the peer's input for up to 2 seconds until it closes, so the final close finds
        // nothing unread.
        while (io.wait(POLLIN, deadline) && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }
    if (ssl)
        SSL_free(ssl);
    ::close(fd);
}

// ---- ScopedEnv ----

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied because getenv's pointer may not outlive the setenv below.
    if (const char* old = std::getenv(name))
        old_ = old;
    // nullopt unsets the variable for the object's lifetime.
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Restores the earlier value, or unsets a variable that was absent; nested objects restore
// correctly when destroyed in reverse order.
ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Unsets the listed proxy variables for the whole process; unlike ScopedEnv, nothing restores
// them.
void clearProxyEnvironment() {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(v);
}

}  // namespace tq::test
