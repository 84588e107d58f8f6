// The outcome of a check and its packed form side by side: a field added to the record is
// filled, told and packed in this one file, which is why it runs a little past 500 lines.
#include "outcome/outcome.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>

#include "net/address.h"
#include "outcome/outcometexts.h"
#include "outcome/texts.h"
#include "page/charset.h"
#include "text/bytes.h"

namespace tq::check {

namespace {

namespace t = outcometexts;

// Case counts here; callers that want case ignored lower the text first with asciiLowered.
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Why the fetcher did not try, as the fetch itself read the address.
const std::string& addressProblem(AddressFault fault) {
    // None falls through to the last return: an address that read without fault yet was never
    // attempted is told as a client that could not start.
    switch (fault) {
        case AddressFault::None:
            break;
        case AddressFault::Empty:
            return t::kCauseEmptyAddress;
        case AddressFault::NoScheme:
            return t::kCauseNoScheme;
        case AddressFault::OtherScheme:
            return t::kCauseOtherScheme;
        case AddressFault::LongCredentials:
            return t::kCauseLongCredentials;
        case AddressFault::BadHost:
            return t::kCauseBadHost;
        case AddressFault::BadPort:
            return t::kCauseBadPort;
        case AddressFault::LongPath:
            return t::kCauseLongPath;
    }
    return t::kCauseNoClient;
}

// libcurl's error text carries OpenSSL's reason for a rejected certificate.
const std::string& tlsCause(std::string_view error) {
    // Lowered once so every test ignores case. The order decides overlaps: "self-signed
    // certificate in certificate chain" holds "in certificate chain", so it is told as an unknown
    // issuer, and any text with "expired" is told as expired first.
    const std::string e = text::asciiLowered(error);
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

// The libcurl codes whose message is read by tlsCause; every other failing code goes through the
// switch in transferCause.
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
    // The fetcher's own flags are tested before libcurl's code, so a body cut at the size cap or
    // bad compressed data is named even when libcurl reported success or another error.
    const int code = f.curlCode;
    if (f.outOfMemory)
        return &t::kCauseOutOfMemory;
    if (f.truncated)
        return &t::kCauseTooLarge;
    if (f.compressedCorrupt)
        return &t::kCauseCompressedCorrupt;
    // With CURLE_OK only a compressed stream that ended early is a cause; null leaves the cause,
    // if any, to the status in outcomeOf.
    if (code == CURLE_OK)
        return f.compressedCut ? &t::kCauseCompressedCut : nullptr;
    if (f.redirectRefused)
        return &t::kCauseBadRedirect;
    if (isTlsFailure(code))
        return &tlsCause(f.error);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return &t::kCauseNameNotResolved;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return &t::kCauseProxyNotResolved;
        case CURLE_COULDNT_CONNECT:
            // The system's own time-out while connecting ends the same way as a refusal.
            return contains(text::asciiLowered(f.error), "timed out") ? &t::kCauseConnectTimeout
                                                                      : &t::kCauseRefused;
        case CURLE_OPERATION_TIMEDOUT:
            if (f.timeLimitReached)
                return &t::kCauseTimeLimit;
            // libcurl ends a stall and a slow connect with the same code; its text tells them
            // apart ("Operation too slow..." against "Connection timed out after ...").
            if (contains(f.error, "too slow"))
                return &t::kCauseStall;
            // Without that text, no status and no byte means nothing came back, so the connect
            // timed out; anything received means the transfer started and then stopped.
            return f.status == 0 && f.bytesReceived == 0 ? &t::kCauseConnectTimeout
                                                         : &t::kCauseStall;
        case CURLE_TOO_MANY_REDIRECTS:
            return &t::kCauseTooManyRedirects;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return &t::kCauseBroken;
        case CURLE_OUT_OF_MEMORY:
            return &t::kCauseOutOfMemory;
        default:
            return &t::kCauseFailed;
    }
}

// Chains causes or details with "; ", so the first part has no separator before it.
void addCause(std::string& to, std::string_view cause) {
    if (!to.empty())
        to += "; ";
    to += cause;
}

// A Content-Encoding the fetcher did not undo; "identity" in any case means no coding, so it does
// not count.
bool compressedNotUndone(const FetchResult& f) {
    if (f.contentEncoding.empty() || f.decoded)
        return false;
    return text::asciiLowered(f.contentEncoding) != "identity";
}

// The body is all the server meant to send, and the search saw it as the page.
bool bodyWhole(const FetchResult& f) {
    // A whole body is what lets verdictOf call a page without the feature gone rather than
    // unreachable.
    return f.curlCode == CURLE_OK && !f.truncated && !f.timeLimitReached && !f.outOfMemory &&
           !f.compressedCut && !f.compressedCorrupt && !compressedNotUndone(f);
}

// For example "HTTP 503 Service Unavailable", or just "HTTP 503" without a reason phrase.
std::string statusWords(const FetchResult& f) {
    std::string s = "HTTP " + std::to_string(f.status);
    if (!f.reason.empty())
        s += " " + f.reason;
    return s;
}

// Why an answer with this status is no page to judge; empty when the status is not the reason.
std::string statusCause(const CheckResult& r) {
    // A challenge is named before the status is looked at; 404 and 410 give nothing because
    // verdictOf calls them gone, and a status below 400 is no reason.
    const long status = r.fetch.status;
    if (r.challenge)
        return t::kCauseChallenge;
    if (status < 400 || status == 404 || status == 410)
        return {};
    if (status == 403)
        return t::kCauseForbidden;
    // For example 502 gives the HTTP-error words followed by " (HTTP 502)".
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
// 64 << 10 is 65536 bytes, the most of a page's start that isChallenge searches.
constexpr std::size_t kChallengeLook = 64 << 10;

}  // namespace

// The order decides: a found feature wins over any status or a cut body, and 404 or 410 win over
// an incomplete body, so only a whole body below 400 without the feature is gone.
Verdict verdictOf(const CheckResult& r) {
    const FetchResult& f = r.fetch;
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
    return Verdict::Gone;
}

// Only an unreachable result qualifies, and never a challenge, an out-of-memory fetch or a body
// cut at the size cap.
bool worthSecondLook(const CheckResult& r) {
    const FetchResult& f = r.fetch;
    if (verdictOf(r) != Verdict::Unreachable || !f.attempted || r.challenge || f.outOfMemory ||
        f.truncated)
        return false;
    // A status of 400 or more decides alone: 408, 429 and 500 to 599 qualify; 404 and 410 never
    // reach here, being gone.
    if (f.status >= 400)
        return f.status == 408 || f.status == 429 || (f.status >= 500 && f.status <= 599);
    // Below 400 the libcurl code decides: connect, time-out and broken-transfer codes qualify,
    // while a name that did not resolve or a TLS failure does not.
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

// Only a 403 or 503 can be a challenge, and the header flag is tested before scanning the page.
bool isChallenge(const FetchResult& f, std::string_view page) {
    if (f.status != 403 && f.status != 503)
        return false;
    if (f.challengeHeader)
        return true;
    // substr stops at the page's end, so a page shorter than kChallengeLook is searched whole.
    page = page.substr(0, kChallengeLook);
    return std::any_of(std::begin(kChallengeMarks), std::end(kChallengeMarks),
                       [&](std::string_view mark) { return contains(page, mark); });
}

// Any value outside the three named falls to the unreachable marker.
const std::string& markerOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Present:
            return kPresentMarker;
        case Verdict::Gone:
            return kGoneMarker;
        case Verdict::Unreachable:
            break;
    }
    return kUnreachableMarker;
}

