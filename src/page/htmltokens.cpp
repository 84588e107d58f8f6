/*
 * Carries the tokenizer's full path: nextSlow takes every token the inline fast path in the header
 * passes on, which covers the text states, a "<" that opens nothing, "</" forms, comments, bogus
 * comments, doctypes and "</>". Text in a raw, RC, script or plain state ends at the element's own
 * end tag, which endTagNamedHere recognises for rawTextEnd and scriptDataEnd, and "<!--" comments
 * end where commentEnd's state machine says. These helpers only return positions. nextSlow alone
 * moves at_ and state_, partly through tag. decodeAttributeValue is separate: it resolves
 * character references in a value that forEachAttribute handed out.
 */
#include "page/htmltokens.h"

#include <algorithm>
#include <cstring>

#include "text/bytes.h"

namespace tq::check::html {
namespace {

using text::appendUtf8;

using text::asciiLower;
using text::isAsciiAlpha;
using text::isAsciiDigit;
using text::isAsciiHexDigit;
using text::startsWithNoCase;

// Returns the first index from i on that holds no ASCII letter: i itself when s[i] is not one,
// s.size() when the letters run to the end.
std::size_t lettersEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && isAsciiAlpha(s[i]))
        ++i;
    return i;
}

// Whether the letters [begin, end) spell "script" in any case.
bool spellsScript(std::string_view s, std::size_t begin, std::size_t end) {
    // The length test makes "scripts" and "scrip" fail; only the exact word counts.
    return end - begin == 6 && startsWithNoCase(s, begin, "script");
}

}  // namespace

// Comparing sizes first keeps a longer name that starts with lowerCase, such as "scripts" against
// "script", from matching.
bool nameIs(std::string_view name, std::string_view lowerCase) {
    return name.size() == lowerCase.size() && startsWithNoCase(name, 0, lowerCase);
}

Token Tokenizer::nextSlow() {
    const std::size_t n = page_.size();
    const std::size_t begin = at_;
    if (begin >= n)
        return spanning(TokenKind::End, n, n);

    // In a text state the whole content up to the element's end tag comes out as one Text token;
    // plain text runs to the end of the page. An empty content (the end tag right at begin) falls
    // through, so the end tag is read at once by the data-state code below.
    if (state_ != TextState::Data) {
        const std::size_t end = state_ == TextState::PlainText    ? n
                                : state_ == TextState::ScriptData ? scriptDataEnd(begin)
                                                                  : rawTextEnd(begin);
        // Data returns only when an end tag was found before the page's end; otherwise the state
        // stays and the next call yields End because at_ is n.
        state_ = end < n ? TextState::Data : state_;
        if (end > begin) {
            at_ = end;
            return spanning(TokenKind::Text, begin, end);
        }
    }

    auto comment = [&](std::size_t end) {
        at_ = end;
        return spanning(TokenKind::Comment, begin, end);
    };
    auto untilGreaterThan = [&](std::size_t from) {
        const std::size_t gt = findByte(page_, '>', from);
        return gt < n ? gt + 1 : n;
    };

    std::size_t i = begin;
    for (;;) {
        // findByte gives n when there is no "<", so this test covers both no "<" and a "<" as the
        // last byte. Example: "ab<" from 0 has lt 2, n 3, so all of [0, 3) is text.
        const std::size_t lt = findByte(page_, '<', i);
        if (lt + 1 >= n) {
            at_ = n;
            return spanning(TokenKind::Text, begin, n);
        }
        const char c = page_[lt + 1];
        const bool markup = isAsciiAlpha(c) || c == '/' || c == '!' || c == '?';
        // A "<" before a space or digit, and "</" as the page's last two bytes, are skipped over
        // and stay part of the text run.
        if (!markup || (c == '/' && lt + 2 >= n)) {
            i = lt + 1;  // a "<" that starts nothing is text
            continue;
        }
        // Text before the markup goes out first; the next call finds this same "<" at its begin
        // and reads the markup then.
        if (lt > begin) {
            at_ = lt;
            return spanning(TokenKind::Text, begin, lt);
        }
        if (isAsciiAlpha(c))
            return tag(lt, lt + 1, TokenKind::StartTag);
        if (c == '/') {
            const char d = page_[lt + 2];
            if (isAsciiAlpha(d))
                return tag(lt, lt + 2, TokenKind::EndTag);
            if (d == '>') {
                at_ = lt + 3;
                return spanning(TokenKind::Ignored, lt, lt + 3);
            }
            // "</" before anything but a letter or ">", e.g. "</1>", is a bogus comment up to the
            // next ">", or to the page's end.
            return comment(untilGreaterThan(lt + 2));
        }
        if (c == '?')
            return comment(untilGreaterThan(lt + 1));
        // markup declaration open
        if (page_.substr(lt + 2, 2) == "--")
            return comment(commentEnd(lt + 4));
        if (startsWithNoCase(page_, lt + 2, "doctype")) {
            // lt + 9 is just past "<!doctype"; the doctype runs to the first ">" after it.
            at_ = untilGreaterThan(lt + 9);
            return spanning(TokenKind::Doctype, lt, at_);
        }
        // "<![CDATA[" is a bogus comment too outside svg and math
        return comment(untilGreaterThan(lt + 2));
    }
}

