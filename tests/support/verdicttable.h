#pragma once
// One table of the ways a page comes or fails, served on 127.0.0.1, with the verdict, the cause
// and the number of tries each must end in. The check pass, the window and the twin are each run
// over it, so the three tell every row alike.
#include <chrono>
#include <string>
#include <vector>

#include "httpserver.h"
#include "outcome/outcome.h"
#include "outcome/outcometexts.h"
#include "outcome/texts.h"
#include "refusingport.h"

namespace tq::test {

struct VerdictRow {
    std::string address;
    check::Verdict verdict;
    std::string cause;  // the cause starts with this (code page 936); empty: no cause at all
    long status;
    int tries;           // requests the page gets: 2 after a second look
    bool timed = false;  // needs the limits of options() (time, size); the twin cannot set them
    std::string path{};  // the server's path, to count its requests
    int requests = 0;    // requests to that path: `tries`, and every redirect of each
};

class VerdictTable {
public:
    // "友情链接" in code page 936.
    static inline const std::string kFeature = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3";

    VerdictTable()
        : server_([this](const Request& r) { return answer(r); }),
          selfSigned_([](const Request&) { return Action::reply(response(200, "x")); },
                      pki_.selfSigned()) {
        namespace t = check::outcometexts;
        using check::Verdict;
        const auto row = [&](std::string path, Verdict v, std::string cause, long status, int tries,
                             bool timed = false, int requests = 0) {
            rows.push_back({server_.url(path), v, std::move(cause), status, tries, timed, path,
                            requests > 0 ? requests : tries});
        };
        row("/with", Verdict::Present, "", 200, 1);
        row("/without", Verdict::Gone, "", 200, 1);
        row("/404-with", Verdict::Present, "", 404, 1);
        row("/404", Verdict::Gone, "", 404, 1);
        row("/410-with", Verdict::Present, "", 410, 1);
        row("/410", Verdict::Gone, "", 410, 1);
        row("/401", Verdict::Unreachable, t::kCauseLogin + " (HTTP 401)", 401, 1);
        row("/403", Verdict::Unreachable, t::kCauseForbidden, 403, 1);
        row("/403-challenge", Verdict::Unreachable, t::kCauseChallenge, 403, 1);
        row("/503-challenge", Verdict::Unreachable, t::kCauseChallenge, 503, 1);
        row("/429", Verdict::Unreachable, t::kCauseTooManyRequests + " (HTTP 429)", 429, 2);
        row("/429-long", Verdict::Unreachable, t::kCauseTooManyRequests + " (HTTP 429)", 429, 1);
        row("/500-with", Verdict::Present, "", 500, 1);
        row("/500", Verdict::Unreachable, t::kCauseHttpError + " (HTTP 500)", 500, 2);
        row("/502-proxy", Verdict::Unreachable, t::kCauseHttpError + " (HTTP 502)", 502, 2);
        row("/cut-with", Verdict::Present, t::kCauseBroken, 200, 1);
        row("/cut", Verdict::Unreachable, t::kCauseBroken, 200, 2);
        row("/loop", Verdict::Unreachable, t::kCauseTooManyRedirects, 302, 1, false, 11);
        row("/to-ftp", Verdict::Unreachable, t::kCauseBadRedirect, 302, 1);
        row("/to-bad-host", Verdict::Unreachable, t::kCauseBadRedirect, 301, 1);
        row("/zero", Verdict::Gone, t::kCauseZeroByte, 200, 1);
        row("/trickle", Verdict::Unreachable, t::kCauseTimeLimit, 200, 2, true);
        row("/gzip-cut", Verdict::Unreachable, t::kCauseCompressedCut, 200, 1);
        row("/gzip-corrupt", Verdict::Unreachable, t::kCauseCompressedCorrupt, 200, 1);
        row("/gzip-over", Verdict::Unreachable, t::kCauseTooLarge, 200, 1, true);
        rows.push_back({"http://127.0.0.1:" + std::to_string(refusing_.port()) + "/",
                        Verdict::Unreachable, t::kCauseRefused, 0, 2});
        rows.push_back({selfSigned_.url("/"), Verdict::Unreachable, t::kCauseCertSelfSigned, 0, 1});
    }

