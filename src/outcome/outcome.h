#pragma once
// Why a check came out as it did: whether the page loaded at all, what stood in the way when it
// did not, and where a found feature sits. Read from what the fetch and the search already
// recorded; nothing here touches the network or changes a result line.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outcome/checkresult.h"
#include "page/markup.h"

namespace tq::check {

enum class Verdict {
    Present,      // the page loaded and holds the feature
    Gone,         // the page loaded and the feature is not in it
    Unreachable,  // no page: the fetch failed before any byte of a body, or was never made
};

struct Outcome {
    Verdict verdict = Verdict::Gone;
    // What went wrong, in plain words (code page 936). Empty when nothing did. A page that
    // loaded may still have one: it broke off part-way, was cut at a zero byte, ...
    std::string cause;
    std::string detail;  // the technical words behind `cause`: libcurl's text and code
    long status = 0;     // the final HTTP status; 0 when no response arrived
    std::string reason;  // its reason phrase
    long redirects = 0;
    // Where the request went in the end, as shownAddress writes it. It and the link's href
    // (place.link) are UTF-8, unlike the other texts: addresses may hold any character, and they
    // become Qt strings through text::decodeUtf8.
    std::string finalAddress;
    std::uint64_t bytes = 0;  // body bytes received
    std::chrono::milliseconds elapsed{0};
    std::int32_t position = -1;  // 1-based byte position of the match, -1 when none
    MatchPlace place;            // where the match sits; only for a present page
    int tries = 1;               // 2 when the verdict is that of a second look
};

Outcome outcomeOf(const CheckResult& result);

// The verdict alone, as outcomeOf gives it; the pass writes the result line's marker by it. A
// page that holds the feature is present whatever its status or however much of it arrived. A
// page without it is gone only when the server said so (404, 410) or the page arrived whole with
// a status below 400; anything else could not be judged.
Verdict verdictOf(const CheckResult& result);
// An unreachable check whose cause may pass: a time-out, a refused or broken connection, a body
// cut short, 408, 429 or 5xx. Never a page that loaded and lacks the feature.
bool worthSecondLook(const CheckResult& result);
// A 403 or 503 answer that is a bot-protection challenge rather than the page: a header says so
// (Fetcher sets challengeHeader), or `page` is one of the known challenge pages.
bool isChallenge(const FetchResult& fetch, std::string_view page);
// The marker that ends a result line of this verdict.
const std::string& markerOf(Verdict verdict);

// "present", "gone", "unreachable": for machine-read formats.
std::string_view verdictName(Verdict verdict);
// "存在", "掉了", "无法访问".
std::string_view verdictWords(Verdict verdict);
// The rel tokens of the link the match sits in, joined by blanks; empty without a link or rel.
std::string relTokens(const Outcome& outcome);
// Where a present match sits and the rel tokens of its link: "link rel=nofollow sponsored",
// "comment", "text"; empty for a page without the match.
std::string relText(const Outcome& outcome);

// Several lines for a person to read (UTF-8, for the addresses in it; lines joined by "\n"). An
// unreachable page's begins "无法访问: " and its cause; a page that loaded names its HTTP status
// first ("HTTP 200 OK"); a found link names its rel. A final address without redirects is named
// too: a front end keeps one only where it differs from the line.
std::string describe(const Outcome& outcome);

// "存在 N · 掉了 N · 无法访问 N".
std::string countText(std::uint64_t present, std::uint64_t gone, std::uint64_t unreachable);

// A check's outcome packed for keeping, with the address it is of. A run may leave a hundred
// thousand of them on the window's lines, so the texts share one buffer and the numbers are cut
// to what they can hold. It is read back only as the record itself (outcome()), so whatever
// shows a check reads the same Outcome; a field added to Outcome is packed beside it, here.
class PackedOutcome {
public:
    PackedOutcome() = default;
    // `withFinalAddress` false leaves the final address out: a front end keeps it only where
    // the line does not already show where the request went.
    PackedOutcome(std::string_view address, const Outcome& outcome, bool withFinalAddress = true);

    std::string_view address() const { return text(kAddress); }
    Outcome outcome() const;

    // One text of the holder's own, kept after the record's in the same buffer; only it moves
    // when it is set again.
    std::string_view extra() const { return text(kExtra); }
    void setExtra(std::string_view extra);

private:
    enum Text { kAddress, kCause, kDetail, kReason, kFinalAddress, kHref, kRel, kExtra, kTexts };
    std::string_view text(int i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(texts_).substr(begin, ends_[i] - begin);
    }

    std::string texts_;
    std::uint32_t ends_[kTexts] = {};
    std::uint64_t bytes_ = 0;
    std::int32_t status_ = 0;
    std::int32_t position_ = -1;
    std::uint32_t elapsedMs_ = 0;
    std::uint16_t redirects_ = 0;
    std::uint8_t verdict_ = std::uint8_t(Verdict::Gone);
    std::uint8_t tries_ = 1;
    std::uint8_t flags_ = 0;  // 1 a link, 2..16 the context, 32 noindex, 64 nofollow
};

}  // namespace tq::check
