#pragma once
// An HTML tokenizer that follows the states of the WHATWG tokenization algorithm closely enough
// to find where every tag, comment and piece of text begins and ends, as a browser finds them:
// comments end where a browser ends them ("<!-->", "--!>", unclosed ones at the end of the
// page), "<!x>", "<?x>" and "<![CDATA[" are bogus comments, and the content of script, style,
// title, textarea and their kind is text up to the element's own end tag (script with its
// escaped states).
//
// It reads bytes: the bytes that start and end markup ("<", ">", "/", "!", "?", "-", "=",
// quotes, "&", white space) are all below 0x40, where no trail byte of a code page 936 or UTF-8
// character lies, and a name's letters count only right after them; so positions are byte
// positions of the page and the tokens the same whatever its charset. Nothing is copied or
// allocated per token; a token is a view into the page, and attribute values are decoded only when
// asked for.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/bytes.h"

namespace tq::check::html {

enum class TokenKind : std::uint8_t {
    Text,  // character data (in whichever text state the tokenizer was put)
    StartTag,
    EndTag,
    Comment,  // also the bogus comments
    Doctype,
    Ignored,  // "</>": read and dropped
    End,      // the end of the page; the token is empty
};

// How the content after a start tag is read, chosen by the tree (the element's name).
enum class TextState : std::uint8_t { Data, RcData, RawText, ScriptData, PlainText };

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t begin = 0;  // the page's bytes [begin, end) hold the token
    std::size_t end = 0;
    std::string_view name;  // tags: the name as written
    // Tags: the part after the name, up to (not including) the closing ">"; hand it to
    // forEachAttribute.
    std::string_view attributes;
    bool selfClosing = false;
    // A tag the end of the page cut off: a browser drops it.
    bool unfinished = false;
    // An end tag of the name the reader said it expected (see Tokenizer::next), read at once.
    bool expectedEnd = false;
};

// The end tag a reader expects next: a name of 1 to 7 ASCII letters and digits, its bytes with
// 0x20 set in each (as letters in lower case), the first in the lowest byte; length 0 for none.
struct ExpectedEnd {
    std::uint64_t packed = 0;
    std::uint32_t length = 0;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view page, std::size_t from = 0);

    Token next();  // defined below: the hot path inlines where tokens are read
    // The same, but text in the data state that a tag ends comes with that tag, read at once:
    // `textBegin` is where the text begins (the token's own begin where none precedes it).
    Token next(std::size_t& textBegin) {
        return next(textBegin, [] { return ExpectedEnd{}; });
    }
    // The same, and an end tag "</name>" of the name `expected()` returns (asked only when an
    // end tag comes) is taken without its name being read byte by byte: a well-nested page
    // closes what it opened last.
    template <class Expected>
    Token next(std::size_t& textBegin, Expected expected);

    // After a start tag: its content is read in `state` up to the end tag named `name` (which
    // must stay valid; the start tag's own name does).
    void switchTo(TextState state, std::string_view name) {
        state_ = state;
        endName_ = name;
    }

    std::size_t position() const { return at_; }

private:
    static Token spanning(TokenKind kind, std::size_t begin, std::size_t end) {
        Token token;
        token.kind = kind;
        token.begin = begin;
        token.end = end;
        return token;
    }
    Token nextSlow();
    std::size_t rawTextEnd(std::size_t from) const;
    std::size_t scriptDataEnd(std::size_t from) const;
    bool endTagNamedHere(std::size_t lessThan) const;
    inline Token tag(std::size_t begin, std::size_t nameBegin, TokenKind kind);
    std::size_t commentEnd(std::size_t from) const;

    std::string_view page_;
    std::size_t at_;
    TextState state_ = TextState::Data;
    std::string_view endName_;
    // The first "<" after some place before at_ (none lies between): where it is not before
    // at_, it is the first from at_ on.
    std::size_t nextLessThan_;
};

// ASCII case-insensitive comparison of a tag or attribute name with a lower-case one.
bool nameIs(std::string_view name, std::string_view lowerCase);

struct Attribute {
    std::string_view name;   // as written
    std::string_view value;  // raw: quotes removed, character references not yet decoded
};

// Calls `each(const Attribute&)` with every attribute of a tag's attribute part, in order,
// duplicates included (a browser keeps the first); `each` returns false to stop.
template <class Each>
void forEachAttribute(std::string_view part, Each each);

