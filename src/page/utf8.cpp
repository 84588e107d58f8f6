// The UTF-8 test behind the charset decision of an unlabelled page. It runs on every such page,
// so it has a vector path: the table-lookup validation of Keiser and Lemire ("Validating UTF-8
// in less than one instruction per byte", 2021), which judges each byte by its two predecessors
// with three 16-entry tables. Processors without AVX2 take the plain byte walk.
#include <cstdint>
#include <cstring>

#include "page/charset.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TQ_UTF8_AVX2 1
#endif

namespace tq::check {
namespace {

// Bytes a sequence led by `lead` has in all, 0 for a byte that leads none.
constexpr int sequenceLength(unsigned char lead) {
    return lead < 0x80   ? 1
           : lead < 0xC2 ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF5 ? 4
                         : 0;
}

// The range the byte after `lead` must lie in; the later continuation bytes are 0x80..0xBF.
constexpr bool secondByteFits(unsigned char lead, unsigned char b) {
    switch (lead) {
        case 0xE0:
            return b >= 0xA0 && b <= 0xBF;  // shorter forms exist
        case 0xED:
            return b >= 0x80 && b <= 0x9F;  // no surrogates
        case 0xF0:
            return b >= 0x90 && b <= 0xBF;
        case 0xF4:
            return b >= 0x80 && b <= 0x8F;  // nothing above U+10FFFF
        default:
            return b >= 0x80 && b <= 0xBF;
    }
}

// The plain walk; a sequence that the end cuts short counts when `cutAllowed`.
bool validBytewise(const unsigned char* p, std::size_t n, bool cutAllowed) {
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            if (n - i >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                if ((w & 0x8080808080808080ULL) == 0) {
                    i += 8;
                    continue;
                }
            }
            ++i;
            continue;
        }
        const int length = sequenceLength(p[i]);
        if (length == 0)
            return false;
        for (int k = 1; k < length; ++k) {
            if (i + k == n)
                return cutAllowed;
            const unsigned char b = p[i + k];
            if (k == 1 ? !secondByteFits(p[i], b) : (b < 0x80 || b > 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// How many bytes at the end of the page belong to a sequence that its end cuts short.
std::size_t cutTail(const unsigned char* p, std::size_t n) {
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char b = p[n - back];
        if (b >= 0xC0)
            return sequenceLength(b) > static_cast<int>(back) ? back : 0;
        if (b < 0x80)
            return 0;
    }
    return 0;
}

#ifdef TQ_UTF8_AVX2

// Error classes; a byte pair is wrong when all three tables agree on one of them.
constexpr std::uint8_t kTooShort = 1 << 0;      // lead then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90.. and higher
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5.. 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // continuation after continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// By the high nibble of the previous byte.
alignas(16) constexpr std::uint8_t kByte1High[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
// By the low nibble of the previous byte.
alignas(16) constexpr std::uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
// By the high nibble of the byte itself.
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};

__attribute__((target("avx2"))) inline __m256i table(const std::uint8_t (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// The 32 bytes before each byte of `in`, N places back, reaching into `prev`.
template <int N>
__attribute__((target("avx2"))) inline __m256i before(__m256i in, __m256i prev) {
    return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

// The state carried from one 32-byte block to the next.
struct Avx2Check {
    __m256i prev, error;

    __attribute__((target("avx2"))) void add(__m256i in) {
        if (_mm256_movemask_epi8(in) == 0)
            addAscii(in);
        else
            addMixed(in);
    }

    // 64 bytes: text with markup is rarely ASCII for that long, which keeps the branch
    // predictable.
    __attribute__((target("avx2"))) void add(__m256i low, __m256i high) {
        if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) == 0) {
            addAscii(high);
        } else {
            addMixed(low);
            addMixed(high);
        }
    }

    // ASCII: fine, unless the block before ended inside a sequence.
    __attribute__((target("avx2"))) void addAscii(__m256i in) {
        endOfInput();
        prev = in;
    }

    // Nothing may follow: a sequence started in the last block must have ended there.
    // Saturating subtraction leaves a byte >= 0x80 only at the last bytes of a block where a
    // sequence starts that runs past it (a block of ASCII leaves none).
    __attribute__((target("avx2"))) void endOfInput() {
        const __m256i incompleteAt = _mm256_setr_epi8(
            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
            -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
            static_cast<char>(0xC0 - 1));
        error = _mm256_or_si256(error, _mm256_subs_epu8(prev, incompleteAt));
    }

    __attribute__((target("avx2"))) void addMixed(__m256i in) {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i prev1 = before<1>(in, prev);
        const __m256i special = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(table(kByte1High),
                                    _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                _mm256_shuffle_epi8(table(kByte1Low), _mm256_and_si256(prev1, nibble))),
            _mm256_shuffle_epi8(table(kByte2High),
                                _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
        // A third or fourth byte must follow a lead of three or four bytes, and only there may
        // two continuation bytes meet.
        const __m256i third = _mm256_subs_epu8(before<2>(in, prev), _mm256_set1_epi8(0x60));
        const __m256i fourth = _mm256_subs_epu8(before<3>(in, prev), _mm256_set1_epi8(0x70));
        const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                              _mm256_set1_epi8(static_cast<char>(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(must, special));
        prev = in;
    }

    __attribute__((target("avx2"))) bool failed() const {
        return !_mm256_testz_si256(error, error);
    }
};

// Whole sequences only: the caller has taken off a sequence cut short at the end.
__attribute__((target("avx2"))) bool validAvx2(const unsigned char* p, std::size_t n) {
    Avx2Check c{_mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        c.add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)),
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        // A page that is not UTF-8 (a GBK page) fails in its first lines: stop there.
        if ((i & 1023) == 0 && c.failed())
            return false;
    }
    if (n - i >= 32) {
        c.add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        i += 32;
    }
    if (i < n) {
        alignas(32) unsigned char last[32] = {};
        std::memcpy(last, p + i, n - i);
        c.add(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    }
    c.endOfInput();
    return !c.failed();
}

#endif

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
#ifdef TQ_UTF8_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const std::size_t cut = cutTail(p, n);
        return validAvx2(p, n - cut) && validBytewise(p + n - cut, cut, true);
    }
#endif
    return validBytewise(p, n, true);
}

}  // namespace tq::check
