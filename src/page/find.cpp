#include "page/find.h"

#include <cstring>
#include <limits>

#include "text/bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tq::check {

std::string pageText(std::string pageBytes) {
    return text::untilZero(std::move(pageBytes));
}

namespace {

constexpr std::int32_t toPosition(std::size_t index) {
    // Positions are 32-bit; a match that lies further in is still a match.
    constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(index < kMax ? index + 1 : kMax);
}

// Whether byte j (j > 0) would be the second byte of a pair if byte j - 1 starts a character.
inline bool mayTrail(const unsigned char* p, std::size_t j) {
    return text::isLeadByte(p[j - 1]) && text::isTrailByte(p[j]);
}

// Tells whether a match position is a character start, without walking the page from its
// first byte for every page. A byte j where mayTrail is false starts a character whatever came
// before; after it the characters alternate lead, trail, lead... for as long as mayTrail holds.
// So a position's answer is the parity of its distance from the nearest such byte before it,
// or from the last position already answered. Positions must be asked in increasing order;
// the page is read backwards at most once in all.
class CharStarts {
public:
    explicit CharStarts(const unsigned char* page) : p_(page) {}

    bool isStart(std::size_t c) {
        std::size_t j = c;
#if defined(__SSE2__)
        // Sixteen positions j - 15 .. j at a time, all of them after the known start; the same
        // rule as text::isLeadByte and text::isTrailByte, sixteen bytes wide.
        const __m128i one = _mm_set1_epi8(1);
        const __m128i minus1 = _mm_set1_epi8(-1), minus2 = _mm_set1_epi8(-2);
        const __m128i sixtyFour = _mm_set1_epi8(64);
        while (j >= known_ + 16) {
            const std::size_t a = j - 15;
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + a - 1));
            const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + a));
            // lead: 0x81..0xFE, i.e. byte - 1 in 0x80..0xFD, signed below -2
            const __m128i lead = _mm_cmplt_epi8(_mm_sub_epi8(before, one), minus2);
            // trail: 0x80..0xFE (signed below -1) or 0x40..0x7E (byte + 1 signed above 64)
            const __m128i trail = _mm_or_si128(_mm_cmplt_epi8(at, minus1),
                                               _mm_cmpgt_epi8(_mm_add_epi8(at, one), sixtyFour));
            const auto free =
                static_cast<unsigned>(~_mm_movemask_epi8(_mm_and_si128(lead, trail)) & 0xFFFF);
            if (free != 0) {
                j = a + static_cast<std::size_t>(31 - __builtin_clz(free));
                return answer(c, j);
            }
            j -= 16;
        }
#endif
        while (j > known_ && mayTrail(p_, j))
            --j;
        return answer(c, j);
    }

private:
    // j is a character start at or before c with every position between pairing up.
    bool answer(std::size_t c, std::size_t j) {
        const bool start = (c - j) % 2 == 0;
        known_ = start ? c : c + 1;
        return start;
    }

    const unsigned char* p_;
    std::size_t known_ = 0;  // a character start; everything before it is settled
};

// The first index i below `end` where the feature's bytes stand and accept(i) holds. Every
// try compares the first and the last byte of the feature before anything else; accept sees
// only full matches.
template <class Accept>
std::size_t scan(const unsigned char* p, std::size_t length, const unsigned char* f, std::size_t k,
                 Accept&& accept) {
    const std::size_t end = length - k + 1;  // tries happen below this index
    if (k == 1) {
        for (std::size_t i = 0; i < end;) {
            const void* hit = std::memchr(p + i, f[0], end - i);
            if (!hit)
                return end;
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
            if (accept(i))
                return i;
            ++i;
        }
        return end;
    }
    std::size_t base = 0;
#if defined(__SSE2__)
    // 64 tries at a time. The reads of the last byte stay inside the page because every try
    // in a block lies below `end`.
    const __m128i first = _mm_set1_epi8(static_cast<char>(f[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(f[k - 1]));
    auto tries = [&](const unsigned char* at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k - 1));
        return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
    };
    for (; end - base >= 64; base += 64) {
        const unsigned char* block = p + base;
        const __m128i t0 = tries(block), t1 = tries(block + 16), t2 = tries(block + 32),
                      t3 = tries(block + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(t0, t1), _mm_or_si128(t2, t3))) == 0)
            continue;
        std::uint64_t hits = static_cast<std::uint64_t>(_mm_movemask_epi8(t0) & 0xFFFF) |
                             static_cast<std::uint64_t>(_mm_movemask_epi8(t1) & 0xFFFF) << 16 |
                             static_cast<std::uint64_t>(_mm_movemask_epi8(t2) & 0xFFFF) << 32 |
                             static_cast<std::uint64_t>(_mm_movemask_epi8(t3) & 0xFFFF) << 48;
        while (hits != 0) {
            const std::size_t i = base + static_cast<std::size_t>(__builtin_ctzll(hits));
            if (std::memcmp(p + i + 1, f + 1, k - 2) == 0 && accept(i))
                return i;
            hits &= hits - 1;
        }
    }
#endif
    for (std::size_t i = base; i < end; ++i) {
        if (p[i] == f[0] && p[i + k - 1] == f[k - 1] && std::memcmp(p + i + 1, f + 1, k - 2) == 0 &&
            accept(i))
            return i;
    }
    return end;
}

template <bool kStepping>
std::int32_t find(std::string_view page, std::string_view feature) {
    const std::size_t length = page.size();
    const std::size_t k = feature.size();
    if (k == 0)
        return length > 0 ? 1 : -1;
    if (k > length)
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(page.data());
    const auto* f = reinterpret_cast<const unsigned char*>(feature.data());
    std::size_t at;
    if constexpr (kStepping) {
        CharStarts starts(p);
        at = scan(p, length, f, k, [&](std::size_t i) { return starts.isStart(i); });
    } else {
        at = scan(p, length, f, k, [](std::size_t) { return true; });
    }
    return at < length - k + 1 ? toPosition(at) : -1;
}

}  // namespace

std::int32_t findText(std::string_view page, std::string_view feature) {
    return find<true>(page, feature);
}

std::int32_t findBytes(std::string_view page, std::string_view feature) {
    return find<false>(page, feature);
}

std::int32_t findFeature(std::string_view pageText, const PreparedFeature& feature,
                         PageEncoding encoding) {
    return encoding == PageEncoding::Utf8 ? findBytes(pageText, feature.utf8())
                                          : findText(pageText, feature.gbk());
}

std::int32_t findFeature(std::string_view pageText, std::string_view featureGbk,
                         PageEncoding encoding) {
    return encoding == PageEncoding::Utf8 ? findBytes(pageText, gbkToUtf8(featureGbk))
                                          : findText(pageText, featureGbk);
}

}  // namespace tq::check
