/*
 * Turns a finished check, meaning the fetch record plus what the search found, into an Outcome: a
 * verdict, a cause in plain words, the technical detail behind it, and where a found match sits.
 * outcomeOf first takes the verdict from verdictOf and then builds the cause in layers. An address
 * problem comes first when nothing was fetched, then libcurl's transfer cause through
 * transferCause and tlsCause, then an HTTP status cause placed in front, then notes on broken
 * transfers, zero bytes and undone compression, joined by addCause. describe and countText render
 * outcomes as text for people, and verdictName renders a verdict for machines. worthSecondLook and
 * isChallenge read the same records to decide on retries and bot-protection pages.
 */
#include "check/outcome.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "check/address.h"
#include "check/outcometexts.h"
#include "check/texts.h"

namespace tq::check {

namespace {

namespace t = outcometexts;

// Limits parseAddress applies, counted as written.
constexpr std::size_t kMaxHost = 255;
// This limit covers everything from the first '/', '?' or '#' onward, so the query and the
// fragment count toward it too.
constexpr std::size_t kMaxPath = 2047;
// The user name and the password are each held to this limit separately.
constexpr std::size_t kMaxCredential = 127;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string lowered(std::string_view text) {
    // Each char is passed to tolower as unsigned char, so bytes above 127 are never handed over as
    // negative values.
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string_view trimmed(std::string_view s) {
    s = s.substr(0, s.find('\0'));
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Which part of an address keeps it from being fetched. Only asked when the fetcher did not try,
// so the address is read a second time here rather than on every check.
const std::string& addressProblem(std::string_view address) {
    // The checks run in a fixed order: empty text, scheme shape, scheme name, parseAddress, then
    // the parts of the authority. The first check that fails names the cause.
    std::string_view s = trimmed(address);
    if (s.empty())
        return t::kCauseEmptyAddress;
    std::size_t i = 0;
    auto schemeChar = [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    };
    if (!std::isalpha(static_cast<unsigned char>(s[0])))
        return t::kCauseNoScheme;
    while (i < s.size() && schemeChar(static_cast<unsigned char>(s[i])))
        ++i;
    if (s.substr(i, 3) != "://")
        return t::kCauseNoScheme;
    const std::string scheme = lowered(s.substr(0, i));
    if (scheme != "http" && scheme != "https")
        return t::kCauseOtherScheme;
    // Once parseAddress accepts the address, its text did not stop the fetch, so the cause becomes
    // kCauseNoClient.
    if (parseAddress(address))
        return t::kCauseNoClient;

    s.remove_prefix(i + 3);
    const std::size_t authEnd = s.find_first_of("/?#");
    std::string_view authority = s.substr(0, authEnd);
    const std::string_view rest =
        authEnd == std::string_view::npos ? std::string_view{} : s.substr(authEnd);
    // rfind takes the last '@', so an '@' inside the password stays in the userinfo. For example,
    // "u:p@ss@host" gives userinfo "u:p@ss" and host "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        // The name is what comes before the first ':' and the password what follows it. For
        // "ab:cde", colon is 2, the name is 2 long and the password 6 - 2 - 1 = 3.
        const std::size_t colon = userinfo.find(':');
        if (userinfo.substr(0, colon).size() > kMaxCredential ||
            (colon != std::string_view::npos && userinfo.size() - colon - 1 > kMaxCredential))
            return t::kCauseLongCredentials;
    }
    std::size_t portColon = std::string_view::npos;
    // A bracketed IPv6 host may hold colons, so the port separator is looked for only after ']'.
    // For "[::1]:8080", close is 4 and portColon is 5.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return t::kCauseBadHost;
        // Whatever character follows ']' takes the separator's slot; the check below requires it
        // to be ':'.
        if (close + 1 < authority.size())
            portColon = close + 1;
    } else {
        portColon = authority.find(':');
    }
    const std::string_view host = authority.substr(0, portColon);
    if (host.empty() || host.size() > kMaxHost)
        return t::kCauseBadHost;
    if (portColon != std::string_view::npos) {
        const std::string_view digits = authority.substr(portColon + 1);
        // An empty port, as in "host:", passes, because all_of over an empty range is true. The
        // five-digit cap also keeps stoi within int range.
        const bool number =
            digits.size() <= 5 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        // "[::1]x" fails the ':' test, "h:8a" fails the digit test, and "h:0" and "h:70000" fail
        // the range test.
        if (authority[portColon] != ':' || !number ||
            (!digits.empty() && std::stoi(std::string(digits)) == 0) ||
            (!digits.empty() && std::stoi(std::string(digits)) > 65535))
            return t::kCauseBadPort;
    }
    if (rest.size() > kMaxPath)
        return t::kCauseLongPath;
    // No single part was found wrong, so the host is named as the cause.
    return t::kCauseBadHost;
}

// libcurl's error text carries OpenSSL's reason for a rejected certificate.
const std::string& tlsCause(std::string_view error) {
    // The first phrase that matches wins. "self-signed certificate in certificate chain" counts as
    // an unknown issuer, because the chain phrase is tested before self-signed.
    const std::string e = lowered(error);
    if (contains(e, "expired"))
        return t::kCauseCertExpired;
    if (contains(e, "in certificate chain") || contains(e, "issuer"))
        return t::kCauseCertUnknownIssuer;
    if (contains(e, "self-signed") || contains(e, "self signed"))
        return t::kCauseCertSelfSigned;
    if (contains(e, "subject name") || contains(e, "does not match") ||
        contains(e, "alternative certificate") || contains(e, "hostname mismatch"))
        return t::kCauseCertWrongName;
    return t::kCauseTls;
}

// These are the libcurl codes for failures while setting up or verifying TLS; tlsCause then reads
// the error text for the exact reason.
bool isTlsFailure(int code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return true;
        default:
            return false;
    }
}

// The cause of a transfer that libcurl ended with an error; null for none.
const std::string* transferCause(const FetchResult& f) {
    const int code = f.curlCode;
    // Out-of-memory and truncation are tested before CURLE_OK, so a transfer that libcurl ended
    // cleanly still gets a cause when its body ran out of memory or was cut.
    if (f.outOfMemory)
        return &t::kCauseOutOfMemory;
    if (f.truncated)
        return &t::kCauseTooLarge;
    if (code == CURLE_OK)
        return nullptr;
    if (isTlsFailure(code))
        return &tlsCause(f.error);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return &t::kCauseNameNotResolved;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return &t::kCauseProxyNotResolved;
        case CURLE_COULDNT_CONNECT:
            // The system's own time-out while connecting ends the same way as a refusal.
            return contains(lowered(f.error), "timed out") ? &t::kCauseConnectTimeout
                                                           : &t::kCauseRefused;
        case CURLE_OPERATION_TIMEDOUT:
            // The overall time limit takes precedence over anything the error text says.
            if (f.timeLimitReached)
                return &t::kCauseTimeLimit;
            // libcurl ends a stall and a slow connect with the same code; its text tells them
            // apart ("Operation too slow..." against "Connection timed out after ...").
            if (contains(f.error, "too slow"))
                return &t::kCauseStall;
            // Otherwise, a timeout with no status and no body byte counts as a connect timeout.
            // Any status or byte received means the server answered and then stalled.
            return f.status == 0 && f.bytesReceived == 0 ? &t::kCauseConnectTimeout
                                                         : &t::kCauseStall;
        case CURLE_TOO_MANY_REDIRECTS:
            return &t::kCauseTooManyRedirects;
        // These four mean the connection broke during the exchange; outcomeOf later adds how many
        // bytes were kept.
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return &t::kCauseBroken;
        case CURLE_OUT_OF_MEMORY:
            return &t::kCauseOutOfMemory;
        default:
            // Any code not listed above gets the generic failure cause.
            return &t::kCauseFailed;
    }
}