// "</name" followed by white space, "/" or ">": the end tag that ends raw text. One cut off by
// the end of the page is text.
bool Tokenizer::endTagNamedHere(std::size_t lessThan) const {
    const std::size_t n = page_.size();
    // `after` is the byte right after the name; it must exist, else the tag is cut off and stays
    // text. Both sides are lowered, so "</SCRIPT>" ends "script".
    const std::size_t after = lessThan + 2 + endName_.size();
    if (after >= n || page_[lessThan + 1] != '/')
        return false;
    for (std::size_t k = 0; k < endName_.size(); ++k)
        if (asciiLower(page_[lessThan + 2 + k]) != asciiLower(endName_[k]))
            return false;
    const char c = page_[after];
    return isHtmlSpace(c) || c == '/' || c == '>';
}

// Returns the index of the end tag's "<", or the page's size; the tag itself is left for the data
// state.
std::size_t Tokenizer::rawTextEnd(std::size_t from) const {
    for (std::size_t i = from;;) {
        const std::size_t lt = findByte(page_, '<', i);
        if (lt >= page_.size() || endTagNamedHere(lt))
            return lt;
        i = lt + 1;
    }
}

// Script data with its escaped and double-escaped states: "<!--" inside a script starts an
// escaped run in which "<script>" starts a double-escaped one, where "</script>" is text.
std::size_t Tokenizer::scriptDataEnd(std::size_t from) const {
    // Data scans only for "<"; the Dash and DashDash states count the dashes of "-->", which in
    // both escaped levels returns to Data.
    enum class S {
        Data,
        Escaped,
        EscapedDash,
        EscapedDashDash,
        Double,
        DoubleDash,
        DoubleDashDash
    };
    const std::size_t n = page_.size();
    S s = S::Data;
    std::size_t i = from;
    while (i < n) {
        if (s == S::Data) {
            const std::size_t lt = findByte(page_, '<', i);
            if (lt >= n || endTagNamedHere(lt))
                return lt;
            // Entering at DashDash makes "<!-->" return to Data at once, since ">" there ends the
            // escaped run.
            if (page_.substr(lt + 1, 3) == "!--") {
                s = S::EscapedDashDash;
                i = lt + 4;
            } else {
                i = lt + 1;
            }
            continue;
        }
        const char c = page_[i];
        const bool doubled = s == S::Double || s == S::DoubleDash || s == S::DoubleDashDash;
        if (c == '<') {
            const std::size_t lt = i;
            if (!doubled) {
                // script data escaped less-than sign
                if (endTagNamedHere(lt))
                    return lt;
                // In the escaped state a "<" that is not the end tag may start "<script" followed
                // by white space, "/" or ">", which opens the double-escaped run; other letters
                // are skipped as text.
                const std::size_t letters = lettersEnd(page_, lt + 1);
                s = S::Escaped;
                if (letters > lt + 1 && letters < n && spellsScript(page_, lt + 1, letters) &&
                    (isHtmlSpace(page_[letters]) || page_[letters] == '/' ||
                     page_[letters] == '>')) {
                    s = S::Double;
                    i = letters + 1;
                } else {
                    i = letters > lt + 1 ? letters : lt + 1;
                }
            } else {
                // script data double escaped less-than sign
                s = S::Double;
                i = lt + 1;
                // Here only "</script" with its delimiter steps back to escaped; endTagNamedHere
                // is not asked, so "</script>" stays text.
                if (i < n && page_[i] == '/') {
                    const std::size_t letters = lettersEnd(page_, i + 1);
                    if (letters < n && spellsScript(page_, i + 1, letters) &&
                        (isHtmlSpace(page_[letters]) || page_[letters] == '/' ||
                         page_[letters] == '>')) {
                        s = S::Escaped;
                        i = letters + 1;
                    } else {
                        i = letters;
                    }
                }
            }
            continue;
        }
        switch (s) {
            case S::Escaped:
            case S::Double: {
                // jump to the next "-" or "<"
                std::size_t k = i;
                // The "<" this stops at is handled at the top of the next pass, in the state just
                // set.
                while (k < n && page_[k] != '-' && page_[k] != '<')
                    ++k;
                if (k < n && page_[k] == '-') {
                    s = s == S::Escaped ? S::EscapedDash : S::DoubleDash;
                    ++k;
                }
                i = k;
                break;
            }
            case S::EscapedDash:
            case S::DoubleDash:
                if (c == '-')
                    s = s == S::EscapedDash ? S::EscapedDashDash : S::DoubleDashDash;
                else
                    s = s == S::EscapedDash ? S::Escaped : S::Double;
                ++i;
                break;
            case S::EscapedDashDash:
            case S::DoubleDashDash:
                // Further dashes keep the DashDash state, so "--->" also ends the run.
                if (c == '>')
                    s = S::Data;
                else if (c != '-')
                    s = s == S::EscapedDashDash ? S::Escaped : S::Double;
                ++i;
                break;
            case S::Data:
                break;
        }
    }
    // A script never closed is text to the end of the page.
    return n;
}

