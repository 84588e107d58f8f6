#pragma once
// Where a found feature sits in the page's markup: in a link (and which kind), in a comment, a
// script, a style sheet or a noscript block, and whether the page as a whole asks search engines
// not to index it or not to follow its links. The presence search itself stays a byte search;
// this only describes a match it has already found.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/charset.h"

namespace tq::check {

struct LinkInfo {
    std::string href;              // UTF-8, unlike the other texts (an address may hold any
                                   // character), character references resolved; empty when
                                   // the element has no href
    std::vector<std::string> rel;  // the rel tokens in order, ASCII letters lower-cased

    bool operator==(const LinkInfo&) const = default;
};

// What the first byte of the match is part of, as a browser reads the page.
enum class MatchContext : std::uint8_t {
    Text,     // text of the page outside any link
    Link,     // an <a> element: its start tag or its content
    Tag,      // the markup of another tag (an <img src>, a <meta>, an end tag, a doctype)
    Comment,  // a comment, also "<!x>", "<?x>" and "<![CDATA[" outside svg and math
    Script,   // the text of these elements, which a browser does not read as markup
    Style,
    Noscript,
    Title,
    Textarea,
};
inline constexpr int kMatchContextCount = 9;

// The name the reports use: "text", "link", "tag", "comment", "script", "style", "noscript",
// "title", "textarea".
std::string_view contextName(MatchContext context);

struct MatchPlace {
    // The <a> element the match starts in (its start tag included), or else the first <a>
    // whose start tag begins inside the match: a feature is often the link's own markup.
    // Empty when neither exists. A link is given also where the match is in a comment, a tag
    // or a script inside that element.
    std::optional<LinkInfo> link;
    MatchContext context = MatchContext::Text;
    // Page level: from <meta name="robots"> (or one naming googlebot, bingbot or baiduspider)
    // in the page's head, and from the X-Robots-Tag header. "none" sets both.
    bool noindex = false;
    bool nofollow = false;

    bool operator==(const MatchPlace&) const = default;
};

// `matchOffset` is the 0-based byte index of the match in `pageText`, `matchLength` its length.
// `xRobotsTag` holds the values of the response's X-Robots-Tag headers, one per line.
//
// The page is read as a browser would tokenize it, broken markup included; reading stops once
// it is past both the match and the head, so a page of any size costs what lies before those.
// An offset beyond the page gives a place with only the page-level flags.
MatchPlace placeOfMatch(std::string_view pageText, std::size_t matchOffset, std::size_t matchLength,
                        PageEncoding charset, std::string_view xRobotsTag);

}  // namespace tq::check