// Joins causes with "; " and puts no separator before the first, so adding "a" and then "b" to ""
// gives "a; b".
void addCause(std::string& to, std::string_view cause) {
    if (!to.empty())
        to += "; ";
    to += cause;
}

bool compressedNotUndone(const FetchResult& f) {
    // An absent encoding, or one the fetcher decoded, leaves nothing undone; "identity" in any
    // letter case means no compression.
    if (f.contentEncoding.empty() || f.decoded)
        return false;
    return lowered(f.contentEncoding) != "identity";
}

// The body is all the server meant to send, and the search saw it as the page.
bool bodyWhole(const FetchResult& f) {
    // verdictOf calls a page Gone only when this holds, so a cut or still-compressed body can
    // never show the feature as missing.
    return f.curlCode == CURLE_OK && !f.truncated && !f.timeLimitReached && !f.outOfMemory &&
           !compressedNotUndone(f);
}

std::string statusWords(const FetchResult& f) {
    // Gives, for example, "HTTP 503 Service Unavailable", or "HTTP 503" when there is no reason
    // phrase.
    std::string s = "HTTP " + std::to_string(f.status);
    if (!f.reason.empty())
        s += " " + f.reason;
    return s;
}

// Why an answer with this status is no page to judge; empty when the status is not the reason.
std::string statusCause(const CheckResult& r) {
    const long status = r.fetch.status;
    // The challenge is tested before the status; isChallenge is only true for 403 and 503.
    if (r.challenge)
        return t::kCauseChallenge;
    // 404 and 410 give the verdict Gone rather than a cause, and statuses below 400 are no reason
    // at all.
    if (status < 400 || status == 404 || status == 410)
        return {};
    if (status == 403)
        return t::kCauseForbidden;
    // For example, 503 gives kCauseHttpError + " (HTTP 503)", while 403 is returned above without
    // a code.
    const std::string code = " (HTTP " + std::to_string(status) + ")";
    if (status == 401 || status == 407)
        return t::kCauseLogin + code;
    if (status == 429)
        return t::kCauseTooManyRequests + code;
    return t::kCauseHttpError + code;
}

