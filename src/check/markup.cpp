#include "check/markup.h"

#include <QString>
#include <algorithm>

#include "check/htmltokens.h"
#include "text/cp936.h"

namespace tq::check {
namespace {

// ---- small ASCII helpers -------------------------------------------------------------------

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// HTML's ASCII white space.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Calls `each` with every non-empty piece of `s` between separators.
template <class IsSeparator, class Each>
void forEachPiece(std::string_view s, IsSeparator isSeparator, Each each) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isSeparator(s[i])) {
            if (i > start)
                each(s.substr(start, i - start));
            start = i + 1;
        }
    }
}

// ---- robots directives ---------------------------------------------------------------------

struct Robots {
    bool noindex = false;
    bool nofollow = false;
};

// The crawlers whose own directives count beside those for all robots: a link that one of the
// big engines is told to ignore is worth knowing about.
bool isCountedCrawler(std::string_view name) {
    for (std::string_view crawler : {"robots", "googlebot", "bingbot", "baiduspider"})
        if (equalsIgnoringCase(name, crawler))
            return true;
    return false;
}

// Directives that carry a value after a colon; any other word before a colon names a crawler.
bool isValuedDirective(std::string_view word) {
    for (std::string_view d :
         {"unavailable_after", "max-snippet", "max-image-preview", "max-video-preview"})
        if (equalsIgnoringCase(word, d))
            return true;
    return false;
}

void applyWords(std::string_view list, Robots& robots) {
    forEachPiece(list, isSpace, [&](std::string_view word) {
        if (equalsIgnoringCase(word, "noindex")) {
            robots.noindex = true;
        } else if (equalsIgnoringCase(word, "nofollow")) {
            robots.nofollow = true;
        } else if (equalsIgnoringCase(word, "none")) {
            robots.noindex = true;
            robots.nofollow = true;
        }
    });
}

// The content of a robots meta element: directives separated by commas (white space is
// tolerated too).
void applyMetaContent(std::string_view content, Robots& robots) {
    forEachPiece(
        content, [](char c) { return c == ','; },
        [&](std::string_view item) {
            if (item.find(':') == std::string_view::npos)
                applyWords(item, robots);
        });
}

// One X-Robots-Tag header value: comma-separated directives, where "crawler: " in front of a
// directive makes it and the rest of the value apply to that crawler alone.
void applyHeaderValue(std::string_view value, Robots& robots) {
    bool counted = true;
    forEachPiece(
        value, [](char c) { return c == ','; },
        [&](std::string_view item) {
            item = trimmed(item);
            const std::size_t colon = item.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view word = trimmed(item.substr(0, colon));
                if (isValuedDirective(word))
                    return;
                counted = isCountedCrawler(word);
                item = trimmed(item.substr(colon + 1));
                if (item.find(':') != std::string_view::npos)
                    return;  // "googlebot: unavailable_after: ..."
            }
            if (counted)
                applyWords(item, robots);
        });
}

void applyHeader(std::string_view header, Robots& robots) {
    forEachPiece(
        header, [](char c) { return c == '\n' || c == '\r'; },
        [&](std::string_view line) { applyHeaderValue(line, robots); });
}

// ---- the scan ------------------------------------------------------------------------------

using html::nameIs;
using html::Token;
using html::TokenKind;

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

bool nameIsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (nameIs(name, n))
            return true;
    return false;
}

// Elements that may stand in a page's head; any other one starts the body.
bool belongsInHead(std::string_view name) {
    return nameIsOneOf(name, {"html", "head", "title", "base", "basefont", "bgsound", "link",
                              "meta", "style", "script", "noscript", "template"});
}

// How a browser (with scripts on) reads the content of an element: most as markup, these as
// text up to their own end tag.
html::TextState contentState(std::string_view name) {
    if (nameIs(name, "script"))
        return html::TextState::ScriptData;
    if (nameIsOneOf(name, {"title", "textarea"}))
        return html::TextState::RcData;
    if (nameIsOneOf(name, {"style", "noscript", "xmp", "iframe", "noembed", "noframes"}))
        return html::TextState::RawText;
    if (nameIs(name, "plaintext"))
        return html::TextState::PlainText;
    return html::TextState::Data;
}