// The comment states from "comment start" on; returns where the comment ends (after its ">"),
// or the end of the page.
std::size_t Tokenizer::commentEnd(std::size_t from) const {
    // Start and StartDash end "<!-->" and "<!--->" at once. In End, "!" leads to EndBang so "--!>"
    // ends too, extra dashes stay in End, and any other byte goes back to Body without being
    // consumed.
    enum class S { Start, StartDash, Body, EndDash, End, EndBang };
    const std::size_t n = page_.size();
    S s = S::Start;
    for (std::size_t i = from; i < n;) {
        const char c = page_[i];
        switch (s) {
            case S::Start:
                if (c == '>')
                    return i + 1;
                s = c == '-' ? S::StartDash : S::Body;
                i += c == '-';
                break;
            case S::StartDash:
                if (c == '>')
                    return i + 1;
                s = c == '-' ? S::End : S::Body;
                i += c == '-';
                break;
            case S::Body: {
                // Body jumps straight to the next "-"; with none the comment runs to the page's
                // end.
                const std::size_t dash = findByte(page_, '-', i);
                if (dash >= n)
                    return n;
                s = S::EndDash;
                i = dash + 1;
                break;
            }
            case S::EndDash:
                s = c == '-' ? S::End : S::Body;
                i += c == '-';
                break;
            case S::End:
                if (c == '>')
                    return i + 1;
                if (c == '!') {
                    s = S::EndBang;
                    ++i;
                } else if (c == '-') {
                    ++i;
                } else {
                    s = S::Body;
                }
                break;
            case S::EndBang:
                if (c == '>')
                    return i + 1;
                s = c == '-' ? S::EndDash : S::Body;
                i += c == '-';
                break;
        }
    }
    // An unclosed comment takes the rest of the page.
    return n;
}

