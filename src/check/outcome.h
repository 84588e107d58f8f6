#pragma once
// Why a check came out as it did: whether the page loaded at all, what stood in the way when it
// did not, and where a found feature sits. Read from what the fetch and the search already
// recorded; nothing here touches the network or changes a result line.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/markup.h"
#include "check/pass.h"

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
};

Outcome outcomeOf(const CheckResult& result);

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

}  // namespace tq::check
