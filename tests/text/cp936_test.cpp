/*
 * Tests the code-page 936 conversion both ways. The compiled single-byte and pair tables are
 * compared entry by entry with the table that icu::learnTable learns from the converter on the
 * test machine. decode/encode and their line-mode forms decodeLines/encodeLines must give back the
 * exact bytes for fixed cases, the nasty inputs, every pair and seeded random texts. A byte that
 * forms no character decodes to an escape unit that encodes back to that byte. decodeLinesAfter
 * continuing a cut text must rebuild the whole decode, and characters with no form must encode as
 * question marks.
 */
#include "text/cp936.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <random>

#include "nasty.h"
#include "text/bytes.h"
#include "text/cp936icu.h"

namespace tq::text {
namespace {

using testing::nastyInputs;

// Narrows each int to char, so 0xD6 becomes the byte 0xD6 whatever the signedness of char.
std::string pairBytes(int lead, int trail) {
    return {char(lead), char(trail)};
}

// Characters a text widget would turn into something else (a break, a blank) if it met them.
bool widgetAlters(char16_t c) {
    // U+2028 and U+2029 are the line and paragraph separators, U+00A0 is the no-break space, and
    // U+FDD0 and U+FDD1 are noncharacters; decoded text must hold none of these, nor a raw CR.
    return c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x00A0 || c == 0xFDD0 || c == 0xFDD1;
}

// The program carries its table compiled in; it must be the converter's table, character for
// character in both directions, on the machine the tests run on.
TEST(Cp936, CompiledTableIsTheConvertersTable) {
    // The learnt table has 128 single entries for 0x80..0xFF and 126 rows of 191 pair entries,
    // with 0 marking a byte or pair that is no character.
    const icu::LearntTable learnt = icu::learnTable();
    int valid = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const char16_t c = learnt.singles[b - 0x80];
        const std::string byte(1, char(b));
        // A byte with no character must decode to its escape instead. A byte with one must encode
        // back to that very byte, so no single character has a second encoding.
        EXPECT_EQ(decode(byte),
                  QString(QChar(c != 0 ? c : escapeOf(static_cast<unsigned char>(b)))));
        if (c != 0) {
            EXPECT_EQ(encode(QString(QChar(c))), byte);
            ++valid;
        }
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // Row by row, 191 trails (0x40..0xFE) per lead: lead 0x82 with trail 0x41 sits at 1 *
            // 191 + 1 = 192.
            const char16_t c = learnt.pairs[(lead - 0x81) * 191 + (trail - 0x40)];
            // ASSERT rather than EXPECT, so a wrong table stops at its first bad pair instead of
            // reporting thousands.
            ASSERT_EQ(pairChar(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
                      c)
                << std::hex << lead << ' ' << trail;
            if (c != 0) {
                // Each character must encode to exactly the pair it came from, so a character
                // reachable from two pairs fails for one of them.
                ASSERT_EQ(encode(QString(QChar(c))), pairBytes(lead, trail))
                    << std::hex << lead << ' ' << trail;
                ++valid;
            }
        }
    }
    // GBK's 21886 characters less the few the converter cannot take back exactly.
    EXPECT_GT(valid, 21000);
    // Outside the table's rows nothing is a pair.
    for (int trail = 0; trail <= 0xFF; ++trail) {
        // 0x80 and 0xFF lie just outside the 0x81..0xFE rows, so every trail, including those
        // below 0x40 that the loop above never tries, must give 0.
        EXPECT_EQ(pairChar(0x80, static_cast<unsigned char>(trail)), 0);
        EXPECT_EQ(pairChar(0xFF, static_cast<unsigned char>(trail)), 0);
    }
}

TEST(Cp936, NastyInputsRoundTripInBothModes) {
    for (const auto& [name, bytes] : nastyInputs()) {
        SCOPED_TRACE(name);
        // Both modes are tried, since line mode treats CR and LF differently from plain decode.
        EXPECT_EQ(encode(decode(bytes)), bytes);
        EXPECT_EQ(encodeLines(decodeLines(bytes)), bytes);
    }
}

// The count is of non-overlapping CR LF in the raw bytes: "\r\r\n\n" holds one, at offset 1, so
// its line text must hold exactly one LF.
TEST(Cp936, OnlyCrLfBecomesALineBreak) {
    for (const auto& [name, bytes] : nastyInputs()) {
        SCOPED_TRACE(name);
        const QString lines = decodeLines(bytes);
        qsizetype crlf = 0;
        for (size_t at = bytes.find("\r\n"); at != std::string::npos;
             at = bytes.find("\r\n", at + 2))
            ++crlf;
        EXPECT_EQ(lines.count(u'\n'), crlf);
        // Any lone CR must have come out as its escape, never as U+000D.
        for (QChar c : lines)
            EXPECT_FALSE(widgetAlters(c.unicode())) << std::hex << int(c.unicode());
    }
}

TEST(Cp936, DecodesToRealCharactersOrByteEscapes) {
    struct Case {
        std::string bytes;
        std::u16string text;
        std::u16string lines;
    };
    // Each case gives the bytes, what decode yields and what decodeLines yields. A byte that
    // starts no character becomes U+DC00 plus the byte: 0xB0 alone gives U+DCB0. 0x81 before '0'
    // (0x30, below the 0x40 trail range) gives U+DC81 and then '0'. Only line mode rewrites
    // breaks: CR LF becomes one LF, and a lone CR or LF becomes U+DC0D or U+DC0A. So "\r\r\n\n"
    // gives escape, LF, escape.
    const Case cases[] = {
        {"\xd6\xd0\xce\xc4", u"\u4e2d\u6587", u"\u4e2d\u6587"},
        {"\x81\x40", u"\u4e02", u"\u4e02"},
        {"\xa1\xa1", u"\u3000", u"\u3000"},
        {"\x80", u"\u20ac", u"\u20ac"},
        {"\xb0", u"\xdcb0", u"\xdcb0"},
        {"\x81\x30",
         u"\xdc81"
         u"0",
         u"\xdc81"
         u"0"},
        {"\xb0\r\n", u"\xdcb0\r\n", u"\xdcb0\n"},
        {"a\rb\nc", u"a\rb\nc",
         u"a\xdc0d"
         u"b\xdc0a"
         u"c"},
        {"\r\r\n\n", u"\r\r\n\n", u"\xdc0d\n\xdc0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decode(c.bytes), QString::fromStdU16String(c.text));
        EXPECT_EQ(decodeLines(c.bytes), QString::fromStdU16String(c.lines));
    }
}

// Trails run 0x01..0xFF, wider than the table's 0x40..0xFE, so pairs that cannot form a character
// must still round trip through escapes.
TEST(Cp936, EveryPairRoundTripsAndValidPairsAreRealCharacters) {
    QString allValid;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x01; trail <= 0xFF; ++trail) {
            const std::string bytes = pairBytes(lead, trail);
            ASSERT_EQ(encode(decode(bytes)), bytes) << std::hex << lead << ' ' << trail;
            ASSERT_EQ(encodeLines(decodeLines(bytes)), bytes) << std::hex << lead << ' ' << trail;
            const char16_t c =
                pairChar(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (c == 0)
                continue;
            const QString text = decode(bytes);
            // A valid pair must give a single UTF-16 unit that is neither a surrogate nor a
            // character a widget would alter.
            ASSERT_EQ(text.size(), 1);
            EXPECT_EQ(text.at(0).unicode(), c);
            EXPECT_FALSE(QChar::isSurrogate(c)) << std::hex << lead << ' ' << trail;
            EXPECT_FALSE(widgetAlters(c)) << std::hex << lead << ' ' << trail;
            // The same answer as the converter the table was learnt from.
            QStringDecoder icu("GBK");
            EXPECT_EQ(icu.decode(QByteArrayView(bytes.data(), 2)), text);
            allValid += text;
        }
    }
    // All valid characters in one text: no escapes, and back to the same bytes.
    const std::string bytes = encode(allValid);
    EXPECT_EQ(bytes.size(), size_t(allValid.size()) * 2);
    EXPECT_EQ(decode(bytes), allValid);
    EXPECT_EQ(decodeLines(bytes), allValid);
}

TEST(Cp936, EveryHanziOfTheCommonRegionsIsValid) {
    // The GB2312 hanzi rows and the first GBK extension hold nothing but ideographs.
    auto isHanzi = [](char16_t c) { return c >= 0x4E00 && c <= 0x9FA5; };
    // Rows 0xB0..0xF7 with trails 0xA1..0xFE, leaving out trails 0xFA..0xFE of row 0xD7.
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (!(lead == 0xD7 && trail >= 0xFA)) {
                EXPECT_TRUE(isHanzi(pairChar(lead, trail))) << std::hex << lead << ' ' << trail;
            }
        }
    }
    // Rows 0x81..0xA0 with trails 0x40..0xFE; 0x7F is no GBK trail byte, so it is skipped.
    for (int lead = 0x81; lead <= 0xA0; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F) {
                EXPECT_TRUE(isHanzi(pairChar(lead, trail))) << std::hex << lead << ' ' << trail;
            }
        }
    }
}