namespace {

// What a numeric reference to 0x80..0x9F stands for: the windows-1252 character of that byte.
constexpr char32_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                              0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

struct Named {
    std::string_view name;  // without "&", with ";" where it is required
    char32_t character;
};

// The named references seen in addresses. Those without ";" are the legacy forms a browser
// also takes without one.
constexpr Named kNamed[] = {
    {"amp;", '&'},   {"amp", '&'},     {"lt;", '<'},     {"lt", '<'},      {"gt;", '>'},
    {"gt", '>'},     {"quot;", '"'},   {"quot", '"'},    {"apos;", '\''},  {"nbsp;", 0xA0},
    {"nbsp", 0xA0},  {"sol;", '/'},    {"num;", '#'},    {"quest;", '?'},  {"equals;", '='},
    {"colon;", ':'}, {"period;", '.'}, {"percnt;", '%'}, {"lowbar;", '_'}, {"hyphen;", 0x2010},
    {"copy;", 0xA9}, {"copy", 0xA9},   {"reg;", 0xAE},   {"reg", 0xAE},    {"not;", 0xAC},
    {"not", 0xAC}};

bool isAlnum(char c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}

}  // namespace

// Copies each run between "&"s as it is; a resolved ASCII character goes in as its byte, any other
// through `encode` or as UTF-8.
std::string decodeAttributeValue(std::string_view raw, std::string (*encode)(char32_t)) {
    std::string out;
    out.reserve(raw.size());
    auto put = [&](char32_t c) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (encode)
            out += encode(c);
        else
            appendUtf8(out, c);
    };
    const std::size_t n = raw.size();
    std::size_t i = 0;
    while (i < n) {
        // With no "&" left findByte gives n, so the rest is copied and the loop ends.
        const std::size_t amp = findByte(raw, '&', i);
        out.append(raw.substr(i, amp - i));
        if (amp >= n)
            break;
        i = amp + 1;
        if (i < n && raw[i] == '#') {
            std::size_t k = i + 1;
            const bool hex = k < n && (raw[k] == 'x' || raw[k] == 'X');
            k += hex;
            const std::size_t digits = k;
            char32_t value = 0;
            while (k < n && (hex ? isAsciiHexDigit(raw[k]) : isAsciiDigit(raw[k]))) {
                const char d = raw[k];
                const char32_t v =
                    isAsciiDigit(d) ? char32_t(d - '0') : char32_t(asciiLower(d) - 'a' + 10);
                // Once the value passes 0x10FFFF it stops growing, so a long run of digits cannot
                // wrap char32_t; the digits are still consumed.
                value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + v;
                ++k;
            }
            // Only the "&" goes out and i stays after it, so "#" and any "x" are copied as plain
            // text next round.
            if (k == digits) {
                out += '&';  // "&#" without digits stays as it is
                continue;
            }
            if (k < n && raw[k] == ';')
                ++k;
            // Zero, values past Unicode and surrogates become U+FFFD; 0x80..0x9F map through kC1,
            // e.g. "&#150;" is 0x96, giving kC1[0x16], 0x2013.
            if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                value = 0xFFFD;
            else if (value >= 0x80 && value <= 0x9F)
                value = kC1[value - 0x80];
            put(value);
            i = k;
            continue;
        }
        // The longest name that matches wins, so "&amp;" takes "amp;" and not "amp".
        const Named* match = nullptr;
        for (const Named& named : kNamed) {
            if (raw.substr(i, named.name.size()) == named.name &&
                (!match || named.name.size() > match->name.size()))
                match = &named;
        }
        const std::size_t after = match ? i + match->name.size() : i;
        // A form without ";" followed by "=" or a letter or digit is left as written, e.g.
        // "?a=1&copy=2" keeps "&copy=2". A name with ";", or none at all, is never left this way
        // by that rule; with no match only "&" is written and the rest follows as text.
        if (!match || (match->name.back() != ';' && after < n &&
                       (raw[after] == '=' || isAlnum(raw[after])))) {
            out += '&';  // in an attribute a legacy name followed by "=" or a letter stays
            continue;
        }
        put(match->character);
        i = after;
    }
    return out;
}

}  // namespace tq::check::html
