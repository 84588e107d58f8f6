/*
 * Packs an Outcome and its address into a PackedOutcome and unpacks it again. The texts are
 * appended to one buffer, each with its end offset in ends_. The numbers are clamped into narrower
 * fields, and the link flag, match context and robots flags share one byte.
 */
#include "check/packedoutcome.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace tq::check {

PackedOutcome::PackedOutcome(std::string_view address, const Outcome& o, bool withFinalAddress) {
    const MatchPlace& p = o.place;
    const std::string rel = relTokens(o);
    // The order must follow the Text enum; the last slot is the empty extra, which setExtra fills
    // later.
    const std::string_view parts[kTexts] = {
        address,
        o.cause,
        o.detail,
        o.reason,
        withFinalAddress ? std::string_view(o.finalAddress) : std::string_view(),
        p.link ? std::string_view(p.link->href) : std::string_view(),
        rel,
        std::string_view()};
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    texts_.reserve(size);
    for (int i = 0; i < kTexts; ++i) {
        texts_ += parts[i];
        // ends_ holds cumulative ends, so address "ab" followed by an empty cause gives ends_[0] =
        // 2 and ends_[1] = 2.
        ends_[i] = std::uint32_t(texts_.size());
    }
    bytes_ = o.bytes;
    // Out-of-range values saturate rather than wrap: 300 tries are kept as 255, and a negative
    // elapsed time as 0.
    status_ = std::int32_t(std::clamp<long>(o.status, INT32_MIN, INT32_MAX));
    position_ = o.position;
    elapsedMs_ = std::uint32_t(std::clamp<std::int64_t>(o.elapsed.count(), 0, UINT32_MAX));
    redirects_ = std::uint16_t(std::clamp<long>(o.redirects, 0, UINT16_MAX));
    verdict_ = std::uint8_t(o.verdict);
    tries_ = std::uint8_t(std::clamp(o.tries, 0, 255));
    static_assert(kMatchContextCount <= 16, "the context has four bits");
    // The context occupies bits 1 to 4, so context 3 is stored as 6.
    flags_ = std::uint8_t((p.link ? 1 : 0) | (unsigned(p.context) << 1) | (p.noindex ? 32 : 0) |
                          (p.nofollow ? 64 : 0));
}

void PackedOutcome::setExtra(std::string_view extra) {
    // Cutting back to the end of kRel drops only the old extra, so the record's own texts keep
    // their offsets.
    texts_.resize(ends_[kExtra - 1]);
    texts_ += extra;
    ends_[kExtra] = std::uint32_t(texts_.size());
}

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
        // Splits at single blanks, so "nofollow sponsored" gives two tokens and an empty text
        // gives none.
        while (!rel.empty()) {
            const std::size_t blank = rel.find(' ');
            p.link->rel.emplace_back(rel.substr(0, blank));
            rel = blank == std::string_view::npos ? std::string_view() : rel.substr(blank + 1);
        }
    }
    p.context = MatchContext((flags_ >> 1) & 15);
    p.noindex = flags_ & 32;
    p.nofollow = flags_ & 64;
    return o;
}

}  // namespace tq::check