    // The rows as an address list, CR LF after each; `timed` rows only when asked for.
    std::string list(bool withTimed) const {
        std::string text;
        for (const VerdictRow& r : rows)
            if (withTimed || !r.timed)
                text += r.address + "\r\n";
        return text;
    }
    check::FetchOptions options() const {
        check::FetchOptions o;
        o.totalTimeLimitSeconds = 2;
        o.maxBodyBytes = 64 << 10;  // for /gzip-over
        return o;
    }
    // Requests the server got for `path`.
    int requests(const std::string& path) const {
        int n = 0;
        for (const Request& r : server_.requests())
            n += r.target == path;
        return n;
    }
    // The marker a row's line must end in, spelled out rather than asked of the program.
    static const std::string& marker(check::Verdict v) {
        return v == check::Verdict::Present ? check::kPresentMarker
               : v == check::Verdict::Gone  ? check::kGoneMarker
                                            : check::kUnreachableMarker;
    }

    std::vector<VerdictRow> rows;

private:
    Action answer(const Request& r) {
        const std::string& p = r.target;
        const std::string with = "<p>" + kFeature + "</p>";
        const std::string without = "<p>nothing of it</p>";
        if (p == "/with")
            return Action::reply(response(200, with));
        if (p == "/without")
            return Action::reply(response(200, without));
        if (p == "/404-with" || p == "/410-with" || p == "/500-with")
            return Action::reply(response(std::stoi(p.substr(1, 3)), with));
        if (p == "/404" || p == "/410" || p == "/401" || p == "/403" || p == "/500")
            return Action::reply(response(std::stoi(p.substr(1, 3)), without));
        if (p == "/403-challenge")
            return Action::reply(
                response(403, "<title>Just a moment...</title>", {"cf-mitigated: challenge"}));
        if (p == "/503-challenge")
            return Action::reply(response(
                503, "<script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate/jsch/v1\">"));
        if (p == "/429")
            return Action::reply(response(429, "slow down", {"Retry-After: 1"}));
        if (p == "/429-long")
            return Action::reply(response(429, "slow down", {"Retry-After: 120"}));
        if (p == "/502-proxy")
            return Action::reply(response(502,
                                          "<html><body><h1>502 Bad Gateway</h1>Unable to "
                                          "connect to the site</body></html>"));
        if (p == "/cut-with" || p == "/cut")
            return Action::replyThenReset("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" +
                                          (p == "/cut" ? without : with));
        if (p == "/loop")
            return Action::reply(response(302, "", {"Location: /loop"}));
        if (p == "/to-ftp")
            return Action::reply(response(302, with, {"Location: ftp://127.0.0.1/"}));
        if (p == "/to-bad-host")
            return Action::reply(response(301, with, {"Location: http://a b/"}));
        if (p == "/gzip-cut" || p == "/gzip-corrupt" || p == "/gzip-over") {
            const std::string body = p == "/gzip-cut"       ? gzipCut()
                                     : p == "/gzip-corrupt" ? gzipCorrupt()
                                                            : gzipOver();
            return Action::reply(response(200, body, {"Content-Encoding: gzip"}));
        }
        if (p == "/zero")
            return Action::reply(response(200, std::string("<p>before\0", 10) + kFeature));
        if (p == "/trickle")
            return Action::drip("HTTP/1.0 200 OK\r\n\r\n<p>", "x", std::chrono::milliseconds(200));
        return Action::reply(response(500, "unexpected"));
    }

    // "<p>nothing of it</p>" forty times, gzipped and cut in the middle of its stream.
    static std::string gzipCut() {
        return {
            "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xB3\x29\xB0\xCB\xCB\x2F\xC9\xC8"
            "\xCC\x4B\x57\xC8\x4F\x53",
            24};
    }
    // A gzip header, then a deflate block of the reserved type 3, which no stream may hold.
    static std::string gzipCorrupt() {
        return gzipCut().substr(0, 10) + "\x07" + std::string(20, '\x5A');
    }
    // A gzip header, then stored deflate blocks of blanks, three times the size limit of options():
    // the limit is met long before the stream would have to end.
    static std::string gzipOver() {
        std::string s("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        for (int block = 0; block < 3; ++block) {
            s += std::string("\x00\xFF\xFF\x00\x00", 5);
            s += std::string(0xFFFF, ' ');
        }
        return s;
    }

    TestPki pki_;
    RefusingPort refusing_;
    HttpServer server_;
    HttpServer selfSigned_;
};

}  // namespace tq::test
