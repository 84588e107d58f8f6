/*
 * Reads robots directives from meta content and X-Robots-Tag header text into a Robots value. The
 * functions only ever set its noindex and nofollow flags, never clear them, so repeated calls add
 * up. Header values can name a crawler before a colon, and only the crawlers isCountedCrawler
 * accepts are applied.
 */
#include "page/robots.h"

#include "text/bytes.h"

namespace tq::check::markup {

using text::equalsIgnoringCase;
using text::forEachPiece;
using text::isAsciiSpace;

// Case-insensitive match against a fixed list of four names, so "GoogleBot" counts.
bool isCountedCrawler(std::string_view name) {
    for (std::string_view crawler : {"robots", "googlebot", "bingbot", "baiduspider"})
        if (equalsIgnoringCase(name, crawler))
            return true;
    return false;
}

namespace {

// Directives that carry a value after a colon; any other word before a colon names a crawler.
bool isValuedDirective(std::string_view word) {
    for (std::string_view d :
         {"unavailable_after", "max-snippet", "max-image-preview", "max-video-preview"})
        if (equalsIgnoringCase(word, d))
            return true;
    return false;
}

void applyWords(std::string_view list, Robots& robots) {
    // Words are split on ASCII white space. Unknown words are ignored, and "none" sets both flags.
    forEachPiece(list, isAsciiSpace, [&](std::string_view word) {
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

// One X-Robots-Tag header value: comma-separated directives, where "crawler: " in front of a
// directive makes it and the rest of the value apply to that crawler alone.
void applyHeaderValue(std::string_view value, Robots& robots) {
    // Items before any crawler prefix apply to all robots. A prefix then holds for the later items
    // of the same value: "otherbot: noindex, nofollow" sets nothing.
    bool counted = true;
    forEachPiece(
        value, [](char c) { return c == ','; },
        [&](std::string_view item) {
            item = text::trimAsciiSpace(item);
            const std::size_t colon = item.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view word = text::trimAsciiSpace(item.substr(0, colon));
                // A valued directive such as "max-snippet: 20" is skipped and leaves the current
                // crawler unchanged.
                if (isValuedDirective(word))
                    return;
                counted = isCountedCrawler(word);
                item = text::trimAsciiSpace(item.substr(colon + 1));
                if (item.find(':') != std::string_view::npos)
                    return;  // "googlebot: unavailable_after: ..."
            }
            if (counted)
                applyWords(item, robots);
        });
}

}  // namespace

void applyMetaContent(std::string_view content, Robots& robots) {
    forEachPiece(
        content, [](char c) { return c == ','; },
        [&](std::string_view item) {
            // Items holding a colon are skipped, whether valued directives or crawler-scoped ones.
            if (item.find(':') == std::string_view::npos)
                applyWords(item, robots);
        });
}

void applyHeader(std::string_view header, Robots& robots) {
    // Each line gets its own applyHeaderValue call, so a crawler prefix never carries over to the
    // next line.
    forEachPiece(
        header, [](char c) { return c == '\n' || c == '\r'; },
        [&](std::string_view line) { applyHeaderValue(line, robots); });
}

}  // namespace tq::check::markup