// The plain numbers are copied first so each return below carries them.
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

    // Never attempted: the cause comes from reading the address again, and the fetch's own error
    // text, when it has one, wins over the reader's reason.
    if (!f.attempted) {
        const AddressReading reading = readAddress(r.address);
        o.cause = f.outOfMemory ? t::kCauseOutOfMemory : addressProblem(reading.fault);
        o.detail = f.error.empty() ? std::string(reading.why) : f.error;
        return o;
    }

    if (const std::string* cause = transferCause(f)) {
        o.cause = *cause;
        // A pointer comparison works because transferCause returns the addresses of these inline
        // constants.
        if (cause == &t::kCauseCompressedCut || cause == &t::kCauseCompressedCorrupt) {
            // The transfer itself went well, or was ended by us; zlib is what had the say.
            o.detail = "Content-Encoding: " + f.contentEncoding +
                       (f.compressedCut ? ", stream ends early" : ", data error");
        } else {
            // When the fetch kept no error text, libcurl's message for the code stands in; code 7
            // with no text gives curl_easy_strerror's words followed by " (curl 7)".
            o.detail =
                f.error.empty() ? std::string(curl_easy_strerror(CURLcode(f.curlCode))) : f.error;
            if (f.curlCode != 0)
                o.detail += " (curl " + std::to_string(f.curlCode) + ")";
        }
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
        // Told only when the pass skipped the wait and the server's Retry-After gave a count of
        // zero seconds or more.
        if (r.retryNotWaited && f.retryAfterSeconds >= 0)
            addCause(o.cause, t::kCauseRetryAfter + " " + std::to_string(f.retryAfterSeconds) +
                                  " " + t::kCauseRetryNotWaited);
        // No status and no cause yet: the general failure words keep the cause from being empty.
        if (o.cause.empty() && f.status == 0) {
            o.cause = t::kCauseFailed;
            o.detail = f.error;
        }
    }
    // An unreachable page without a body byte has no kept bytes, zero byte or coding to tell, so
    // it stops here.
    if (f.bytesReceived == 0 && o.verdict == Verdict::Unreachable)
        return o;

    // The broken cause may stand alone or end a chain built above; either way the received byte
    // count follows it.
    if (o.cause == t::kCauseBroken || o.cause.ends_with(t::kCauseBroken)) {
        addCause(o.cause, std::string(t::kWordKept) + " " + std::to_string(f.bytesReceived) + " " +
                              t::kWordBytes);
    } else if (o.cause.ends_with(t::kCauseCompressedCut) ||
               o.cause.ends_with(t::kCauseCompressedCorrupt)) {
        // What decoded is what the search saw.
        addCause(o.cause, std::string(t::kWordKept) + " " + std::to_string(r.pageBytes) + " " +
                              t::kWordBytes);
    }
    // pageTextBytes counts up to the first zero byte, so a smaller count means the text ends
    // early; 1000 of 4096 gives "zero byte at offset 1000 of 4096".
    if (r.pageTextBytes < r.pageBytes) {
        addCause(o.cause, t::kCauseZeroByte);
        addCause(o.detail, "zero byte at offset " + std::to_string(r.pageTextBytes) + " of " +
                               std::to_string(r.pageBytes));
    }
    // Such a body also fails bodyWhole, so a page without the feature is unreachable rather than
    // gone.
    if (compressedNotUndone(f)) {
        addCause(o.cause, t::kCauseCompressed);
        addCause(o.detail, "Content-Encoding: " + f.contentEncoding);
    }
    // Where a match sits means nothing for a page that could not be judged: a front end or the
    // history reading it never tells of it there.
    if (o.verdict == Verdict::Present)
        o.place = r.place;
    return o;
}

