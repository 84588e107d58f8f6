#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "page/charset.h"

namespace tq::check {

// The page bytes up to the first zero byte.
std::string pageText(std::string pageBytes);

// Positions are 1-based byte positions of the first match, -1 when there is none; never 0. An
// empty feature is at 1 in any page of at least one byte.

// Tried only at character starts of code page 936 (text::charLength): never at the second
// byte of a double-byte character.
std::int32_t findText(std::string_view page, std::string_view feature);

// Tried at every byte: UTF-8 needs no stepping, since no character's bytes can be found
// inside another's.
std::int32_t findBytes(std::string_view page, std::string_view feature);

// The feature string in both forms a page may need, made once and reused for every page of a
// check pass.
class PreparedFeature {
public:
    PreparedFeature() = default;
    // `gbk` is the feature box's text. Bytes that are no code page 936 character keep their
    // own value in the UTF-8 form (gbkToUtf8), so such a feature still means the same bytes.
    explicit PreparedFeature(std::string gbk) : gbk_(std::move(gbk)), utf8_(gbkToUtf8(gbk_)) {}

    const std::string& gbk() const { return gbk_; }
    const std::string& utf8() const { return utf8_; }

private:
    std::string gbk_;
    std::string utf8_;
};

// The search a page of this encoding gets: the UTF-8 form by plain comparison on a UTF-8 page,
// the feature's own bytes by the stepping search on any other.
std::int32_t findFeature(std::string_view pageText, const PreparedFeature& feature,
                         PageEncoding encoding);
// The same for a feature used once.
std::int32_t findFeature(std::string_view pageText, std::string_view featureGbk,
                         PageEncoding encoding);

inline bool isPresent(std::int32_t position) {
    return position > 0;
}

}  // namespace tq::check
