#include "check/markup.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>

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

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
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

// ---- what libxml2 reads ----------------------------------------------------------------------

// libxml2 is given every byte of 0x80 or more (and every control character) as the digit '0',
// so that it sees plain ASCII: positions stay byte positions of the page, nothing is decoded
// or switched by a charset declaration, and the structure reads as it does in both charsets
// (no markup character is ever a byte of a double-byte GBK character or of UTF-8). A digit is
// what a non-ASCII character is to the tokenizer: it continues a name and starts no tag.
constexpr std::array<char, 256> kReadAs = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<char>(b);
    for (int b = 0; b < 0x20; ++b)
        if (b != '\t' && b != '\n' && b != '\r')
            table[b] = '0';
    table['\f'] = ' ';
    for (int b = 0x7F; b < 256; ++b)
        table[b] = '0';
    return table;
}();

struct Source {
    std::string_view page;
    std::size_t next = 0;
    std::size_t bomEnd = 0;  // a byte order mark is white space, not text that starts the body
    bool stopped = false;
};

int readSource(void* context, char* buffer, int length) {
    auto* source = static_cast<Source*>(context);
    if (source->stopped || length <= 0)
        return 0;
    const std::size_t n =
        std::min(static_cast<std::size_t>(length), source->page.size() - source->next);
    const auto* from = reinterpret_cast<const unsigned char*>(source->page.data() + source->next);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = kReadAs[from[i]];
    for (std::size_t i = source->next; i < source->bomEnd && i < source->next + n; ++i)
        buffer[i - source->next] = ' ';
    source->next += n;
    return static_cast<int>(n);
}

int closeSource(void*) {
    return 0;
}

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC;

void initLibxml() {
    static const bool done = [] {
        xmlInitParser();
        return true;
    }();
    (void)done;
}

// ---- the scan ------------------------------------------------------------------------------

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