// The tree, reduced to what decides "inside a link". An <a> element is open from its start tag
// until "</a>", the next <a> start tag (which closes the open one first) or the end of the page.
// Other end tags do not close it: a browser closes the element but keeps the link among its
// active formatting elements and opens a copy of it for the next text ("<b><a>x</b>F",
// "<form><a></form>F", "<div><a></div>F" all show F as a link), and a table or cell inside a
// link keeps its text inside. Where a browser's tree still differs:
//  - a table cell, caption, object, applet or marquee opened before the link and closed after
//    it ends the link's formatting scope; here the link stays open;
//  - "</a>" inside a cell that lies in an outer link is ignored by a browser, and an <a> in such
//    a cell nests inside the outer one; here both close the outer link;
//  - inside svg and math, script, style and title are markup and "<![CDATA[" is a section of
//    text; here they are read as in HTML;
//  - noscript is read as text, as a browser with scripts on does; a crawler without them reads
//    its markup.
// Each token is read in order, and the place is taken from what is open when the token that
// holds the match's first byte comes.
class Scan {
public:
    Scan(std::string_view page, std::size_t matchOffset, std::size_t matchEnd)
        : page_(page), match_(matchOffset), matchEnd_(matchEnd) {}

    void run() {
        // A byte order mark is no text that starts the body.
        html::Tokenizer tokens(page_, page_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
        for (;;) {
            const Token t = tokens.next();
            if (t.kind == TokenKind::End)
                break;
            if (!decided_ && match_ < t.end) {
                decide(t);
            } else if (decided_ && !link_ && t.kind == TokenKind::StartTag && !t.unfinished &&
                       nameIs(t.name, "a") && t.begin < matchEnd_) {
                link_ = Span{t.begin, t.end};
            }
            apply(t, tokens);
            // Nothing further can change the answer: the rest of a large page is not read.
            if (decided_ && headOver_ && t.end >= matchEnd_)
                break;
        }
        if (!decided_) {
            decided_ = true;
            link_ = openLink_;
        }
    }

    MatchContext context() const { return context_; }
    const std::optional<Span>& link() const { return link_; }
    const Robots& robots() const { return robots_; }

private:
    void decide(const Token& t) {
        decided_ = true;
        link_ = openLink_;
        switch (t.kind) {
            case TokenKind::Text:
                context_ = textContext();
                break;
            case TokenKind::Comment:
                context_ = MatchContext::Comment;
                break;
            case TokenKind::StartTag:
                if (nameIs(t.name, "a") && !t.unfinished) {
                    context_ = MatchContext::Link;
                    link_ = Span{t.begin, t.end};
                } else {
                    context_ = MatchContext::Tag;
                }
                break;
            case TokenKind::EndTag:
                // The end tag of the open link is still its markup.
                context_ =
                    openLink_ && nameIs(t.name, "a") ? MatchContext::Link : MatchContext::Tag;
                break;
            default:
                context_ = MatchContext::Tag;
                break;
        }
    }

    MatchContext textContext() const {
        if (!textOf_.empty()) {
            for (auto [name, context] : {std::pair{"script", MatchContext::Script},
                                         {"style", MatchContext::Style},
                                         {"noscript", MatchContext::Noscript},
                                         {"title", MatchContext::Title},
                                         {"textarea", MatchContext::Textarea}})
                if (nameIs(textOf_, name))
                    return context;
        }
        return openLink_ ? MatchContext::Link : MatchContext::Text;
    }

    void apply(const Token& t, html::Tokenizer& tokens) {
        if (t.kind != TokenKind::Text)
            textOf_ = {};
        switch (t.kind) {
            case TokenKind::StartTag: {
                if (t.unfinished)
                    return;  // a start tag cut off by the end of the page makes no element
                if (nameIs(t.name, "a")) {
                    openLink_ = Span{t.begin, t.end};
                } else if (const html::TextState state = contentState(t.name);
                           state != html::TextState::Data) {
                    tokens.switchTo(state, t.name);
                    textOf_ = t.name;
                } else if (nameIs(t.name, "meta") && !headOver_) {
                    readMeta(t.attributes);
                }
                if (!belongsInHead(t.name))
                    headOver_ = true;
                break;
            }
            case TokenKind::EndTag:
                if (t.unfinished)
                    return;
                if (nameIs(t.name, "a"))
                    openLink_.reset();
                else if (nameIs(t.name, "head"))
                    headOver_ = true;
                break;
            case TokenKind::Text:
                if (!headOver_ && textOf_.empty()) {
                    for (std::size_t i = t.begin; i < t.end && !headOver_; ++i)
                        headOver_ = !isSpace(page_[i]);
                }
                break;
            default:
                break;
        }
    }

    void readMeta(std::string_view attributes) {
        std::optional<std::string_view> name, content;
        // The first of duplicate attributes wins, as in a browser.
        html::forEachAttribute(attributes, [&](const html::Attribute& a) {
            if (nameIs(a.name, "name") && !name)
                name = a.value;
            else if (nameIs(a.name, "content") && !content)
                content = a.value;
            return !name || !content;
        });
        if (name && content && isCountedCrawler(trimmed(html::decodeAttributeValue(*name))))
            applyMetaContent(html::decodeAttributeValue(*content), robots_);
    }

    std::string_view page_;
    std::size_t match_;
    std::size_t matchEnd_;

    std::optional<Span> openLink_;
    std::string_view textOf_;  // the element whose content is being read as text, if any
    bool headOver_ = false;
    Robots robots_;

    bool decided_ = false;
    MatchContext context_ = MatchContext::Text;
    std::optional<Span> link_;
};

// ---- the link's attributes ---------------------------------------------------------------------

std::string encodeGbk(char32_t c) {
    return text::encode(QString::fromUcs4(&c, 1));
}

LinkInfo readLink(std::string_view page, Span span, PageEncoding charset) {
    const Token tag = html::Tokenizer(page.substr(0, span.end), span.begin).next();
    std::optional<std::string_view> href, xlinkHref, rel;
    html::forEachAttribute(tag.attributes, [&](const html::Attribute& a) {
        std::optional<std::string_view>* slot = nameIs(a.name, "href")         ? &href
                                                : nameIs(a.name, "xlink:href") ? &xlinkHref
                                                : nameIs(a.name, "rel")        ? &rel
                                                                               : nullptr;
        if (slot && !*slot)
            *slot = a.value;
        return !href || !rel;
    });
    // In code page 936 whatever the page's charset.
    auto decoded = [&](std::string_view raw) {
        if (charset == PageEncoding::Gbk)
            return html::decodeAttributeValue(raw, encodeGbk);
        const std::string utf8 = html::decodeAttributeValue(raw);
        return text::encode(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    };
    LinkInfo link;
    if (const auto& h = href ? href : xlinkHref)
        link.href = std::string(trimmed(decoded(*h)));  // a browser ignores white space around it
    if (rel) {
        forEachPiece(decoded(*rel), isSpace, [&](std::string_view token) {
            std::string word(token);
            std::transform(word.begin(), word.end(), word.begin(), lowerAscii);
            link.rel.push_back(std::move(word));
        });
    }
    return link;
}

}  // namespace

std::string_view contextName(MatchContext context) {
    switch (context) {
        case MatchContext::Text:
            break;
        case MatchContext::Link:
            return "link";
        case MatchContext::Tag:
            return "tag";
        case MatchContext::Comment:
            return "comment";
        case MatchContext::Script:
            return "script";
        case MatchContext::Style:
            return "style";
        case MatchContext::Noscript:
            return "noscript";
        case MatchContext::Title:
            return "title";
        case MatchContext::Textarea:
            return "textarea";
    }
    return "text";
}

MatchPlace placeOfMatch(std::string_view pageText, std::size_t matchOffset, std::size_t matchLength,
                        PageEncoding charset, std::string_view xRobotsTag) {
    // Beyond the page there is no match to place; the head is still read for the flags.
    const bool inPage = matchOffset < pageText.size();
    const std::size_t offset = inPage ? matchOffset : 0;
    const std::size_t end = inPage ? offset + std::min(matchLength, pageText.size() - offset) : 0;
    Scan scan(pageText, offset, end);
    scan.run();

    MatchPlace place;
    if (inPage) {
        place.context = scan.context();
        if (const auto& span = scan.link())
            place.link = readLink(pageText, *span, charset);
    }
    Robots robots = scan.robots();
    applyHeader(xRobotsTag, robots);
    place.noindex = robots.noindex;
    place.nofollow = robots.nofollow;
    return place;
}

}  // namespace tq::check