// What bot-protection services put in the page they send instead of the one asked for. Only
// the start of a page is looked at: a challenge page is small.
constexpr std::string_view kChallengeMarks[] = {
    "<title>Just a moment...</title>",
    "/cdn-cgi/challenge-platform/",
    "_cf_chl_opt",
    "cf-browser-verification",
    "<title>Attention Required! | Cloudflare</title>",
    "<title>DDoS-Guard</title>",
    "Sucuri WebSite Firewall",
    "_Incapsula_Resource",
    "captcha-delivery.com",
    "_pxCaptcha",
};
// 64 << 10 is 65536 bytes, the most of a page that isChallenge searches.
constexpr std::size_t kChallengeLook = 64 << 10;

}  // namespace

Verdict verdictOf(const CheckResult& r) {
    const FetchResult& f = r.fetch;
    // The order decides the verdict. A found feature makes a page Present whatever its status, and
    // 404 or 410 make it Gone even when the body was cut. Only after those checks do an error
    // status, a challenge or an incomplete body make it Unreachable.
    if (!f.attempted || f.outOfMemory)
        return Verdict::Unreachable;
    if (r.present)
        return Verdict::Present;
    if (f.status == 404 || f.status == 410)
        return Verdict::Gone;
    if (f.status >= 400 || r.challenge || !bodyWhole(f))
        return Verdict::Unreachable;
    // No answer at all, not even an empty one of HTTP/0.9.
    if (f.status == 0 && f.bytesReceived == 0)
        return Verdict::Unreachable;
    // A whole body with a status below 400 and no feature is Gone. This includes a status-0 answer
    // that still delivered bytes.
    return Verdict::Gone;
}

bool worthSecondLook(const CheckResult& r) {
    const FetchResult& f = r.fetch;
    // Only an unreachable check that was fetched, was no challenge, and neither ran out of memory
    // nor hit the size limit is tried again.
    if (verdictOf(r) != Verdict::Unreachable || !f.attempted || r.challenge || f.outOfMemory ||
        f.truncated)
        return false;
    // Among error statuses, only 408, 429 and 5xx may pass; a 401 or 403 would come back the same.
    if (f.status >= 400)
        return f.status == 408 || f.status == 429 || (f.status >= 500 && f.status <= 599);
    // Without an error status, only transport failures that may not repeat qualify; TLS and name
    // failures do not.
    switch (f.curlCode) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return true;
        default:
            return false;
    }
}

