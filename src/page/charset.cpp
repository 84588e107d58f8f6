/*
 * Decides how a fetched page is encoded and turns code page 936 text into UTF-8. pageEncoding
 * tries four sources in a fixed order: a byte-order mark, the Content-Type header's charset
 * parameter (headerCharset), a browser-style prescan of the first 1,024 bytes (MetaPrescan), and
 * finally a UTF-8 validity test. MetaPrescan's methods share one cursor, pos_: run, meta and
 * attribute each resume where the previous call left it, so attribute must be called only while
 * pos_ sits inside a tag. gbkToUtf8 decodes through text::decode and writes undecodable bytes back
 * out unchanged.
 */
#include "page/charset.h"

#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "page/charsetlabels.h"
#include "text/bytes.h"
#include "text/cp936.h"

namespace tq::check {
namespace {

using text::equalsNoCase;
using text::isAsciiAlpha;
using text::isAsciiSpace;
using text::startsWithNoCase;

// The charset parameter of a Content-Type value ("text/html; charset=gbk"), possibly quoted;
// the first one counts.
std::optional<std::string> headerCharset(std::string_view contentType) {
    // The media type before the first ';' is never read as a parameter. For "text/html;
    // charset=gbk": pos goes 9 → 11, nameEnd is the '=' at 18, 18 - 11 = 7 matches "charset", and
    // the value runs from 19 to the end, giving "gbk".
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        ++pos;
        while (pos < contentType.size() && isAsciiSpace(contentType[pos]))
            ++pos;
        const std::size_t nameEnd = contentType.find_first_of(";=", pos);
        // A last parameter with no '=' ends the search, since nothing after it could be a value.
        if (nameEnd == std::string_view::npos)
            return std::nullopt;
        // A parameter with a name but no '=' is stepped over to the next ';'.
        if (contentType[nameEnd] == ';') {
            pos = nameEnd;
            continue;
        }
        const bool isCharset = nameEnd - pos == 7 && startsWithNoCase(contentType, pos, "charset");
        pos = nameEnd + 1;
        std::string value;
        if (pos < contentType.size() && contentType[pos] == '"') {
            // A quoted string: a backslash takes the next character as it stands.
            for (++pos; pos < contentType.size() && contentType[pos] != '"'; ++pos) {
                if (contentType[pos] == '\\' && pos + 1 < contentType.size())
                    ++pos;
                value += contentType[pos];
            }
            // Anything between the closing quote and the next ';' is dropped; with no ';' left,
            // pos becomes npos and the loop ends.
            pos = contentType.find(';', pos);
        } else {
            const std::size_t end = contentType.find(';', pos);
            value = std::string(contentType.substr(pos, end - pos));
            pos = end;
        }
        // Other parameters are still parsed in full, so a ';' inside their quoted value does not
        // start a false parameter.
        if (isCharset)
            return value;
    }
    return std::nullopt;
}

// The charset named in a meta element's content attribute ("text/html; charset=gbk").
std::optional<std::string_view> contentCharset(std::string_view content) {
    std::size_t pos = 0;
    while (true) {
        // Every "charset" that is not followed, after optional blanks, by '=' is passed over and
        // the search goes on from after it.
        while (pos < content.size() && !startsWithNoCase(content, pos, "charset"))
            ++pos;
        if (pos == content.size())
            return std::nullopt;
        pos += 7;
        while (pos < content.size() && isAsciiSpace(content[pos]))
            ++pos;
        if (pos < content.size() && content[pos] == '=')
            break;
    }
    ++pos;
    while (pos < content.size() && isAsciiSpace(content[pos]))
        ++pos;
    if (pos == content.size())
        return std::nullopt;
    // A quoted value ends at the same quote character; an unclosed quote gives no charset at all.
    if (content[pos] == '"' || content[pos] == '\'') {
        const std::size_t close = content.find(content[pos], pos + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return content.substr(pos + 1, close - pos - 1);
    }
    std::size_t end = pos;
    // An unquoted value stops at a blank or ';'. For "text/html; charset=gbk" this yields "gbk".
    while (end < content.size() && !isAsciiSpace(content[end]) && content[end] != ';')
        ++end;
    return content.substr(pos, end - pos);
}

// The prescan browsers run over the first bytes of a page before they parse it: comments and
// other tags are stepped over, and the first <meta> that names a known encoding decides. Names
// and values are compared without regard to ASCII case, as the prescan's lower-casing implies.
class MetaPrescan {
public:
    explicit MetaPrescan(std::string_view head) : s_(head) {}

    std::optional<Label> run() {
        while (true) {
            pos_ = s_.find('<', pos_);
            if (pos_ == std::string_view::npos)
                return std::nullopt;
            // A '<' at the very end gets '\0', which matches none of the branches below.
            const char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
            if (next == '!' && s_.compare(pos_, 4, "<!--") == 0) {
                // The dashes that close it may be those that opened it ("<!-->").
                const std::size_t end = s_.find("-->", pos_ + 2);
                if (end == std::string_view::npos)
                    return std::nullopt;
                pos_ = end + 3;
                continue;
            }
            // "<meta" counts only when a blank or '/' follows, so "<metadata" is read as an
            // ordinary tag; += 6 moves past that following byte.
            if (startsWithNoCase(s_, pos_, "<meta") && pos_ + 5 < s_.size() &&
                (isAsciiSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
                pos_ += 6;
                if (const std::optional<Label> label = meta())
                    return label;
            } else if (isAsciiAlpha(next) ||
                       (next == '/' && pos_ + 2 < s_.size() && isAsciiAlpha(s_[pos_ + 2]))) {
                // Other tags are walked and their attributes consumed only to keep a '>' inside a
                // quoted value from ending the tag.
                while (pos_ < s_.size() && !isAsciiSpace(s_[pos_]) && s_[pos_] != '>')
                    ++pos_;
                while (attribute()) {
                }
            } else if (next == '!' || next == '/' || next == '?') {
                pos_ = s_.find('>', pos_ + 2);
                if (pos_ == std::string_view::npos)
                    return std::nullopt;
            }
            // Steps past the '>' that ended the tag, or past a '<' that began nothing.
            ++pos_;
        }
    }

private:
    struct Attribute {
        std::string_view name, value;
    };

    // The attributes of a <meta>; a label when they name a known encoding in a way that counts.
    std::optional<Label> meta() {
        std::vector<std::string_view> seen;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<Label> charset;
        while (const std::optional<Attribute> a = attribute()) {
            // When a name repeats, only its first appearance counts, in any case.
            if (std::any_of(seen.begin(), seen.end(), [&](std::string_view name) {
                    return text::equalsIgnoringCase(name, a->name);
                }))
                continue;
            seen.push_back(a->name);
            if (equalsNoCase(a->name, "http-equiv")) {
                gotPragma = gotPragma || equalsNoCase(a->value, "content-type");
            } else if (equalsNoCase(a->name, "content")) {
                // A content charset counts only if no charset attribute or earlier content has set
                // one already.
                if (!charset) {
                    if (const auto named = contentCharset(a->value)) {
                        if (const Label label = classifyLabel(*named); label != Label::Unknown) {
                            charset = label;
                            needPragma = true;
                        }
                    }
                }
            } else if (equalsNoCase(a->name, "charset")) {
                // A charset attribute replaces whatever content set, even with an unknown name,
                // and removes the need for http-equiv.
                charset = classifyLabel(a->value);
                needPragma = false;
            }
        }
        // A content charset needs http-equiv="Content-Type" beside it. A meta with neither source
        // leaves needPragma empty and is skipped.
        if (!needPragma || (*needPragma && !gotPragma) || !charset || *charset == Label::Unknown)
            return std::nullopt;
        // A meta that could be read as ASCII rules UTF-16 out: browsers take UTF-8 then.
        return *charset == Label::Utf16 ? Label::Utf8 : *charset;
    }

    // One attribute of a tag; none at the tag's end, or when the bytes run out part-way (a cut
    // attribute never counts).
    std::optional<Attribute> attribute() {
        // Blanks and '/' between attributes are skipped, so "<meta/charset=gbk>" still yields
        // charset.
        while (pos_ < s_.size() && (isAsciiSpace(s_[pos_]) || s_[pos_] == '/'))
            ++pos_;
        if (pos_ >= s_.size() || s_[pos_] == '>')
            return std::nullopt;
        const std::size_t nameStart = pos_;
        Attribute a;
        while (true) {
            if (pos_ >= s_.size())
                return std::nullopt;
            const char c = s_[pos_];
            // An '=' in first position belongs to the name, so "=x" is read as a name.
            if (c == '=' && pos_ > nameStart) {
                a.name = s_.substr(nameStart, pos_ - nameStart);
                break;
            }
            if (isAsciiSpace(c)) {
                a.name = s_.substr(nameStart, pos_ - nameStart);
                while (pos_ < s_.size() && isAsciiSpace(s_[pos_]))
                    ++pos_;
                if (pos_ >= s_.size())
                    return std::nullopt;
                // A blank followed by anything but '=' ends a valueless attribute; pos_ is left on
                // the next name.
                if (s_[pos_] != '=')
                    return a;
                break;
            }
            if (c == '/' || c == '>') {
                a.name = s_.substr(nameStart, pos_ - nameStart);
                return a;
            }
            ++pos_;
        }
        ++pos_;  // the '='
        while (pos_ < s_.size() && isAsciiSpace(s_[pos_]))
            ++pos_;
        if (pos_ >= s_.size())
            return std::nullopt;
        if (const char quote = s_[pos_]; quote == '"' || quote == '\'') {
            const std::size_t close = s_.find(quote, pos_ + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            a.value = s_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return a;
        }
        // "name=>" gives an empty value and leaves pos_ on '>', so the next call reports the tag's
        // end.
        if (s_[pos_] == '>')
            return a;
        const std::size_t valueStart = pos_;
        while (true) {
            // An unquoted value that reaches the end of the bytes is a cut attribute and yields
            // nothing.
            if (pos_ >= s_.size())
                return std::nullopt;
            if (isAsciiSpace(s_[pos_]) || s_[pos_] == '>') {
                a.value = s_.substr(valueStart, pos_ - valueStart);
                return a;
            }
            ++pos_;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

PageEncoding encodingOf(Label label) {
    // Only UTF-8 selects byte comparison. Other and Utf16 both fall to Gbk, and Unknown never
    // reaches here.
    return label == Label::Utf8 ? PageEncoding::Utf8 : PageEncoding::Gbk;
}

}  // namespace

PageEncoding pageEncoding(std::string_view page, std::string_view contentType) {
    if (page.starts_with("\xEF\xBB\xBF"))
        return PageEncoding::Utf8;
    // UTF-16 marks decide Gbk before any label is read.
    if (page.starts_with("\xFE\xFF") || page.starts_with("\xFF\xFE"))
        return PageEncoding::Gbk;
    if (const std::optional<std::string> named = headerCharset(contentType)) {
        // An unknown header name falls through to the prescan instead of deciding.
        if (const Label label = classifyLabel(*named); label != Label::Unknown)
            return encodingOf(label);
    }
    // A page shorter than 1,024 bytes is scanned whole.
    if (const std::optional<Label> label = MetaPrescan(page.substr(0, 1024)).run())
        return encodingOf(*label);
    return isValidUtf8(page) ? PageEncoding::Utf8 : PageEncoding::Gbk;
}

std::string gbkToUtf8(std::string_view text) {
    const QString chars = text::decode(text);
    std::string out;
    // A two-byte code page 936 character needs at most three UTF-8 bytes, so 1.5 times the input
    // is enough capacity for most text.
    out.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        char32_t c = chars.at(i).unicode();
        if (text::isEscape(static_cast<char16_t>(c))) {
            // An escape stands for one byte the code page could not decode; the byte is c -
            // 0xDC00, so U+DC81 gives back 0x81. This test comes before the surrogate handling
            // below.
            out += static_cast<char>(c - 0xDC00);
            continue;
        }
        // Windows gives the lone byte 0xFF a private-use character; the code page itself, and
        // every browser's GBK, leave it undefined. Only that byte decodes to U+F8F5.
        if (c == 0xF8F5) {
            out += '\xFF';
            continue;
        }
        // A high surrogate followed by a low one is joined into one code point, and i moves past
        // both.
        if (QChar::isHighSurrogate(c) && i + 1 < chars.size() &&
            QChar::isLowSurrogate(chars.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), chars.at(++i).unicode());
        } else if (QChar::isSurrogate(c)) {
            // A surrogate without its partner becomes U+FFFD.
            c = 0xFFFD;
        }
        text::appendUtf8(out, c);
    }
    return out;
}

}  // namespace tq::check
