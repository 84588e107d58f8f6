#pragma once
// A check's outcome packed for keeping, with the address it is of. A run may leave a hundred
// thousand of them on the window's lines, so the texts share one buffer and the numbers are cut
// to what they can hold. It is read back only as the record itself (outcome()), so the formats
// that show a check all read the same Outcome, and a field added to it is packed here alone.
#include <cstdint>
#include <string>
#include <string_view>

#include "check/outcome.h"

namespace tq::check {

class PackedOutcome {
public:
    PackedOutcome() = default;
    // `withFinalAddress` false leaves the final address out: a front end keeps it only where
    // the line does not already show where the request went.
    PackedOutcome(std::string_view address, const Outcome& outcome, bool withFinalAddress = true);

    std::string_view address() const { return text(kAddress); }
    Verdict verdict() const { return Verdict(verdict_); }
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