bool isChallenge(const FetchResult& f, std::string_view page) {
    if (f.status != 403 && f.status != 503)
        return false;
    if (f.challengeHeader)
        return true;
    // A header the fetcher flagged settles the question; otherwise only the first kChallengeLook
    // bytes are searched for any mark.
    page = page.substr(0, kChallengeLook);
    return std::any_of(std::begin(kChallengeMarks), std::end(kChallengeMarks),
                       [&](std::string_view mark) { return contains(page, mark); });
}

const std::string& markerOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Present:
            return kPresentMarker;
        case Verdict::Gone:
            return kGoneMarker;
        case Verdict::Unreachable:
            // Breaking out and returning after the switch gives even a value outside the three
            // cases a marker.
            break;
    }
    return kUnreachableMarker;
}

Outcome outcomeOf(const CheckResult& r) {
    const FetchResult& f = r.fetch;
    Outcome o;
    o.verdict = verdictOf(r);
    o.status = f.status;
    o.reason = f.reason;
    o.redirects = f.redirects;
    o.finalAddress = f.finalAddress;
    o.bytes = f.bytesReceived;
    o.elapsed = f.elapsed;
    o.position = r.position;
    o.tries = r.tries;

    // A fetch that was never tried has no transfer or status to explain, so its cause is either
    // running out of memory or what addressProblem finds.
    if (!f.attempted) {
        o.cause = f.outOfMemory ? t::kCauseOutOfMemory : addressProblem(r.address);
        o.detail = f.error;
        return o;
    }

    if (const std::string* cause = transferCause(f)) {
        o.cause = *cause;
        // libcurl's own error text is preferred, with curl_easy_strerror of the code as the
        // fallback; a nonzero code is appended, as in " (curl 28)".
        o.detail =
            f.error.empty() ? std::string(curl_easy_strerror(CURLcode(f.curlCode))) : f.error;
        if (f.curlCode != 0)
            o.detail += " (curl " + std::to_string(f.curlCode) + ")";
    }
    if (o.verdict == Verdict::Unreachable) {
        // The status comes first: it is what the server said of the page.
        if (std::string byStatus = statusCause(r); !byStatus.empty()) {
            if (!o.cause.empty())
                byStatus += "; " + o.cause;
            o.cause = std::move(byStatus);
            if (o.detail.empty())
                o.detail = statusWords(f);
        }
        // This note is added only when a retry did not wait out the server's Retry-After; a
        // negative retryAfterSeconds adds nothing.
        if (r.retryNotWaited && f.retryAfterSeconds >= 0)
            addCause(o.cause, t::kCauseRetryAfter + " " + std::to_string(f.retryAfterSeconds) +
                                  " " + t::kCauseRetryNotWaited);
        // An unreachable check with no status and still no cause gets the generic failure, with
        // libcurl's raw text as the detail.
        if (o.cause.empty() && f.status == 0) {
            o.cause = t::kCauseFailed;
            o.detail = f.error;
        }
    }
    // An unreachable check that received no body byte stops here, since the notes below are all
    // about a body.
    if (f.bytesReceived == 0 && o.verdict == Verdict::Unreachable)
        return o;

    // ends_with also catches kCauseBroken behind a status cause. The kept byte count is appended,
    // as kWordKept " 1024 " kWordBytes.
    if (o.cause == t::kCauseBroken || o.cause.ends_with(t::kCauseBroken)) {
        addCause(o.cause, std::string(t::kWordKept) + " " + std::to_string(f.bytesReceived) + " " +
                              t::kWordBytes);
    }
    // The searched text is shorter than the body that arrived; the detail reads, for example,
    // "zero byte at offset 1200 of 5000".
    if (r.pageTextBytes < r.pageBytes) {
        addCause(o.cause, t::kCauseZeroByte);
        addCause(o.detail, "zero byte at offset " + std::to_string(r.pageTextBytes) + " of " +
                               std::to_string(r.pageBytes));
    }
    // A Gone page never reaches this note, because bodyWhole rules out an undone encoding, so it
    // appears only on Present or unreachable-with-bytes outcomes.
    if (compressedNotUndone(f)) {
        addCause(o.cause, t::kCauseCompressed);
        addCause(o.detail, "Content-Encoding: " + f.contentEncoding);
    }
    if (r.present)
        o.place = r.place;
    return o;
}