bool nameIs(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose content a browser reads as text, not markup; libxml2 reads it as markup.
bool isTextOnly(std::string_view name) {
    return nameIs(name, {"textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// Elements that may stand in a page's head; any other one starts the body.
bool belongsInHead(std::string_view name) {
    return nameIs(name, {"html", "head", "title", "base", "basefont", "bgsound", "link", "meta",
                         "style", "script", "noscript", "template"});
}

// Follows libxml2's events, each of which ends at the parser's current position, and takes a
// snapshot of the open elements at the first event that has read past the match's first byte.
class Scan {
public:
    Scan(std::string_view page, std::size_t matchOffset, std::size_t matchEnd)
        : page_(page), match_(matchOffset), matchEnd_(matchEnd) {}

    void run() {
        htmlSAXHandler sax{};
        sax.startElement = [](void* s, const xmlChar* name, const xmlChar** attributes) {
            static_cast<Scan*>(s)->onStart(view(name), attributes);
        };
        sax.endElement = [](void* s, const xmlChar* name) {
            static_cast<Scan*>(s)->onEnd(view(name));
        };
        sax.characters = [](void* s, const xmlChar* text, int length) {
            static_cast<Scan*>(s)->onText(text, length);
        };
        sax.ignorableWhitespace = sax.characters;
        sax.cdataBlock = [](void* s, const xmlChar*, int) { static_cast<Scan*>(s)->onRawText(); };
        sax.comment = [](void* s, const xmlChar*) { static_cast<Scan*>(s)->onComment(); };

        source_.page = page_;
        if (page_.substr(0, 3) == "\xEF\xBB\xBF")
            source_.bomEnd = 3;

        initLibxml();
        ctxt_ = htmlNewParserCtxt();
        if (!ctxt_)
            return;
        xmlParserInputBufferPtr buffer =
            xmlParserInputBufferCreateIO(readSource, closeSource, &source_, XML_CHAR_ENCODING_NONE);
        xmlParserInputPtr input =
            buffer ? xmlNewIOInputStream(ctxt_, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
        if (!input) {
            if (buffer)
                xmlFreeParserInputBuffer(buffer);
            htmlFreeParserCtxt(ctxt_);
            return;
        }
        inputPush(ctxt_, input);
        std::memcpy(ctxt_->sax, &sax, sizeof sax);
        ctxt_->userData = this;
        htmlCtxtUseOptions(ctxt_, kParseOptions);
        htmlParseDocument(ctxt_);
        if (!decided_)
            decide(Event::End);
        htmlFreeParserCtxt(ctxt_);
        ctxt_ = nullptr;
    }

    const MatchPlace& place() const { return place_; }
    const std::optional<Span>& link() const { return link_; }
    const Robots& robots() const { return robots_; }

private:
    enum class Event { Start, End, Text, Comment };

    std::size_t position() const {
        const xmlParserInputPtr in = ctxt_->input;
        return std::min<std::size_t>(in->consumed + static_cast<std::size_t>(in->cur - in->base),
                                     page_.size());
    }

    // The first "<name" at or after the end of the previous event, as libxml2 read it: what
    // lies between them was read without an event of its own (a stray end tag, a doctype).
    std::size_t tagStart(std::string_view name, std::size_t end) const {
        for (std::size_t i = previous_; i + name.size() < end; ++i) {
            if (page_[i] != '<')
                continue;
            std::size_t k = 0;
            while (k < name.size() && lowerAscii(readAs(i + 1 + k)) == name[k])
                ++k;
            const std::size_t after = i + 1 + k;
            if (k == name.size() && (after == page_.size() || isSpace(readAs(after)) ||
                                     readAs(after) == '/' || readAs(after) == '>'))
                return i;
        }
        return previous_;
    }

    char readAs(std::size_t i) const {
        return i < source_.bomEnd ? ' ' : kReadAs[static_cast<unsigned char>(page_[i])];
    }

    void onStart(std::string_view name, const xmlChar** attributes) {
        const std::size_t now = position();
        const std::size_t start = tagStart(name, now);
        // A start tag cut off by the end of the page makes no element.
        const bool real = now < page_.size();
        if (!decided_ && now > match_) {
            decide(Event::Start);
            if (real && match_ >= start && textOnly_.empty()) {
                if (name == "a")
                    link_ = Span{start, now};
                place_.inScript |= name == "script";
                place_.inStyle |= name == "style";
                place_.inNoscript |= name == "noscript";
            }
        } else if (decided_ && !link_ && real && name == "a" && textOnly_.empty() &&
                   start >= match_ && start < matchEnd_) {
            link_ = Span{start, now};
        }

        if (!textOnly_.empty() || !real) {
            // Inside a text-only element nothing is an element.
        } else if (isTextOnly(name)) {
            textOnly_ = name;
        } else if (name == "a") {
            openLinks_.push_back({start, now});
        } else if (name == "script") {
            ++scripts_;
        } else if (name == "style") {
            ++styles_;
        } else if (name == "noscript") {
            ++noscripts_;
        } else if (name == "meta" && !headOver_) {
            readMeta(attributes);
        }
        if (textOnly_.empty() && !belongsInHead(name))
            headOver_ = true;
        advance(now);
    }

    void onEnd(std::string_view name) {
        const std::size_t now = position();
        if (!decided_ && now > match_)
            decide(Event::End);
        if (!textOnly_.empty()) {
            if (name == textOnly_)
                textOnly_ = {};
        } else if (name == "a") {
            if (!openLinks_.empty())
                openLinks_.pop_back();
        } else if (name == "script") {
            scripts_ -= scripts_ > 0;
        } else if (name == "style") {
            styles_ -= styles_ > 0;
        } else if (name == "noscript") {
            noscripts_ -= noscripts_ > 0;
        } else if (name == "head") {
            headOver_ = true;
        }
        advance(now);
    }

    void onText(const xmlChar* text, int length) {
        const std::size_t now = position();
        if (!decided_ && now > match_)
            decide(Event::Text);
        if (!headOver_ && textOnly_.empty()) {
            const std::string_view s(reinterpret_cast<const char*>(text),
                                     static_cast<std::size_t>(std::max(length, 0)));
            headOver_ = !trimmed(s).empty();
        }
        advance(now);
    }

    void onRawText() {
        const std::size_t now = position();
        if (!decided_ && now > match_)
            decide(Event::Text);
        advance(now);
    }

    void onComment() {
        const std::size_t now = position();
        if (!decided_ && now > match_)
            decide(Event::Comment);
        advance(now);
    }

    void readMeta(const xmlChar** attributes) {
        std::string_view name, content;
        bool hasName = false, hasContent = false;
        for (int i = 0; attributes && attributes[i]; i += 2) {
            const std::string_view attribute = view(attributes[i]);
            // The first of duplicate attributes wins, as in a browser.
            if (attribute == "name" && !hasName) {
                name = trimmed(view(attributes[i + 1]));
                hasName = true;
            } else if (attribute == "content" && !hasContent) {
                content = view(attributes[i + 1]);
                hasContent = true;
            }
        }
        if (isCountedCrawler(name))
            applyMetaContent(content, robots_);
    }

    // The place of the match, from what is open before the event that read its first byte.
    void decide(Event event) {
        decided_ = true;
        if (!openLinks_.empty())
            link_ = openLinks_.back();
        place_.inScript = scripts_ > 0;
        place_.inStyle = styles_ > 0;
        place_.inNoscript = noscripts_ > 0;
        if (!textOnly_.empty())
            return;
        const std::size_t now = ctxt_ ? position() : page_.size();
        if (event == Event::Comment) {
            const std::size_t open = page_.substr(0, now).find("<!--", previous_);
            place_.inComment = open == std::string_view::npos || match_ >= open;
        } else if (event == Event::End && now == page_.size()) {
            // libxml2 drops a comment that is never closed; a browser runs it to the end of the
            // page. It shows as "<!--" in what was read without an event.
            const std::size_t from = std::min(previous_, page_.size());
            const std::size_t open = page_.substr(from).find("<!--");
            if (open != std::string_view::npos && from + open <= match_)
                place_.inComment = true;
        }
    }

    void advance(std::size_t now) {
        previous_ = now;
        if (decided_ && headOver_ && now >= matchEnd_) {
            // Nothing further can change the answer: the rest of a large page is not read.
            source_.stopped = true;
            xmlStopParser(ctxt_);
        }
    }

    std::string_view page_;
    std::size_t match_;
    std::size_t matchEnd_;
    Source source_;
    htmlParserCtxtPtr ctxt_ = nullptr;

    std::size_t previous_ = 0;  // where the previous event ended
    std::vector<Span> openLinks_;
    int scripts_ = 0;
    int styles_ = 0;
    int noscripts_ = 0;
    std::string_view textOnly_;  // the text-only element being read, if any
    bool headOver_ = false;
    Robots robots_;

    bool decided_ = false;
    MatchPlace place_;
    std::optional<Span> link_;
};

// ---- the link's attributes ---------------------------------------------------------------------

// The start tag is read once more on its own, now in its real characters, so that libxml2
// resolves its character references and the address comes back in the page's own characters.
LinkInfo readLink(std::string_view tag, PageEncoding charset) {
    // No real address is this long; a freak tag is not copied and parsed again whole.
    constexpr std::size_t kMaxTag = std::size_t{1} << 20;
    tag = tag.substr(0, kMaxTag);
    QByteArray utf8 =
        charset == PageEncoding::Gbk
            ? text::decode(tag).toUtf8()
            : QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size())).toUtf8();
    utf8.append('>');

    struct Attributes {
        bool seen = false;
        std::optional<std::string> href, xlinkHref, rel;
    } found;
    htmlSAXHandler sax{};
    sax.startElement = [](void* context, const xmlChar*, const xmlChar** attributes) {
        auto* f = static_cast<Attributes*>(context);
        if (f->seen)
            return;
        f->seen = true;
        for (int i = 0; attributes && attributes[i]; i += 2) {
            const std::string_view name = view(attributes[i]);
            std::optional<std::string>* slot = name == "href"         ? &f->href
                                               : name == "xlink:href" ? &f->xlinkHref
                                               : name == "rel"        ? &f->rel
                                                                      : nullptr;
            if (slot && !*slot)
                *slot = std::string(view(attributes[i + 1]));
        }
    };

    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(utf8.constData(), utf8.size());
    if (ctxt) {
        std::memcpy(ctxt->sax, &sax, sizeof sax);
        ctxt->userData = &found;
        htmlCtxtUseOptions(ctxt, kParseOptions);
        xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
        htmlParseDocument(ctxt);
        htmlFreeParserCtxt(ctxt);
    }

    auto toPageText = [](std::string_view s) {
        return text::encode(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    };
    LinkInfo link;
    if (const auto& href = found.href ? found.href : found.xlinkHref)
        link.href = std::string(trimmed(*href));  // a browser ignores white space around it
    if (found.rel) {
        forEachPiece(*found.rel, isSpace, [&](std::string_view token) {
            std::string word = toPageText(token);
            std::transform(word.begin(), word.end(), word.begin(), lowerAscii);
            link.rel.push_back(std::move(word));
        });
    }
    return link;
}

}  // namespace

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
        place = scan.place();
        if (const auto& span = scan.link())
            place.link = readLink(pageText.substr(span->begin, span->end - span->begin), charset);
    }
    Robots robots = scan.robots();
    applyHeader(xRobotsTag, robots);
    place.noindex = robots.noindex;
    place.nofollow = robots.nofollow;
    return place;
}

}  // namespace tq::check