// Random byte strings weighted towards the troublesome bytes.
std::vector<std::string> randomTexts() {
    // A fixed seed gives the same 3000 texts on every run, so a failure can be replayed.
    std::mt19937 rng(936);
    // CR, LF, the lowest and highest lead bytes 0x81 and 0xFE, 0x80 and 0xFF outside the lead
    // range, the lowest trail 0x40, the excluded trail 0x7F, and two common leads.
    const std::string special = "\r\n\x80\x81\xa1\xb0\xfe\xff\x40\x7f";
    std::vector<std::string> texts;
    for (int n = 0; n < 3000; ++n) {
        // Lengths run from 0 to 23 bytes.
        std::string s(rng() % 24, '\0');
        for (char& b : s) {
            // A quarter of the bytes come from the special set, a quarter are leads 0x81..0xFE,
            // and half are any byte 1..255, so a zero byte never occurs.
            const unsigned r = rng() % 4;
            b = r == 0 ? special[rng() % special.size()]
                       : char(r == 1 ? 0x81 + rng() % 0x7E : 1 + rng() % 255);
        }
        texts.push_back(s);
    }
    return texts;
}

TEST(Cp936, RandomBytesRoundTrip) {
    for (const std::string& s : randomTexts()) {
        ASSERT_EQ(encode(decode(s)), s);
        ASSERT_EQ(encodeLines(decodeLines(s)), s);
    }
}

