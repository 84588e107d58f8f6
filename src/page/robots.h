#pragma once
// The robots directives of a page (its robots meta elements and X-Robots-Tag headers): what
// tells a search engine to leave the page out, or not to follow its links.
#include <string_view>

namespace tq::check::markup {

struct Robots {
    bool noindex = false;
    bool nofollow = false;
};

// The crawlers whose own directives count beside those for all robots: a link that one of the
// big engines is told to ignore is worth knowing about.
bool isCountedCrawler(std::string_view name);

// The content of a robots meta element: directives separated by commas (white space is
// tolerated too).
void applyMetaContent(std::string_view content, Robots& robots);

// The X-Robots-Tag headers of a response, one value a line.
void applyHeader(std::string_view header, Robots& robots);

}  // namespace tq::check::markup