// Resolves the character references of an attribute value as a browser does (numeric ones,
// and the named ones pages use in addresses); a reference to a character that is not ASCII
// comes out in UTF-8, or through `encode` (code point to the page's bytes) when one is given.
std::string decodeAttributeValue(std::string_view raw, std::string (*encode)(char32_t) = nullptr);

// ---- implementation of the attribute walk ------------------------------------------------

// The index of the first `c` in `s` from `from` on, or s.size().
inline std::size_t findByte(std::string_view s, char c, std::size_t from) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    // Markup is dense: the byte is usually within a few dozen, where sixteen at a time without a
    // call beats memchr; a long run of text goes to memchr.
    const __m128i wanted = _mm_set1_epi8(c);
    for (int chunk = 0; chunk < 4 && from + 16 <= n; ++chunk, from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        if (hits != 0)
            return from + unsigned(__builtin_ctz(hits));
    }
#else
    const std::size_t near = from + 16 < n ? from + 16 : n;
    for (; from < near; ++from)
        if (s[from] == c)
            return from;
#endif
    if (from >= n)
        return n;
    const void* hit = std::memchr(s.data() + from, c, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : n;
}

// What ends each run of bytes the tag states read, by byte: one load per byte instead of a
// chain of comparisons on the hottest loops.
enum CharClass : std::uint8_t {
    kSpaceClass = 1,        // HTML's ASCII white space
    kTagNameEndClass = 2,   // ends a tag name: white space, "/", ">"
    kAttrNameEndClass = 4,  // ends an attribute name: those and "="
    kUnquotedEndClass = 8,  // ends an unquoted attribute value: white space, ">"
};

constexpr std::array<std::uint8_t, 256> makeCharClasses() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f'})
        table[c] = kSpaceClass | kTagNameEndClass | kAttrNameEndClass | kUnquotedEndClass;
    table['/'] = kTagNameEndClass | kAttrNameEndClass;
    table['>'] = kTagNameEndClass | kAttrNameEndClass | kUnquotedEndClass;
    table['='] = kAttrNameEndClass;
    return table;
}
inline constexpr std::array<std::uint8_t, 256> kCharClasses = makeCharClasses();

constexpr bool isOfClass(char c, CharClass charClass) {
    return (kCharClasses[static_cast<unsigned char>(c)] & charClass) != 0;
}

constexpr bool isHtmlSpace(char c) {
    return isOfClass(c, kSpaceClass);
}

// The attribute states of the tokenizer, from "before attribute name" on. Returns the index in
// `part` of the ">" that ends the tag, or part.size() when the part ends first; `selfClosing`
// tells whether a "/" came right before it.
template <class Each>
std::size_t walkAttributes(std::string_view part, bool& selfClosing, Each each) {
    const std::size_t n = part.size();
    std::size_t i = 0;
    selfClosing = false;
    for (;;) {
        // before attribute name
        while (i < n && isHtmlSpace(part[i]))
            ++i;
        if (i >= n)
            return n;
        if (part[i] == '>')
            return i;
        if (part[i] == '/') {
            // self-closing start tag: a ">" right after ends the tag, anything else is read
            // as the start of an attribute name
            ++i;
            if (i < n && part[i] == '>') {
                selfClosing = true;
                return i;
            }
            continue;
        }
        // attribute name; a leading "=" belongs to it
        const std::size_t nameBegin = i++;
        while (i < n && !isOfClass(part[i], kAttrNameEndClass))
            ++i;
        const std::string_view name = part.substr(nameBegin, i - nameBegin);
        // after attribute name
        while (i < n && isHtmlSpace(part[i]))
            ++i;
        if (i >= n || part[i] != '=') {
            each(Attribute{name, {}});
            continue;
        }
        ++i;
        // before attribute value
        while (i < n && isHtmlSpace(part[i]))
            ++i;
        std::string_view value;
        if (i < n && (part[i] == '"' || part[i] == '\'')) {
            const char quote = part[i++];
            const std::size_t close = findByte(part, quote, i);
            if (close >= n)
                return n;
            value = part.substr(i, close - i);
            i = close + 1;
            // after attribute value (quoted): anything but white space, "/" or ">" starts the
            // next attribute name at once
        } else {
            const std::size_t valueBegin = i;
            while (i < n && !isOfClass(part[i], kUnquotedEndClass))
                ++i;
            value = part.substr(valueBegin, i - valueBegin);
        }
        each(Attribute{name, value});
    }
}

template <class Each>
void forEachAttribute(std::string_view part, Each each) {
    bool more = true;
    bool selfClosing = false;
    walkAttributes(part, selfClosing, [&](const Attribute& a) {
        if (more)
            more = each(a);
        return true;
    });
}

