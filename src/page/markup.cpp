#include "page/markup.h"

#include <QString>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "page/htmltokens.h"
#include "page/linktree.h"
#include "page/robots.h"
#include "text/bytes.h"
#include "text/cp936.h"

namespace tq::check {
namespace {

// HTML's ASCII white space and case are those of the protocol words.
using text::asciiLower;
using text::forEachPiece;
using text::isAsciiSpace;
// The element table, the link tree and the robots rules live beside this file, one concern each.
using namespace markup;

using html::Token;
using html::TokenKind;

// ---- the scan ------------------------------------------------------------------------------

// Each token is read in order, and the place is taken from the tree at the token that holds
// the match's first byte.
class Scan {
public:
    Scan(std::string_view page, std::size_t matchOffset, std::size_t matchEnd)
        : page_(page), match_(matchOffset), matchEnd_(matchEnd) {}

    // The loop over the tokens is kept whole, reading each token inlined: a call per token, or
    // the loop inlined into its caller, costs a good part of the time, and the compiler's
    // choice turns on sizes that small changes move. It starts on a cache line of its own: where
    // the linker happened to place it (code elsewhere in the library moves it) made the same
    // instructions up to 8% slower.
    [[gnu::noinline, gnu::aligned(64)]] void run() {
        // A byte order mark is no text that starts the body.
        html::Tokenizer tokens(page_, page_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
        for (;;) {
            std::size_t textBegin;
            const Token t = tokens.next(textBegin, [this] { return tree_.closable(); });
            if (textBegin < t.begin) {
                Token text;
                text.kind = TokenKind::Text;
                text.begin = textBegin;
                text.end = t.begin;
                readText(text);
                if (finished(text))
                    break;
            }
            if (t.kind == TokenKind::End)
                break;
            read(t, tokens);
            if (finished(t))
                break;
        }
        if (!decided_) {
            decided_ = true;
            link_ = tree_.openLink();
        }
        if (tree_.moved())
            link_ = *tree_.moved();
    }

    MatchContext context() const { return context_; }
    const std::optional<Span>& link() const { return link_; }
    const Robots& robots() const { return robots_; }

private:
    bool holdsMatch(const Token& t) const { return !decided_ && match_ < t.end; }

    // Nothing further can change the answer: the rest of a large page is not read.
    bool finished(const Token& t) const {
        return decided_ && headOver_ && t.end >= matchEnd_ && !tree_.watching();
    }

    void decide(MatchContext context, std::optional<Span> link) {
        decided_ = true;
        context_ = context;
        link_ = link;
    }

    [[gnu::always_inline]] void read(const Token& t, html::Tokenizer& tokens) {
        if (t.expectedEnd && !holdsMatch(t)) {
            // closes the innermost element, which is neither the head nor raw text
            textOf_ = {};
            tree_.closeInnermost();
            return;
        }
        // Tags first, and the name looked up once for both kinds: most tokens are tags, and a
        // test that tells tags from the rest is easier to foresee than a jump by kind.
        if (t.kind == TokenKind::StartTag || t.kind == TokenKind::EndTag) {
            textOf_ = {};
            const Name name = nameIn(t.name, page_);
            const std::uint32_t traits = traitsOf(name);
            if (t.kind == TokenKind::StartTag)
                startTag(t, tokens, name, traits);
            else
                endTag(t, name, traits);
            return;
        }
        if (t.kind == TokenKind::Text) {
            readText(t);
            return;
        }
        textOf_ = {};
        switch (t.kind) {
            case TokenKind::Comment:
                if (holdsMatch(t))
                    decide(MatchContext::Comment, tree_.openLink());
                return;
            case TokenKind::Doctype:
                tree_.doctype(page_.substr(t.begin, t.end - t.begin));
                [[fallthrough]];
            default:
                if (holdsMatch(t))
                    decide(MatchContext::Tag, tree_.openLink());
                return;
        }
    }

    [[gnu::always_inline]] void readText(const Token& t) {
        const std::string_view textOf = textOf_;
        if (!textOf.empty()) {
            if (holdsMatch(t)) {
                const std::optional<Span> link = tree_.openLink();
                const MatchContext c = rawTextContext(textOf);
                decide(c == MatchContext::Text && link ? MatchContext::Link : c, link);
            }
            return;
        }
        // Only text that ends the head or re-opens a link needs a look.
        if ((!headOver_ || tree_.waitsForText()) && !allSpace(t))
            tree_.text();
        if (holdsMatch(t))
            decide(tree_.openLink() ? MatchContext::Link : MatchContext::Text, tree_.openLink());
    }

    [[gnu::always_inline]] void endTag(const Token& t, const Name& name, std::uint32_t traits) {
        if (holdsMatch(t)) {
            // The end tag of the open link is still its markup.
            const std::optional<Span> link = tree_.openLink();
            decide((traits & kLink) && link ? MatchContext::Link : MatchContext::Tag, link);
        }
        if (t.unfinished)
            return;
        tree_.end(name, traits);
        if (traits & kHeadElement)
            headOver_ = true;
    }

    [[gnu::always_inline]] void startTag(const Token& t, html::Tokenizer& tokens, const Name& name,
                                         std::uint32_t traits) {
        if (t.unfinished) {
            // A start tag cut off by the end of the page makes no element.
            if (holdsMatch(t))
                decide(MatchContext::Tag, tree_.openLink());
            return;
        }
        const bool inserted = tree_.beforeStart(traits);
        const Span tag{t.begin, t.end};
        const bool here = holdsMatch(t);
        if (here) {
            if (traits & kLink)
                decide(MatchContext::Link, tag);
            else
                decide(MatchContext::Tag, tree_.openLink());
        } else if (decided_ && !link_ && (traits & kLink) && t.begin < matchEnd_) {
            link_ = tag;  // the first link whose start tag begins inside the match
        }
        if (inserted) {
            if (tree_.start(name, traits, tag) && here && !(traits & kLink))
                tree_.watch();
        }
        if (traits & kText) {
            tokens.switchTo(contentState(t.name), t.name);
            textOf_ = t.name;
        } else if ((traits & kMeta) && !headOver_) {
            readMeta(t.attributes);
        }
        if (!(traits & kHead))
            headOver_ = true;
    }

    static MatchContext rawTextContext(std::string_view element) {
        for (auto [name, context] : {std::pair{"script", MatchContext::Script},
                                     {"style", MatchContext::Style},
                                     {"noscript", MatchContext::Noscript},
                                     {"title", MatchContext::Title},
                                     {"textarea", MatchContext::Textarea}})
            if (nameIs(element, name))
                return context;
        return MatchContext::Text;
    }

    bool allSpace(const Token& t) {
        for (std::size_t i = t.begin; i < t.end; ++i)
            if (!isAsciiSpace(page_[i])) {
                headOver_ = true;
                return false;
            }
        return true;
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
        if (name && content &&
            isCountedCrawler(text::trimAsciiSpace(html::decodeAttributeValue(*name))))
            applyMetaContent(html::decodeAttributeValue(*content), robots_);
    }

    std::string_view page_;
    std::size_t match_;
    std::size_t matchEnd_;

    LinkTree tree_;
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
    // The address in UTF-8, as the outcome keeps it: a link may point anywhere, in any script.
    // Character references are ASCII, so the page's characters are turned into UTF-8 first.
    auto decodedUtf8 = [&](std::string_view raw) {
        if (charset == PageEncoding::Gbk) {
            const QByteArray utf8 = text::decode(raw).toUtf8();
            return html::decodeAttributeValue(
                std::string_view(utf8.constData(), std::size_t(utf8.size())));
        }
        return html::decodeAttributeValue(raw);
    };
    // The rel tokens in code page 936 whatever the page's charset.
    auto decoded = [&](std::string_view raw) {
        if (charset == PageEncoding::Gbk)
            return html::decodeAttributeValue(raw, encodeGbk);
        const std::string utf8 = html::decodeAttributeValue(raw);
        return text::encode(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    };
    LinkInfo link;
    if (const auto& h = href ? href : xlinkHref)
        link.href = std::string(
            text::trimAsciiSpace(decodedUtf8(*h)));  // a browser ignores white space around it
    if (rel) {
        forEachPiece(decoded(*rel), isAsciiSpace, [&](std::string_view token) {
            std::string word(token);
            std::transform(word.begin(), word.end(), word.begin(), asciiLower);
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
