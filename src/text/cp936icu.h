#pragma once
// The code page 936 table as Qt's converter (ICU) defines it, learnt one byte sequence at a time.
// Only the table generator and the tests use it: the program carries the table compiled in.
#include <array>

namespace tq::text::icu {

struct LearntTable {
    // The character each byte 0x80..0xFF stands for on its own, or 0 where it stands for none.
    std::array<char16_t, 128> singles{};
    // The character of each pair (lead 0x81..0xFE, trail 0x40..0xFE) by
    // (lead - 0x81) * 191 + (trail - 0x40), or 0 where the pair is not valid.
    std::array<char16_t, 126 * 191> pairs{};
};

// A byte sequence counts as valid when it decodes to exactly one character above ASCII that
// encodes back to the same bytes, and no earlier sequence (singles first, then pairs in order)
// took that character: so every character has one form and the reverse table is exact.
LearntTable learnTable();

}  // namespace tq::text::icu