// Fixed ASCII names, apart from the code page 936 words of verdictWords.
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

// Returns code page 936 bytes; describe converts them, countText does not.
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

// Single blanks between tokens; PackedOutcome::outcome splits on them to rebuild the list.
std::string relTokens(const Outcome& o) {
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

// Only a present match has a place to tell.
std::string relText(const Outcome& o) {
    if (o.verdict != Verdict::Present)
        return {};
    std::string text(contextName(o.place.context));
    if (const std::string rel = relTokens(o); !rel.empty())
        text += " rel=" + rel;
    return text;
}

// The lambda flushes the words gathered so far through gbkToUtf8 and then appends an address
// unchanged, so code page 936 and UTF-8 bytes are never converted together.
std::string describe(const Outcome& o) {
    // The words are code page 936 and the two addresses UTF-8; each part is put into UTF-8.
    std::string out;
    std::string s(verdictWords(o.verdict));
    auto address = [&](const std::string& utf8) {
        out += gbkToUtf8(s);
        s.clear();
        out += utf8;
    };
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
    if (o.redirects > 0) {
        s += "\n" + std::to_string(o.redirects) + " " + t::kWordRedirects + ": ";
        address(o.finalAddress);
    } else if (!o.finalAddress.empty()) {
        s += "\n" + t::kWordFinalAddress + ": ";
        address(o.finalAddress);
    }
    // An unreachable page with no bytes leaves out the byte count, so that line holds only the
    // time.
    if (o.verdict != Verdict::Unreachable || o.bytes > 0)
        s += "\n" + std::to_string(o.bytes) + " " + t::kWordBytes + t::kWordSeparator;
    else
        s += "\n";
    s += std::to_string(o.elapsed.count()) + " " + t::kWordMs;
    if (o.tries > 1)
        s += "\n" + t::kWordTries + " " + std::to_string(o.tries) + " " + t::kWordTimes;
    // Position, link and context mean something only for a present match.
    if (o.verdict != Verdict::Present)
        return out + gbkToUtf8(s);

    s += "\n" + std::string(t::kWordPosition) + " " + std::to_string(o.position);
    const MatchPlace& p = o.place;
    if (p.link) {
        s += "\n" + std::string(t::kWordLink) + ": ";
        address(p.link->href);
        if (const std::string rel = relTokens(o); !rel.empty())
            s += " (rel=" + rel + ")";
    }
    // Text and Link add no line: plain text needs none, and a link is already named above.
    switch (p.context) {
        case MatchContext::Comment:
            s += "\n" + t::kWordInComment;
            break;
        case MatchContext::Script:
            s += "\n" + t::kWordInScript;
            break;
        case MatchContext::Style:
            s += "\n" + t::kWordInStyle;
            break;
        case MatchContext::Noscript:
            s += "\n" + t::kWordInNoscript;
            break;
        case MatchContext::Title:
            s += "\n" + t::kWordInTitle;
            break;
        case MatchContext::Textarea:
            s += "\n" + t::kWordInTextarea;
            break;
        case MatchContext::Tag:
            s += "\n" + t::kWordInTag;
            break;
        case MatchContext::Text:
        case MatchContext::Link:
            break;
    }
    if (p.noindex || p.nofollow) {
        s += "\n" + std::string(t::kWordPage) + ":";
        if (p.noindex)
            s += " noindex";
        if (p.nofollow)
            s += " nofollow";
    }
    return out + gbkToUtf8(s);
}

// For counts 3, 1 and 0 it gives each verdict word and its number joined by the separator; the
// result stays code page 936.
std::string countText(std::uint64_t present, std::uint64_t gone, std::uint64_t unreachable) {
    return std::string(t::kVerdictPresent) + " " + std::to_string(present) + t::kWordSeparator +
           t::kVerdictGone + " " + std::to_string(gone) + t::kWordSeparator +
           t::kVerdictUnreachable + " " + std::to_string(unreachable);
}

// The texts are laid end to end in the order of the Text enum, each end offset kept in ends_; the
// extra text starts empty, so its end equals that of the rel tokens.
PackedOutcome::PackedOutcome(std::string_view address, const Outcome& o, bool withFinalAddress) {
    const MatchPlace& p = o.place;
    const std::string rel = relTokens(o);
    const std::string_view parts[kTexts] = {
        address,
        o.cause,
        o.detail,
        o.reason,
        withFinalAddress ? std::string_view(o.finalAddress) : std::string_view(),
        p.link ? std::string_view(p.link->href) : std::string_view(),
        rel,
        std::string_view()};
    // One reserve for the summed sizes keeps the appends below from reallocating.
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    texts_.reserve(size);
    for (int i = 0; i < kTexts; ++i) {
        texts_ += parts[i];
        ends_[i] = std::uint32_t(texts_.size());
    }
    bytes_ = o.bytes;
    // Numbers are clamped to their fields: an elapsed time below zero becomes 0, a try count of
    // 300 becomes 255, and outcome() gives back the clamped values.
    status_ = std::int32_t(std::clamp<long>(o.status, INT32_MIN, INT32_MAX));
    position_ = o.position;
    elapsedMs_ = std::uint32_t(std::clamp<std::int64_t>(o.elapsed.count(), 0, UINT32_MAX));
    redirects_ = std::uint16_t(std::clamp<long>(o.redirects, 0, UINT16_MAX));
    verdict_ = std::uint8_t(o.verdict);
    tries_ = std::uint8_t(std::clamp(o.tries, 0, 255));
    static_assert(kMatchContextCount <= 16, "the context has four bits");
    // Bit 0 marks a link, bits 1 to 4 hold the context, 32 noindex, 64 nofollow; a link in context
    // 3 with nofollow packs to 1 | 6 | 64 = 71.
    flags_ = std::uint8_t((p.link ? 1 : 0) | (unsigned(p.context) << 1) | (p.noindex ? 32 : 0) |
                          (p.nofollow ? 64 : 0));
}

// Cutting the buffer back to the end of the rel tokens makes a repeated call replace the extra
// text rather than add to it.
void PackedOutcome::setExtra(std::string_view extra) {
    texts_.resize(ends_[kExtra - 1]);
    texts_ += extra;
    ends_[kExtra] = std::uint32_t(texts_.size());
}

// Every field is read back from the packed form, so any reader of a kept check sees the same
// Outcome.
Outcome PackedOutcome::outcome() const {
    Outcome o;
    o.verdict = Verdict(verdict_);
    o.cause = text(kCause);
    o.detail = text(kDetail);
    o.reason = text(kReason);
    o.finalAddress = text(kFinalAddress);
    o.status = status_;
    o.redirects = redirects_;
    o.bytes = bytes_;
    o.elapsed = std::chrono::milliseconds(elapsedMs_);
    o.position = position_;
    o.tries = tries_;
    MatchPlace& p = o.place;
    if (flags_ & 1) {
        p.link.emplace();
        p.link->href = text(kHref);
        // relTokens joined them by blanks, which no token holds.
        std::string_view rel = text(kRel);
        // Each blank ends one token; the last token runs to the end of the text.
        while (!rel.empty()) {
            const std::size_t blank = rel.find(' ');
            p.link->rel.emplace_back(rel.substr(0, blank));
            rel = blank == std::string_view::npos ? std::string_view() : rel.substr(blank + 1);
        }
    }
    // The mask of 15 takes the four context bits that the constructor shifted left by one.
    p.context = MatchContext((flags_ >> 1) & 15);
    p.noindex = flags_ & 32;
    p.nofollow = flags_ & 64;
    return o;
}

}  // namespace tq::check