// Every cut from 0 to the full length is tried. The continuation may revise the head's last unit.
// For "a\r\n" cut after the CR, the head decodes to "a" and U+DC0D, and the tail's LF must turn
// that escape into one LF. So replaceLast drops the escape before the two parts are joined.
TEST(Cp936, ContinuingATextDecodesLikeTheWholeText) {
    for (const std::string& s : randomTexts()) {
        const QString whole = decodeLines(s);
        for (size_t cut = 0; cut <= s.size(); ++cut) {
            QString head = decodeLines(s.substr(0, cut));
            // 0 stands for "no previous unit" when the head is empty; random texts never hold a
            // zero byte.
            const char16_t last = head.isEmpty() ? 0 : head.back().unicode();
            const LinesContinuation more = decodeLinesAfter(last, s.substr(cut));
            if (more.replaceLast)
                head.chop(1);
            ASSERT_EQ(head + more.text, whole) << "cut " << cut << " of " << s;
        }
    }
}

TEST(Cp936, CharactersWithoutAFormBecomeQuestionMarks) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    // Escapes of other bytes encode back to those raw bytes, so U+DC0D, U+DC0A and U+DCFF give CR,
    // LF and 0xFF.
    const Case cases[] = {
        {u"a\U0001F600b", "a?b"},  // one character, two code units
        {u"\xd800z", "?z"},        // lone high surrogate
        {u"\xdc00", "?"},          // would be a zero byte
        {u"\u0e01", "?"},          // no Thai in the code page
        {u"x\u00a0y", "x y"},      // pasted no-break space
        {u"\u2028", "?"},          // a break only in multi-line boxes
        {u"\xdc0d\xdc0a\xdcff", "\r\n\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(encode(QString::fromStdU16String(c.text)), c.bytes);
    }
}

// Every break form a widget may hold becomes one CR LF, and CR LF itself counts as one break, not
// two.
TEST(Cp936, EveryBreakAWidgetHoldsIsCrLf) {
    const std::u16string breaks[] = {u"\n", u"\r\n", u"\r", u"\u2028", u"\u2029"};
    for (const std::u16string& b : breaks)
        EXPECT_EQ(encodeLines(QString::fromStdU16String(u"a" + b + u"b")), "a\r\nb");
    EXPECT_EQ(encodeLines(u"\n\n"), "\r\n\r\n");
}

TEST(Bytes, TextEndsAtFirstZero) {
    using namespace std::string_literals;
    EXPECT_EQ(untilZero(""s), "");
    EXPECT_EQ(untilZero("abc"s), "abc");
    EXPECT_EQ(untilZero("ab\0cd\0"s), "ab");
    EXPECT_EQ(untilZero("\0x"s), "");
    // The explicit length 4 keeps the zero and the 'z' in the view, so the cut is made by
    // untilZero and not by the literal.
    EXPECT_EQ(untilZero(std::string_view("\xd6\xd0\0z", 4)), "\xd6\xd0");
}

}  // namespace
}  // namespace tq::text