std::string_view verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Present:
            return "present";
        case Verdict::Gone:
            return "gone";
        case Verdict::Unreachable:
            break;
    }
    return "unreachable";
}

std::string_view verdictWords(Verdict verdict) {
    switch (verdict) {
        case Verdict::Present:
            return t::kVerdictPresent;
        case Verdict::Gone:
            return t::kVerdictGone;
        case Verdict::Unreachable:
            break;
    }
    return t::kVerdictUnreachable;
}

// Joins the link's rel tokens with single blanks, so {"nofollow", "sponsored"} gives "nofollow
// sponsored"; the result is empty without a link.
std::string relText(const Outcome& o) {
    std::string text;
    if (o.place.link) {
        for (const std::string& token : o.place.link->rel) {
            if (!text.empty())
                text += ' ';
            text += token;
        }
    }
    return text;
}

std::string describe(const Outcome& o) {
    // The lines come in a fixed order: verdict and cause, detail, HTTP status, redirects with the
    // final address, bytes and time, and tries. A Present outcome then adds its position and where
    // the match sits.
    std::string s(verdictWords(o.verdict));
    if (!o.cause.empty()) {
        s += ": ";
        s += o.cause;
    }
    if (!o.detail.empty())
        s += "\n" + o.detail;
    if (o.status > 0) {
        s += "\nHTTP " + std::to_string(o.status);
        if (!o.reason.empty())
            s += " " + o.reason;
    }
    if (o.redirects > 0)
        s += "\n" + std::to_string(o.redirects) + " " + t::kWordRedirects + ": " + o.finalAddress;
    // The byte count and separator are left out only for an unreachable page that received
    // nothing; then the time stands alone on its line.
    if (o.verdict != Verdict::Unreachable || o.bytes > 0)
        s += "\n" + std::to_string(o.bytes) + " " + t::kWordBytes + t::kWordSeparator;
    else
        s += "\n";
    s += std::to_string(o.elapsed.count()) + " " + t::kWordMs;
    if (o.tries > 1)
        s += "\n" + t::kWordTries + " " + std::to_string(o.tries) + " " + t::kWordTimes;
    if (o.verdict != Verdict::Present)
        return s;

    s += "\n" + std::string(t::kWordPosition) + " " + std::to_string(o.position);
    const MatchPlace& p = o.place;
    if (p.link) {
        s += "\n" + std::string(t::kWordLink) + ": " + p.link->href;
        if (const std::string rel = relText(o); !rel.empty())
            s += " (rel=" + rel + ")";
    }
    if (p.inComment)
        s += "\n" + std::string(t::kWordInComment);
    if (p.inScript)
        s += "\n" + std::string(t::kWordInScript);
    if (p.inStyle)
        s += "\n" + std::string(t::kWordInStyle);
    if (p.inNoscript)
        s += "\n" + std::string(t::kWordInNoscript);
    // The page-level robots flags share one line, as in kWordPage ": noindex nofollow".
    if (p.noindex || p.nofollow) {
        s += "\n" + std::string(t::kWordPage) + ":";
        if (p.noindex)
            s += " noindex";
        if (p.nofollow)
            s += " nofollow";
    }
    return s;
}

std::string countText(std::uint64_t present, std::uint64_t gone, std::uint64_t unreachable) {
    // The totals always appear in the order present, gone, unreachable, joined by kWordSeparator.
    return std::string(t::kVerdictPresent) + " " + std::to_string(present) + t::kWordSeparator +
           t::kVerdictGone + " " + std::to_string(gone) + t::kWordSeparator +
           t::kVerdictUnreachable + " " + std::to_string(unreachable);
}

}  // namespace tq::check
