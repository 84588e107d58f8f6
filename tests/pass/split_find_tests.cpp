/*
 * Checks the text steps run on a fetched page: splitting the address list into lines, stepping
 * through double-byte characters, finding a feature only where a character starts, choosing a
 * page's encoding, converting code page 936 bytes to UTF-8, validating UTF-8 and undoing content
 * codings. Named table cases pin each rule. Two randomized tests with fixed seeds compare
 * findText, findBytes and isValidUtf8 with the test::reference functions over thousands of
 * generated inputs. Positions from findText and findFeature are 1-based byte offsets, with -1 for
 * no match, as the expected values show.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QString>
#include <random>
#include <string>
#include <vector>

#include "net/content.h"
#include "page/charset.h"
#include "page/find.h"
#include "pass/split.h"
#include "referencefind.h"
#include "text/bytes.h"
#include "text/cp936.h"

namespace tq::check {
namespace {

using namespace std::string_literals;

// The code page 936 bytes of a text written here in UTF-8, as the feature box holds them.
std::string gbk(const char* utf8) {
    return text::encode(QString::fromUtf8(utf8));
}

// Each case lists the byte lengths of successive characters. From the cases, a lead byte lies in
// 0x81 to 0xFE and pairs with the next byte only when that byte is 0x40 or above and is neither
// 0x7F nor 0xFF. A lead byte at the end stands alone.
TEST(Stepping, CharacterLengthAtEachStart) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::size_t> lengths;  // of the characters, walking from the first byte
    } cases[] = {
        {"valid pairs", "\xC4\xE3\xBA\xC3", {2, 2}},
        {"lowest and highest lead and trail", "\x81\x40\xFE\xFE\x81\x7E\x81\x80", {2, 2, 2, 2}},
        {"lead then CR", "\xC4\r\n", {1, 1, 1}},
        {"lead then 0x7F", "\xC4\x7F", {1, 1}},
        {"lead then 0xFF", "\xC4\xFF", {1, 1}},
        {"lead then 0x3F", "\xC4?", {1, 1}},
        {"0x80 is no lead", "\x80\xC4\xE3", {1, 2}},
        {"0xFF is no lead", "\xFF\xC4\xE3", {1, 2}},
        {"0x80 is a trail", "\xC4\x80", {2}},
        {"lead at the end", "ab\xC4", {1, 1, 1}},
        {"ASCII letter as a trail", "\xC4\x61\x62", {2, 1}},
        {"zero byte never a trail", "\xC4\0"s, {1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> got;
        // The walk advances by the length just measured, so it visits only character starts and
        // needs charLength to return at least 1. For "\x80\xC4\xE3" it measures 1 at offset 0,
        // then 2 at offset 1, and stops at 3.
        for (std::size_t i = 0; i < c.text.size(); i += got.back())
            got.push_back(text::charLength(c.text, i));
        EXPECT_EQ(got, c.lengths) << c.name;
    }
}

// One splitAddressList case: the input text and the members expected in order, named for the
// failure message.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> members;
};

// Members are cut only at a CR LF pair, which is dropped. A final CR LF adds no empty member, and
// a lone CR or LF stays inside its member. A lead byte just before CR never takes the CR as its
// trail, so a double-byte character cannot hide a line break.
TEST(SplitAddressList, Rules) {
    const SplitCase cases[] = {
        {"empty text has no members", "", {}},
        {"one line", "a", {"a"}},
        {"last line without CR LF", "a\r\nb", {"a", "b"}},
        {"last line with CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"blank line in the middle", "a\r\n\r\nb", {"a", "", "b"}},
        {"one CR LF alone", "\r\n", {""}},
        {"two CR LF alone", "\r\n\r\n", {"", ""}},
        {"lone CR and LF stay in the member", "a\rb\nc\n\r\r\nd", {"a\rb\nc\n\r", "d"}},
        {"no trimming", "  a \t\r\n b ", {"  a \t", " b "}},
        {"a lead byte before CR LF does not swallow the CR",
         "http://h/ok?\xB0\r\nhttp://h/x",
         {"http://h/ok?\xB0", "http://h/x"}},
        {"a lead byte at the end of each line", "\xC4\r\n\xC4\r\n", {"\xC4", "\xC4"}},
        {"CR LF after a whole double-byte character cuts", "\xC4\xE3\r\nb", {"\xC4\xE3", "b"}},
        {"a pair whose trail is a letter", "\xC4\x61\r\nb", {"\xC4\x61", "b"}},
        {"lead byte at the very end stays", "a\r\n\xC4", {"a", "\xC4"}},
        {"zero bytes are ordinary bytes", "a\0b\r\nc"s, {"a\0b"s, "c"}},
    };
    for (const auto& c : cases) {
        const auto got = splitAddressList(c.text);
        // The result is copied into a vector of std::string so that it compares with the expected
        // members whatever range type splitAddressList returns.
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.members) << c.name;
    }
}

// One hundred thousand lines, each ending in CR LF. The trailing pair adds no member, so exactly
// 100000 come back, with "99999" last.
TEST(SplitAddressList, NoLimitOnMembers) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += std::to_string(i) + "\r\n";
    const auto got = splitAddressList(text);
    ASSERT_EQ(got.size(), 100000u);
    EXPECT_EQ(got.back(), "99999");
}

// pageText keeps the bytes before the first zero byte. "ab\0cd\0" gives "ab", a leading zero gives
// an empty text, and a 100-byte page followed by a zero keeps exactly 100 bytes.
TEST(PageText, CutsAtFirstZero) {
    EXPECT_EQ(pageText(""), "");
    EXPECT_EQ(pageText("abc"), "abc");
    EXPECT_EQ(pageText("ab\0cd\0"s), "ab");
    EXPECT_EQ(pageText("\0abc"s), "");
    std::string page(100, 'x');
    page += "\0feature"s;
    EXPECT_EQ(pageText(page).size(), 100u);
}

// position is the 1-based byte offset where the feature starts, or -1 when it starts at no
// character start.
struct FindCase {
    const char* name;
    std::string page;
    std::string feature;
    std::int32_t position;
};

// Each expected position holds for both findText and test::referenceFind. An empty feature matches
// at 1 in a non-empty page but gives -1 in an empty one. In "\xC4\x61\x62" the 0x61 is the trail
// of a pair, so "ab" is not found, while "b" is found at 3.
TEST(FindText, Cases) {
    const FindCase cases[] = {
        {"empty feature in a page", "x", "", 1},
        {"empty feature in an empty page", "", "", -1},
        {"feature at the start", "abcdef", "abc", 1},
        {"feature at the end", "xxabc", "abc", 3},
        {"whole page", "abc", "abc", 1},
        {"longer than the page", "ab", "abc", -1},
        {"case is significant", "abc abc", "ABC", -1},
        {"first of two matches", "..ab..ab", "ab", 3},
        {"second byte of a character is never a start", "\xC4\x61\x62", "ab", -1},
        {"byte after a character is a start", "\xC4\x61\x62", "b", 3},
        {"the same trap further in", "xyz\xC4\x61\x62", "ab", -1},
        {"double-byte feature", "x\xC4\xE3\xBA\xC3", "\xBA\xC3", 4},
        {"double-byte feature misaligned", "\xC4\xE3\xBA\xC3", "\xE3\xBA", -1},
        {"lead before 0x7F stands alone",
         "\xC4\x7F"
         "ab",
         "\x7F"
         "ab",
         2},
        {"0x80 and 0xFF stand alone",
         "\x80"
         "a\xFF"
         "b",
         "b", 4},
        {"lead byte at the end", "ab\xC4", "\xC5", -1},
        {"lead byte at the end is its own match", "ab\xC4", "\xC4", 3},
        {"lead byte before the last byte takes it", "a\xC4z", "z", -1},
        {"GBK feature against UTF-8 bytes", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xC4\xE3\xBA\xC3", -1},
        {"near misses before a match", "aaaaaaaab", "aab", 7},
        {"match after a long ASCII run", std::string(1000, 'x') + "needle", "needle", 1001},
        {"a match inside a long double-byte run is tried by parity",
         std::string(200, '\xB0') + "\xC4\xE3", "\xB0\xC4", -1},
        {"lead byte hidden in a long ASCII run shifts the steps",
         std::string(40, 'x') +
             "\xC4"
             "n" +
             std::string(40, 'x') + "n",
         "n", 83},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findText(c.page, c.feature), c.position) << c.name;
        EXPECT_EQ(test::referenceFind(c.page, c.feature), c.position) << c.name << " (reference)";
    }
}

// Random pages from a small alphabet that holds every kind of byte the rule tells apart, so
// matches at character starts, at second bytes and across long double-byte runs are common.
TEST(FindText, AgreesWithThePlainWalks) {
    // The seed is fixed, so a failing page and feature, printed by the assertions, can be
    // reproduced.
    std::mt19937 random(12345);
    // The first five bytes never act as a lead; the last five are high bytes. 0x80 and 0xFF are no
    // leads while 0x81, 0xC4 and 0xFE are, and 0x40, 0x7F and 0x80 sit at the edges of the trail
    // range.
    const unsigned char alphabet[] = {'a', 'b', '\r', 0x40, 0x7F, 0x80, 0x81, 0xC4, 0xFE, 0xFF};
    // Each byte comes from the first five with probability asciiPercent percent and from the last
    // five otherwise, so at 0 percent every byte is 0x80 or above.
    auto pick = [&](std::size_t length, unsigned asciiPercent) {
        std::string s;
        for (std::size_t j = 0; j < length; ++j) {
            const bool ascii = random() % 100 < asciiPercent;
            s += static_cast<char>(ascii ? alphabet[random() % 5] : alphabet[5 + random() % 5]);
        }
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // Rounds cycle through 100, 90, 50, 5 and 0 percent, from pages with no double-byte
        // characters to pages made only of high bytes.
        const unsigned asciiPercent = std::vector<unsigned>{100, 90, 50, 5, 0}[round % 5];
        // Long enough, often, to cross several 64-byte blocks.
        const std::string page = pick(random() % 400, asciiPercent);
        std::string feature;
        if (!page.empty() && random() % 2 == 0) {
            // Often a piece of the page itself, at any offset (aligned or not).
            const std::size_t from = random() % page.size();
            // substr clips the length at the page end, so the feature has 1 to 70 bytes but never
            // more than remain after from.
            feature = page.substr(from, 1 + random() % 70);
        } else {
            // Otherwise the feature is 0 to 5 bytes drawn the same way. It is often absent from
            // the page, and the empty feature is covered too.
            feature = pick(random() % 6, asciiPercent);
        }
        // ASSERT stops at the first disagreement, so the printed page and feature belong to the
        // failing round. findBytes is held to test::referenceFindBytes in the same round.
        ASSERT_EQ(findText(page, feature), test::referenceFind(page, feature))
            << "page " << testing::PrintToString(page) << " feature "
            << testing::PrintToString(feature);
        ASSERT_EQ(findBytes(page, feature), test::referenceFindBytes(page, feature))
            << "page " << testing::PrintToString(page) << " feature "
            << testing::PrintToString(feature);
    }
}

// A megabyte of double-byte text with no byte that settles where characters start: the answer
// for a match at the end depends on the parity of everything before it.
TEST(FindText, LongDoubleByteRunDecidesByParity) {
    // 2^19 pairs make 1,048,576 bytes. 0xB0 and 0xA1 both fall in the lead range and in the trail
    // range.
    std::string page;
    for (int i = 0; i < (1 << 19); ++i)
        page += "\xB0\xA1";
    // The tails put the feature on a pair boundary, one byte off it after an extra 0xB0, and after
    // an ASCII byte that stands alone and keeps the feature on a character start.
    for (const std::string& tail : {"\xD6\xD0"s, "\xB0\xD6\xD0"s, "x\xD6\xD0"s}) {
        const std::string whole = page + tail;
        EXPECT_EQ(findText(whole, "\xD6\xD0"), test::referenceFind(whole, "\xD6\xD0"))
            << testing::PrintToString(tail);
    }
    // The extra 0xB0 takes 0xD6 as its trail, so 0xD0 starts the next character and the feature is
    // not found.
    EXPECT_EQ(findText(page + "\xB0\xD6\xD0", "\xD6\xD0"), -1);
    // After an even number of bytes the feature starts a character at offset 1,048,576, reported
    // 1-based as 1,048,577.
    EXPECT_EQ(findText(page + "\xD6\xD0", "\xD6\xD0"), static_cast<std::int32_t>(page.size() + 1));
}

// From the cases, the order of decision is: a byte-order mark, then a charset in the Content-Type
// header with a recognized name, then a meta declaration in the first 1,024 bytes outside comments
// and attribute values, then whether the bytes are valid UTF-8. A recognized name other than UTF-8
// yields Gbk, as ISO-8859-1 does. UTF-16 never survives: its mark and header name choose Gbk,
// while a meta naming it chooses Utf8.
TEST(PageEncoding, DecidedAsBrowsersDo) {
    const std::string utf8Text = "<p>友情链接：演示站</p>";
    const std::string gbkText = gbk("<p>友情链接：演示站</p>");
    // 1,024 spaces push a following meta tag past the bytes that are searched for one.
    const std::string padding(1024, ' ');
    const struct {
        const char* name;
        std::string page;
        std::string contentType;
        PageEncoding encoding;
    } cases[] = {
        {"UTF-8 byte-order mark beats the header", "\xEF\xBB\xBF" + gbkText,
         "text/html; charset=gbk", PageEncoding::Utf8},
        {"UTF-16 byte-order mark", "\xFF\xFE<", "text/html; charset=utf-8", PageEncoding::Gbk},
        {"header names UTF-8", gbkText, "text/html; charset=UTF-8", PageEncoding::Utf8},
        {"header names GB2312 (quoted, no blank)", utf8Text, "text/html;charset=\"gb2312\"",
         PageEncoding::Gbk},
        {"header names another encoding", utf8Text, "text/html; charset=ISO-8859-1",
         PageEncoding::Gbk},
        {"header names UTF-16", utf8Text, "text/html; charset=utf-16", PageEncoding::Gbk},
        {"header beats meta", "<meta charset=gbk>" + utf8Text, "text/html; charset=utf-8",
         PageEncoding::Utf8},
        {"unknown name in the header is passed over", "<meta charset=gbk>" + utf8Text,
         "text/html; charset=utf8mb4", PageEncoding::Gbk},
        {"header without charset", "<meta charset=\"gb2312\">" + utf8Text, "text/html",
         PageEncoding::Gbk},
        {"meta http-equiv",
         "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=utf-8'>" + gbkText, "",
         PageEncoding::Utf8},
        {"meta content without http-equiv counts for nothing",
         "<meta content=\"text/html; charset=gbk\">" + utf8Text, "", PageEncoding::Utf8},
        {"meta in a comment counts for nothing", "<!-- <meta charset=gbk> -->" + utf8Text, "",
         PageEncoding::Utf8},
        {"meta in a tag's attribute counts for nothing",
         "<a title='<meta charset=gbk>'>" + utf8Text, "", PageEncoding::Utf8},
        {"meta after the first 1,024 bytes counts for nothing",
         padding + "<meta charset=gbk>" + utf8Text, "", PageEncoding::Utf8},
        {"meta naming UTF-16 means UTF-8", "<meta charset=utf-16>" + gbkText, "",
         PageEncoding::Utf8},
        {"meta naming an unknown encoding, then a known one",
         "<meta charset=foo><meta charset=gbk>" + utf8Text, "", PageEncoding::Gbk},
        {"plain ASCII is valid UTF-8", "<p>youlian-demo.cn</p>", "text/html", PageEncoding::Utf8},
        {"valid UTF-8", utf8Text, "", PageEncoding::Utf8},
        {"GBK bytes", gbkText, "", PageEncoding::Gbk},
        {"UTF-8 cut off inside its last character", utf8Text.substr(0, 10), "", PageEncoding::Utf8},
        {"mislabelled: GBK bytes said to be UTF-8", gbkText, "text/html; charset=utf-8",
         PageEncoding::Utf8},
        {"mislabelled: UTF-8 bytes said to be GBK", "<meta charset=gbk>" + utf8Text, "",
         PageEncoding::Gbk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageEncoding(c.page, c.contentType), c.encoding) << c.name;
}

// The pages of the reported false results, searched as a check searches them.
TEST(FindFeature, FoundOnThePageThatShowsIt) {
    // The same text as UTF-8 and as code page 936 bytes. The feature is given as code page 936
    // bytes in every case, so finding it on the UTF-8 page depends on the encoding chosen.
    const std::string utf8Page = "<p>本站友链：youlian-demo.cn</p><p>友情链接：演示站</p>";
    const std::string gbkPage = gbk("<p>本站友链：youlian-demo.cn</p><p>友情链接：演示站</p>");
    const struct {
        const char* name;
        std::string page;
        std::string contentType;
        std::string feature;  // as the feature box holds it
        bool present;
    } cases[] = {
        {"ASCII feature after a Chinese colon, UTF-8 page", utf8Page, "", "youlian-demo.cn", true},
        {"Chinese feature, UTF-8 page", utf8Page, "text/html; charset=utf-8",
         gbk("友情链接：演示站"), true},
        {"Chinese feature, GBK page", gbkPage, "text/html; charset=gb2312", gbk("友情链接：演示站"),
         true},
        {"ASCII feature, GBK page", gbkPage, "", "youlian-demo.cn", true},
        {"absent feature, UTF-8 page", utf8Page, "", gbk("外链"), false},
        {"absent feature, GBK page", gbkPage, "", gbk("外链"), false},
        {"UTF-8 page said to be GBK shows mojibake", utf8Page, "text/html; charset=gbk",
         gbk("友情链接"), false},
        {"the second-byte trap on a GBK page", "\xC4\x61\x62", "text/html; charset=gbk", "ab",
         false},
        {"the byte after the trap", "\xC4\x61\x62", "text/html; charset=gbk", "b", true},
        {"empty feature", utf8Page, "", "", true},
    };
    for (const auto& c : cases) {
        const PageEncoding encoding = pageEncoding(c.page, c.contentType);
        // The feature is built once as a PreparedFeature and also passed as the raw string below.
        const PreparedFeature feature(c.feature);
        EXPECT_EQ(isPresent(findFeature(c.page, feature, encoding)), c.present) << c.name;
        // Both forms must give the same position, so preparing a feature ahead of time changes no
        // result.
        EXPECT_EQ(findFeature(c.page, feature, encoding), findFeature(c.page, c.feature, encoding))
            << c.name;
    }
    // Positions count bytes of the page as it is.
    EXPECT_EQ(findFeature(utf8Page, PreparedFeature(gbk("友情链接")), PageEncoding::Utf8),
              static_cast<std::int32_t>(utf8Page.find("友情链接") + 1));
}

// Bytes that form no character pass through unchanged: a lead byte at the end, a lead byte
// followed by 0x7F, and 0xFF. The characters around them still convert, as the last case shows.
TEST(GbkToUtf8, KeepsWhatIsNoCharacter) {
    const struct {
        std::string gbk, utf8;
    } cases[] = {
        {"", ""},
        {"abc\r\n", "abc\r\n"},
        {"\xC4\xE3\xBA\xC3", "你好"},
        {"\x80", "€"},       // the code page's single-byte euro sign
        {"a\xC4", "a\xC4"},  // lead byte at the end
        {"\xC4\x7F", "\xC4\x7F"},
        {"\xFF", "\xFF"},
        {"\xC4\xE3\xFF\xBA\xC3", "你\xFF好"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
}

// A sequence cut off at the very end counts as valid, but the same cut followed by more bytes does
// not. Overlong forms, surrogates and values above U+10FFFF are rejected. Each case also holds for
// test::referenceValidUtf8. 31 ASCII bytes place a three-byte sequence across offset 32.
TEST(IsValidUtf8, Cases) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"你好", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xE4\xBD", true},  // cut at the end
        {"\xE4\xBD"
         "a",
         false},
        {"\xC0\xAF", false},  // overlong
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80", false},
        {"\x80", false},
        {"\xC4\xE3\xBA\xC3", false},  // GBK
        {std::string(100, 'a') + "\xE4\xBD", true},
        {std::string(100, 'a') + "\xBD", false},
        {std::string(31, 'a') + "你" + std::string(40, 'b'), true},  // across a block edge
        {std::string(31, 'a') + "\xE4\xBD" + std::string(40, 'b'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(test::referenceValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(IsValidUtf8, AgreesWithDecodingEachSequence) {
    // The seed is fixed; a failing string is printed by the assertion.
    std::mt19937 random(7);
    // Whole characters of every length, the bytes at the edges of the valid ranges, and noise.
    const std::vector<std::string> pieces = {
        "a",
        "<p>",
        "\xC2\x80",
        "\xDF\xBF",
        "你",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC0",
        "\xC1",
        "\xE0\x9F",
        "\xED\xA0",
        "\xF4\x90",
        "\xF5",
        "\x80",
        "\xBF",
        "\xE4",
        "\xF0",
        "\xFF",
    };
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const std::size_t count = random() % 60;
        // Even rounds draw only from the first eight pieces, all whole valid characters. Odd
        // rounds also draw from the eleven lead, trail and out-of-range fragments.
        const bool clean = round % 2 == 0;
        for (std::size_t j = 0; j < count; ++j)
            s += pieces[random() % (clean ? 8 : pieces.size())];
        // On average one nonempty string in four is cut to a shorter random length. The cut may
        // end inside a character, which tests the rule that a cut at the end is valid.
        if (!s.empty() && random() % 4 == 0)
            s.resize(random() % s.size());
        ASSERT_EQ(isValidUtf8(s), test::referenceValidUtf8(s)) << testing::PrintToString(s);
    }
}

// Deflates data in a single Z_FINISH call with the given zlib windowBits: MAX_WBITS writes a zlib
// stream, -MAX_WBITS raw deflate, and 16 + MAX_WBITS a gzip member. The buffer is deflateBound
// plus 32 bytes so that the one call can finish, and it is trimmed to total_out afterwards.
std::string compressed(std::string_view data, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
// A single gzip member. Two of these concatenated make the two-member body below.
std::string gzipped(std::string_view data) {
    return compressed(data, 16 + MAX_WBITS);
}

// Each case is decoded twice: once through a ContentDecoder fed piece by piece, and once in a
// single decodeContent call. decoded is the expected output, or nullopt when the body is not
// expected to decode. The cut-short case is the exception: its partial output does count.
TEST(DecodeContent, UndoesWhatTheServerApplied) {
    std::string page;
    for (int i = 0; i < 2000; ++i)
        page += "<p>line " + std::to_string(i) + " youlian-demo.cn</p>\n";
    const std::string gz = gzipped(page);
    const struct {
        const char* name;
        std::string body;
        std::string encoding;
        std::optional<std::string> decoded;
    } cases[] = {
        {"gzip", gz, "gzip", page},
        {"x-gzip, any case, blanks", gz, " X-GZip ", page},
        {"deflate as zlib", compressed(page, MAX_WBITS), "deflate", page},
        {"deflate raw", compressed(page, -MAX_WBITS), "deflate", page},
        {"two codings, undone in reverse", compressed(gz, MAX_WBITS), "gzip, deflate", page},
        {"two gzip members", gzipped("first ") + gzipped("second"), "gzip", "first second"},
        {"cut short: the bytes that decoded", gz.substr(0, gz.size() / 2), "gzip", std::nullopt},
        {"no coding", page, "", std::nullopt},
        {"identity", page, "identity", std::nullopt},
        {"a coding we cannot undo", page, "br", std::nullopt},
        {"not gzip at all", page, "gzip", std::nullopt},
        {"not deflate at all", "<html>", "deflate", std::nullopt},
    };
    // The body as it arrives, in pieces of any size: every piece boundary, the headers' bytes
    // and the gap between two gzip members included, decodes as the whole body does.
    for (const auto& c : cases) {
        // A piece size of 1 puts a boundary after every byte.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            std::unique_ptr<ContentDecoder> decoder = ContentDecoder::forEncoding(c.encoding);
            // A null decoder is allowed only for a case that expects no decoded output.
            if (!decoder) {
                EXPECT_FALSE(c.decoded) << c.name;
                continue;
            }
            std::string decoded;
            bool more = true;
            // Feeding stops as soon as feed returns false. finish runs only if every piece was
            // accepted, so a decoder that gave up is not finished.
            for (std::size_t at = 0; more && at < c.body.size(); at += piece)
                more = decoder->feed(std::string_view(c.body).substr(at, piece), decoded);
            if (more)
                decoder->finish(decoded);
            const bool cut = std::string_view(c.name).starts_with("cut short");
            // decoded() is true for bodies that decode fully and for the cut-short body.
            EXPECT_EQ(decoder->decoded(), c.decoded.has_value() || cut) << c.name << ", " << piece;
            if (c.decoded) {
                EXPECT_EQ(decoded, *c.decoded) << c.name << ", " << piece;
                EXPECT_EQ(decoder->fault(), ContentDecoder::Fault::None) << c.name;
            } else if (cut) {
                EXPECT_EQ(decoder->fault(), ContentDecoder::Fault::Cut) << c.name;
                EXPECT_EQ(decoded, *decodeContent(c.body, c.encoding)) << c.name << ", " << piece;
            } else {
                EXPECT_EQ(decoded, c.body) << c.name << ", " << piece;  // as it arrived
            }
        }
    }
    for (const auto& c : cases) {
        // decodeContent gives nullopt wherever no output is expected. For the cut-short body it
        // gives the bytes that did decode: more than 1000, fewer than the whole page, and an exact
        // prefix of it.
        const std::optional<std::string> got = decodeContent(c.body, c.encoding);
        if (std::string_view(c.name).starts_with("cut short")) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_GT(got->size(), 1000u);
            EXPECT_LT(got->size(), page.size());
            EXPECT_EQ(*got, page.substr(0, got->size())) << c.name;
            continue;
        }
        EXPECT_EQ(got, c.decoded) << c.name;
    }
}

// Deflate output before a damaged spot is exact; what follows it may be noise until zlib notices.
TEST(DecodeContent, CorruptStreamKeepsWhatCameBefore) {
    std::string page;
    for (int i = 0; i < 5000; ++i)
        page += "<li>" + std::to_string(i * 7919 % 10007) + "</li>";
    std::string gz = gzipped(page);
    // Flips 16 bytes in the middle of the gzip body with XOR 0x55.
    for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 16; ++i)
        gz[i] = static_cast<char>(gz[i] ^ 0x55);
    const std::optional<std::string> got = decodeContent(gz, "gzip");
    // decodeContent still returns output, and its first 10,000 bytes must match the page.
    ASSERT_TRUE(got);
    ASSERT_GT(got->size(), 10000u);
    EXPECT_EQ(got->substr(0, 10000), page.substr(0, 10000));
}

TEST(DecodeContent, BombStopsAtTheLimit) {
    const std::string bomb = gzipped(std::string(16 << 20, '\0'));  // 16 MiB in about 16 KiB
    ASSERT_LT(bomb.size(), 32u << 10);
    // The third argument caps the output at 1,048,576 bytes; the call returns exactly that many
    // rather than failing.
    const std::optional<std::string> got = decodeContent(bomb, "gzip", 1 << 20);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 1u << 20);
}

}  // namespace
}  // namespace tq::check
