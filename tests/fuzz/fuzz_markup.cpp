// The tokenizer and the placement on any bytes: the first two bytes place the match (offset as
// a share of the page, length up to 255), the rest is the page.
//  - the tokens follow each other without gap or overlap and cover the page to its end, each
//    one of at least a byte, whatever text state the start tags switch to; read with the text
//    joined to the tag after it, and with the last start tag's end expected, they are the same,
//    and an end tag taken as expected has the expected name;
//  - every attribute of a tag lies inside the tag's bytes, and decoding its value ends;
//  - the placement gives the same answer in both charsets for a page of ASCII, a link only where
//    the page holds "<a" before the match's end, and page flags that do not depend on the match.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "page/htmltokens.h"
#include "page/markup.h"

namespace html = tq::check::html;

namespace {

bool sameToken(const html::Token& a, const html::Token& b) {
    return a.kind == b.kind && a.begin == b.begin && a.end == b.end && a.name == b.name &&
           a.name.data() == b.name.data() && a.attributes.data() == b.attributes.data() &&
           a.attributes.size() == b.attributes.size() && a.selfClosing == b.selfClosing &&
           a.unfinished == b.unfinished;
}

// A name's bytes with 0x20 set in each, the first in the lowest byte.
std::uint64_t packedOf(std::string_view name) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        packed |= std::uint64_t(static_cast<unsigned char>(name[i]) | 0x20) << (8 * i);
    return packed;
}

// The end tag of a start tag, as a reader expects it: names of up to 7 letters and digits.
html::ExpectedEnd expectedEndOf(std::string_view name) {
    html::ExpectedEnd e;
    if (name.empty() || name.size() > 7)
        return e;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            return {};
    }
    e.packed = packedOf(name);
    e.length = std::uint32_t(name.size());
    return e;
}

void checkTokens(std::string_view page) {
    html::Tokenizer tokens(page);
    // Read beside it with the text before each tag joined to the tag: the same tokens.
    html::Tokenizer joined(page);
    std::size_t textBegin = 0;
    html::Token ahead;
    bool haveAhead = false;
    html::ExpectedEnd expected;
    std::size_t at = 0;
    for (;;) {
        const html::Token t = tokens.next();
        if (!haveAhead) {
            ahead = joined.next(textBegin, [&] { return expected; });
            haveAhead = true;
            FUZZ_REQUIRE(textBegin <= ahead.begin);
            FUZZ_REQUIRE(!ahead.expectedEnd || (ahead.kind == html::TokenKind::EndTag &&
                                                packedOf(ahead.name) == expected.packed &&
                                                ahead.name.size() == expected.length));
            if (ahead.kind == html::TokenKind::StartTag)
                expected = expectedEndOf(ahead.name);
        }
        if (textBegin < ahead.begin) {
            FUZZ_REQUIRE(t.kind == html::TokenKind::Text && t.begin == textBegin &&
                         t.end == ahead.begin);
            textBegin = ahead.begin;
        } else {
            FUZZ_REQUIRE(sameToken(t, ahead));
            haveAhead = false;
        }
        FUZZ_REQUIRE(t.begin == at);
        if (t.kind == html::TokenKind::End) {
            FUZZ_REQUIRE(t.begin == page.size());
            break;
        }
        FUZZ_REQUIRE(t.end > t.begin && t.end <= page.size());
        at = t.end;
        if (t.kind != html::TokenKind::StartTag && t.kind != html::TokenKind::EndTag)
            continue;
        const char* low = page.data() + t.begin;
        const char* high = page.data() + t.end;
        FUZZ_REQUIRE(t.name.data() > low && t.name.data() + t.name.size() <= high);
        html::forEachAttribute(t.attributes, [&](const html::Attribute& a) {
            FUZZ_REQUIRE(a.name.data() >= low && a.name.data() + a.name.size() <= high);
            FUZZ_REQUIRE(a.value.empty() ||
                         (a.value.data() >= low && a.value.data() + a.value.size() <= high));
            FUZZ_REQUIRE(html::decodeAttributeValue(a.value).size() <= 4 * a.value.size());
            return true;
        });
        if (t.kind == html::TokenKind::StartTag && !t.unfinished) {
            // The states the placement switches to, chosen by the name's first letter.
            switch (t.name[0] | 0x20) {
                case 's':
                    tokens.switchTo(html::TextState::ScriptData, t.name);
                    joined.switchTo(html::TextState::ScriptData, t.name);
                    break;
                case 't':
                    tokens.switchTo(html::TextState::RcData, t.name);
                    joined.switchTo(html::TextState::RcData, t.name);
                    break;
                case 'x':
                    tokens.switchTo(html::TextState::RawText, t.name);
                    joined.switchTo(html::TextState::RawText, t.name);
                    break;
                case 'p':
                    if (t.name.size() > 5) {
                        tokens.switchTo(html::TextState::PlainText, t.name);
                        joined.switchTo(html::TextState::PlainText, t.name);
                    }
                    break;
                default:
                    break;
            }
        }
    }
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::string_view page(reinterpret_cast<const char*>(data) + 2, size - 2);
    checkTokens(page);

    const std::size_t offset = page.size() * data[0] / 256;
    const std::size_t length = data[1];
    using tq::check::PageEncoding;
    const tq::check::MatchPlace utf8 =
        tq::check::placeOfMatch(page, offset, length, PageEncoding::Utf8, {});
    const tq::check::MatchPlace gbk =
        tq::check::placeOfMatch(page, offset, length, PageEncoding::Gbk, {});
    if (isAscii(page))
        FUZZ_REQUIRE(utf8 == gbk);
    FUZZ_REQUIRE(utf8.context == gbk.context && utf8.link.has_value() == gbk.link.has_value());
    if (utf8.link) {
        const std::size_t end = std::min(page.size(), offset + length + 2);
        const std::string_view upTo = page.substr(0, end);
        FUZZ_REQUIRE(upTo.find("<a") != std::string_view::npos ||
                     upTo.find("<A") != std::string_view::npos);
    }
    const tq::check::MatchPlace beyond =
        tq::check::placeOfMatch(page, page.size(), 0, PageEncoding::Utf8, {});
    FUZZ_REQUIRE(beyond.noindex == utf8.noindex && beyond.nofollow == utf8.nofollow);
    FUZZ_REQUIRE(!beyond.link && beyond.context == tq::check::MatchContext::Text);
    return 0;
}