// ---- implementation of the data state's common tokens ------------------------------------

inline Tokenizer::Tokenizer(std::string_view page, std::size_t from)
    : page_(page), at_(from), nextLessThan_(findByte(page, '<', from)) {}

// The data state on the tokens that make up most of a page: text up to a "<" that opens a tag,
// and the tag. Everything else, and the text states, take the full path.
[[gnu::always_inline]] inline Token Tokenizer::next() {
    const std::size_t n = page_.size();
    const std::size_t begin = at_;
    if (state_ == TextState::Data && begin < n) {
        const std::size_t lt = findByte(page_, '<', begin);
        if (n - lt > 2) {
            // tag open state, and end tag open state after a "/": a letter starts the name.
            // Start and end tags alternate, so this is worked out without a branch on which.
            const bool endTag = page_[lt + 1] == '/';
            const std::size_t nameBegin = lt + 1 + endTag;
            if (text::isAsciiAlpha(page_[nameBegin])) {
                if (lt > begin) {
                    at_ = lt;
                    return spanning(TokenKind::Text, begin, lt);
                }
                return tag(lt, nameBegin, endTag ? TokenKind::EndTag : TokenKind::StartTag);
            }
        }
    }
    return nextSlow();
}

template <class Expected>
[[gnu::always_inline]] inline Token Tokenizer::next(std::size_t& textBegin, Expected expected) {
    const std::size_t n = page_.size();
    const std::size_t begin = at_;
    if (state_ == TextState::Data && begin < n) {
        // The "<" found after the previous tag's own "<" is the next one unless it lies inside that
        // tag: the search for it needs not wait until the tag is read.
        if (__builtin_expect(nextLessThan_ < begin, 0))
            nextLessThan_ = findByte(page_, '<', begin);
        const std::size_t lt = nextLessThan_;
        nextLessThan_ = findByte(page_, '<', lt + 1);
        if (n - lt > 2) {
            const bool endTag = page_[lt + 1] == '/';
            const std::size_t nameBegin = lt + 1 + endTag;
            if (text::isAsciiAlpha(page_[nameBegin])) {
                textBegin = begin;
                if constexpr (std::endian::native == std::endian::little) {
                    if (endTag && n - nameBegin >= 8) {
                        // The name and the ">" after it in one load. Setting 0x20 turns no
                        // byte that ends a name into a letter or digit.
                        const ExpectedEnd e = expected();
                        std::uint64_t bytes;
                        std::memcpy(&bytes, page_.data() + nameBegin, 8);
                        const unsigned shift = 8 * e.length;
                        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
                        if (e.length != 0 && ((bytes | 0x2020202020202020ull) & mask) == e.packed &&
                            ((bytes >> shift) & 0xFF) == '>') {
                            const std::size_t nameEnd = nameBegin + e.length;
                            Token token = spanning(TokenKind::EndTag, lt, nameEnd + 1);
                            token.name = std::string_view(page_.data() + nameBegin, e.length);
                            token.attributes = std::string_view(page_.data() + nameEnd, 0);
                            token.expectedEnd = true;
                            at_ = nameEnd + 1;
                            return token;
                        }
                    }
                }
                return tag(lt, nameBegin, endTag ? TokenKind::EndTag : TokenKind::StartTag);
            }
        }
        nextLessThan_ = lt;
    }
    const Token token = nextSlow();
    textBegin = token.begin;
    return token;
}

// tag name state, then the attribute states up to the ">" that ends the tag
inline Token Tokenizer::tag(std::size_t begin, std::size_t nameBegin, TokenKind kind) {
    const std::size_t n = page_.size();
    std::size_t nameEnd = nameBegin + 1;  // a letter starts the name
    while (nameEnd < n && !isOfClass(page_[nameEnd], kTagNameEndClass))
        ++nameEnd;
    Token token = spanning(kind, begin, n);
    token.name = std::string_view(page_.data() + nameBegin, nameEnd - nameBegin);
    const std::string_view part(page_.data() + nameEnd, n - nameEnd);
    const std::size_t gt = walkAttributes(part, token.selfClosing, [](const Attribute&) {});
    if (gt >= part.size()) {
        token.unfinished = true;
        token.selfClosing = false;
        token.attributes = part;
        at_ = n;
        return token;
    }
    token.attributes = std::string_view(part.data(), gt);
    token.end = nameEnd + gt + 1;
    at_ = token.end;
    return token;
}

}  // namespace tq::check::html
