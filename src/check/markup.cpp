#include "check/markup.h"

#include <QString>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "check/htmltokens.h"
#include "text/bytes.h"
#include "text/cp936.h"

namespace tq::check {
namespace {

// ---- small ASCII helpers -------------------------------------------------------------------

// HTML's ASCII white space and case are those of the protocol words.
using text::asciiLower;
using text::equalsIgnoringCase;
using text::isAsciiSpace;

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
            item = text::trimAsciiSpace(item);
            const std::size_t colon = item.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view word = text::trimAsciiSpace(item.substr(0, colon));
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

// ---- what a browser's tree makes of each element -------------------------------------------

// What the tree rules below need to know of an element.
enum Trait : std::uint32_t {
    kSpecial = 1 << 0,     // ends the search of an end tag with another name
    kClosesP = 1 << 1,     // its start tag closes an open <p> first
    kVoid = 1 << 2,        // has no end tag and no content
    kKeep = 1 << 3,        // its start tag does not re-open a link that an end tag broke off
    kBoundary = 1 << 4,    // limits where an end tag looks for its element
    kMarker = 1 << 5,      // starts a scope of its own for links (a table cell, an object)
    kFormatting = 1 << 6,  // b, i, font ...: its end tag closes what lies inside it
    kHead = 1 << 7,        // may stand in a page's head
    kP = 1 << 8,
    kLi = 1 << 9,
    kCell = 1 << 10,  // td, th, caption
    kTable = 1 << 11,
    kRowGroup = 1 << 12,  // tr, tbody, thead, tfoot: closes an open cell
    kLink = 1 << 13,      // a
    kIgnored = 1 << 14,   // html, head, body: no element of their own in the body
    kText = 1 << 15,      // script, style, title, textarea ...: their content is text
    kForm = 1 << 16,
    kMeta = 1 << 17,
    kButton = 1 << 18,
    kTableScopeEnd = 1 << 19,  // html, template
    kListItem = 1 << 20,       // li (beside dd and dt)
    kBlockInLi = 1 << 21,      // address, div, p: an open <li> closes across them
    kHeadElement = 1 << 22,
};

struct Element {
    std::string_view name;
    std::uint32_t traits;
};

constexpr std::uint32_t kBlock = kSpecial | kClosesP | kKeep;

// Sorted by name, for a binary search.
constexpr Element kElements[] = {
    {"a", kLink},
    {"address", kBlock | kBlockInLi},
    {"applet", kSpecial | kBoundary | kMarker},
    {"area", kSpecial | kVoid},
    {"article", kBlock},
    {"aside", kBlock},
    {"b", kFormatting},
    {"base", kSpecial | kVoid | kKeep | kHead},
    {"basefont", kSpecial | kVoid | kKeep | kHead},
    {"bgsound", kSpecial | kVoid | kKeep | kHead},
    {"big", kFormatting},
    {"blockquote", kBlock},
    {"body", kSpecial | kKeep | kIgnored},
    {"br", kSpecial | kVoid},
    {"button", kSpecial | kButton},
    {"caption", kSpecial | kKeep | kBoundary | kMarker | kCell},
    {"center", kBlock},
    {"code", kFormatting},
    {"col", kSpecial | kVoid | kKeep | kIgnored},
    {"colgroup", kSpecial | kKeep | kIgnored},
    {"dd", kBlock | kLi},
    {"details", kBlock},
    {"dialog", kClosesP | kKeep},
    {"dir", kBlock},
    {"div", kBlock | kBlockInLi},
    {"dl", kBlock},
    {"dt", kBlock | kLi},
    {"em", kFormatting},
    {"embed", kSpecial | kVoid},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"font", kFormatting},
    {"footer", kBlock},
    {"form", kBlock | kForm},
    {"frame", kSpecial | kVoid | kKeep | kIgnored},
    {"frameset", kSpecial | kKeep | kIgnored},
    {"h1", kBlock},
    {"h2", kBlock},
    {"h3", kBlock},
    {"h4", kBlock},
    {"h5", kBlock},
    {"h6", kBlock},
    {"head", kSpecial | kKeep | kIgnored | kHead | kHeadElement},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"hr", kBlock | kVoid},
    {"html", kSpecial | kKeep | kBoundary | kIgnored | kHead | kTableScopeEnd},
    {"i", kFormatting},
    {"iframe", kSpecial | kKeep | kText},
    {"img", kSpecial | kVoid},
    {"input", kSpecial | kVoid},
    {"keygen", kSpecial | kVoid},
    {"li", kBlock | kLi | kListItem},
    {"link", kSpecial | kVoid | kKeep | kHead},
    {"listing", kBlock},
    {"main", kBlock},
    {"marquee", kSpecial | kBoundary | kMarker},
    {"menu", kBlock},
    {"meta", kSpecial | kVoid | kKeep | kHead | kMeta},
    {"nav", kBlock},
    {"nobr", kFormatting},
    {"noembed", kSpecial | kKeep | kText},
    {"noframes", kSpecial | kKeep | kText},
    {"noscript", kSpecial | kKeep | kText | kHead},
    {"object", kSpecial | kBoundary | kMarker},
    {"ol", kBlock},
    {"p", kBlock | kP | kBlockInLi},
    {"param", kSpecial | kVoid},
    {"plaintext", kBlock | kText},
    {"pre", kBlock},
    {"s", kFormatting},
    {"script", kSpecial | kKeep | kText | kHead},
    {"search", kBlock},
    {"section", kBlock},
    {"select", kSpecial},
    {"small", kFormatting},
    {"source", kSpecial | kVoid},
    {"strike", kFormatting},
    {"strong", kFormatting},
    {"style", kSpecial | kKeep | kText | kHead},
    {"summary", kBlock},
    {"table", kSpecial | kKeep | kBoundary | kTable},
    {"tbody", kSpecial | kKeep | kRowGroup},
    {"td", kSpecial | kKeep | kBoundary | kMarker | kCell},
    {"template", kSpecial | kKeep | kBoundary | kMarker | kHead | kTableScopeEnd},
    {"textarea", kSpecial | kKeep | kText},
    {"tfoot", kSpecial | kKeep | kRowGroup},
    {"th", kSpecial | kKeep | kBoundary | kMarker | kCell},
    {"thead", kSpecial | kKeep | kRowGroup},
    {"title", kSpecial | kKeep | kText | kHead},
    {"tr", kSpecial | kKeep | kRowGroup},
    {"track", kSpecial | kVoid},
    {"tt", kFormatting},
    {"u", kFormatting},
    {"ul", kBlock},
    {"wbr", kSpecial | kVoid},
    {"xmp", kSpecial | kClosesP | kText},
};

// A tag name as the tree compares it: its first eight bytes in lower case, its length and
// where it stands in the page. Bytes other than letters never become letters here.
struct Name {
    std::uint64_t packed;
    std::uint32_t length;
    const char* text;

    std::string_view view() const { return {text, length}; }
    bool operator==(const Name& other) const {
        return packed == other.packed && length == other.length &&
               (length <= 8 || equalsIgnoringCase(view(), other.view()));
    }
};

constexpr std::uint64_t packedLower(std::string_view name) {
    std::uint64_t packed = 0;
    const std::size_t bytes = name.size() < 8 ? name.size() : 8;
    for (std::size_t i = 0; i < bytes; ++i)
        packed |= std::uint64_t(static_cast<unsigned char>(name[i]) | 0x20) << (8 * i);
    return packed;
}

Name nameOf(std::string_view name) {
    return {packedLower(name), std::uint32_t(std::min<std::size_t>(name.size(), UINT32_MAX)),
            name.data()};
}

// The same for a name inside `page`: where eight bytes can be read from the name on, they are
// read at once and those past the name masked off.
Name nameIn(std::string_view name, std::string_view page) {
    if constexpr (std::endian::native == std::endian::little) {
        if (name.size() < 8 && page.data() + page.size() - name.data() >= 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, name.data(), 8);
            const std::uint64_t mask = (std::uint64_t{1} << (8 * name.size())) - 1;
            return {(bytes | 0x2020202020202020ull) & mask, std::uint32_t(name.size()),
                    name.data()};
        }
    }
    return nameOf(name);
}

// Element names are looked up by a hash without collisions among them, found when compiling: one
// probe, no loop whose length the processor would have to foresee.
constexpr int kSlotBits = 11;

constexpr std::size_t slotOf(std::uint64_t packed, std::uint64_t multiplier) {
    return std::size_t((packed * multiplier) >> (64 - kSlotBits));
}

constexpr bool collisionFree(std::uint64_t multiplier) {
    std::array<bool, std::size_t{1} << kSlotBits> taken{};
    for (const Element& e : kElements) {
        const std::size_t at = slotOf(packedLower(e.name), multiplier);
        if (taken.at(at))
            return false;
        taken.at(at) = true;
    }
    return true;
}

constexpr std::uint64_t findMultiplier() {
    std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    while (!collisionFree(multiplier))
        multiplier += 0x100000001B3ull * 2;
    return multiplier;
}
constexpr std::uint64_t kMultiplier = findMultiplier();

// kElements by the hash of their packed names, each at 1 + its index; 0 is an empty slot.
constexpr std::array<std::uint8_t, std::size_t{1} << kSlotBits> makeSlots() {
    std::array<std::uint8_t, std::size_t{1} << kSlotBits> table{};
    for (std::size_t e = 0; e < std::size(kElements); ++e)
        table.at(slotOf(packedLower(kElements[e].name), kMultiplier)) = std::uint8_t(e + 1);
    return table;
}
constexpr std::array<std::uint8_t, std::size_t{1} << kSlotBits> kSlots = makeSlots();

struct Key {
    std::uint64_t packed;  // 0 for the empty slot: no name packs to 0
    std::uint32_t traits;
    std::uint32_t length;
};

constexpr std::array<Key, std::size(kElements) + 1> makeKeys() {
    std::array<Key, std::size(kElements) + 1> keys{};
    for (std::size_t e = 0; e < std::size(kElements); ++e)
        keys.at(e + 1) = {packedLower(kElements[e].name), kElements[e].traits,
                          std::uint32_t(kElements[e].name.size())};
    return keys;
}
constexpr std::array<Key, std::size(kElements) + 1> kKeys = makeKeys();

// The traits of an element by its name in any case; 0 for an element of no interest.
[[gnu::always_inline]] inline std::uint32_t traitsOf(const Name& name) {
    const std::uint8_t e = kSlots[slotOf(name.packed, kMultiplier)];
    const Key& key = kKeys[e];
    if (name.length > 8) {
        // only the first eight bytes are packed
        return key.length == name.length && key.packed == name.packed &&
                       equalsIgnoringCase(kElements[e - 1].name, name.view())
                   ? key.traits
                   : 0;
    }
    return key.packed == name.packed && key.length == name.length ? key.traits : 0;
}

// How a browser (with scripts on) reads the content of an element: most as markup, these as
// text up to their own end tag.
html::TextState contentState(std::string_view name) {
    if (nameIs(name, "script"))
        return html::TextState::ScriptData;
    if (nameIsOneOf(name, {"title", "textarea"}))
        return html::TextState::RcData;
    if (nameIs(name, "plaintext"))
        return html::TextState::PlainText;
    return html::TextState::RawText;
}

// The part of a browser's tree construction that decides which link, if any, holds each piece
// of the page: the stack of open elements (names only) and, for each scope that table cells and
// objects open, the link among the active formatting elements.
//
// A link is open from its start tag until "</a>", the next <a> start tag in the same scope
// (which closes the open one first) or the end of the page. An end tag that closes an element
// around the link (</b>, </p>, </div>, or a block start tag that closes an open <p>) takes the
// link off the stack but not out of the active formatting elements: the next text, or the next
// start tag of an element that re-opens formatting, opens a copy of the link there, so
// "<b><a>x</b>F", "<form><a></form>F" and "<p><a></p>F" show F as a link while a comment, a
// script or a block element in between lies outside it. Table cells, captions, objects and
// templates start a scope: a link opened in a cell ends with the cell, a link around a table
// holds its cells, and "</a>" or "<a>" in a cell leaves a link outside the cell alone.
//
// Where a browser's tree still differs:
//  - the stack holds 512 elements (a deeper page has the older half forgotten, all but its
//    links), and an end tag looks at most 64 elements down for its own; deeper than that an
//    element is taken as not there;
//  - an end tag of a formatting element (</b>, </font>) with a block inside it closes
//    everything down to it, where a browser's adoption agency moves the block out and copies
//    the formatting elements between, a link among them; for "</a>" and <a> the block's move
//    out of the link is followed (for the block whose start tag holds the match), not the
//    copies of formatting elements between the link and the block;
//  - only the link is followed among the active formatting elements: no limit of three equal
//    ones, no other element reopened;
//  - in svg and math, script, style and title are markup and "<![CDATA[" is a section of text;
//    here they are read as in HTML; <select>, <frameset> and the text after </body> are read
//    as in the body;
//  - noscript is read as text, as a browser with scripts on does; a crawler without them reads
//    its markup.
class LinkTree {
public:
    // The innermost link on the stack, if any: what holds a comment, a script or a tag.
    std::optional<Span> openLink() const {
        if (links_ == 0)
            return std::nullopt;
        for (int i = depth_ - 1; i >= 0; --i)
            if (stack_[i].traits & kLink)
                return stack_[i].link;
        return std::nullopt;
    }

    // Text that is not all white space: a link broken off in this scope is opened again.
    void text() { reopen(); }
    bool waitsForText() const {
        const Level& level = levels_[std::min(markers_, kLevels - 1)];
        return level.link && !level.onStack;
    }

    void comment() {}

    void doctype(std::string_view token) {
        // "<!DOCTYPE html>" alone asks for no quirks; without one a page is read in quirks mode,
        // where a table does not close an open <p>.
        std::string_view rest = token.substr(std::min<std::size_t>(9, token.size()));
        rest = text::trimAsciiSpace(
            rest.substr(0, rest.size() - (!rest.empty() && rest.back() == '>')));
        noQuirks_ = nameIs(rest, "html");
    }

    // Before a start tag's element is inserted: what it closes and re-opens. False when the
    // tag makes no element.
    bool beforeStart(std::uint32_t traits) {
        // Most start tags close nothing: one test for them instead of one per kind below.
        constexpr std::uint32_t kActs = kIgnored | kLink | kCell | kForm | kRowGroup | kTable | kLi;
        if (!(traits & kActs) && (ps_ == 0 || !(traits & kClosesP))) {
            if (!(traits & kKeep))
                reopen();
            return true;
        }
        if (traits & kIgnored)
            return false;
        if (traits & kLink) {
            if (current().onStack)
                unlink(false);
            current() = {};
        } else if (traits & kCell) {
            // A new cell closes the open one of its table; outside a table it is dropped.
            const int at = findInTableScope();
            if (at < 0)
                return false;
            if (stack_[at].traits & kCell)
                popThrough(at);
        } else if (traits & kForm) {
            if (formOpen_)
                return false;  // a form inside a form is dropped
            closeP();
        } else if (traits & kRowGroup) {
            const int at = findInTableScope();
            if (at >= 0 && (stack_[at].traits & kCell))
                popThrough(at);
        } else if (traits & kTable) {
            if (noQuirks_)
                closeP();
            const int at = findInTableScope();
            if (at >= 0 && (stack_[at].traits & kTable))
                popThrough(at);  // a table straight in a table closes the outer one
        } else if (traits & kLi) {
            // An open list item of the same kind closes, unless a block other than address,
            // div or p lies between.
            const std::uint32_t kind = traits & kListItem;
            for (int i = depth_ - 1, k = 0; i >= 0 && k < kLookDown; --i, ++k) {
                const Entry& e = stack_[i];
                if ((e.traits & kLi) && (e.traits & kListItem) == kind) {
                    popThrough(i);
                    break;
                }
                if ((e.traits & kSpecial) && !(e.traits & kBlockInLi))
                    break;
            }
            closeP();
        } else if (traits & kClosesP) {
            closeP();
        }
        if (!(traits & kKeep))
            reopen();
        return true;
    }

    // The element of a start tag, once inserted. False when it is not left open.
    bool start(const Name& name, std::uint32_t traits, Span tag) {
        if (traits & (kIgnored | kVoid | kText))
            return false;
        push(name, traits, tag);
        if (traits & kLink)
            current() = {tag, true};
        if (traits & kForm)
            formOpen_ = true;
        return true;
    }

    // The match is in the start tag of the element just inserted. If it is a block right
    // inside a link, a later "</a>" or <a> moves it out of that link (the adoption agency's
    // furthest block): the answer waits for that or for the element's end.
    void watch() {
        const int at = depth_ - 1;
        if (at < 0 || !(stack_[at].traits & kSpecial) || (stack_[at].traits & kMarker))
            return;
        for (int i = at - 1, k = 0; i >= 0 && k < kLookDown; --i, ++k) {
            if (stack_[i].listed) {
                pending_ = at;
                return;
            }
            if (stack_[i].traits & (kSpecial | kBoundary))
                return;
        }
    }
    bool watching() const { return pending_ >= 0; }
    // Where the watched element went, once moved: the link around its new place, if any.
    const std::optional<std::optional<Span>>& moved() const { return moved_; }

    // Where the end tag falls in the tree: the link it ends.
    void end(const Name& name, std::uint32_t traits) {
        if (traits & kLink) {
            if (current().onStack)
                unlink(true);
            else
                current() = {};
            return;
        }
        if (traits & (kIgnored | kVoid | kText))
            return;
        if (traits & kForm) {
            // Only the form leaves the stack; what was opened inside it stays open.
            if (!formOpen_)
                return;
            formOpen_ = false;
            for (int i = depth_ - 1, k = 0; i >= 0 && k < kLookDown; --i, ++k) {
                if (stack_[i].traits & kForm) {
                    removeAt(i);
                    return;
                }
                if (stack_[i].traits & kBoundary)
                    return;
            }
            return;
        }
        if (traits & (kCell | kRowGroup | kTable)) {
            const int at = findInTableScope();
            if (at < 0)
                return;
            if (traits & kTable) {
                // Down to the table, whatever cells are open in it.
                for (int i = depth_ - 1; i >= 0; --i)
                    if (stack_[i].traits & kTable) {
                        popThrough(i);
                        return;
                    }
                return;
            }
            if ((stack_[at].traits & kCell) && ((traits & kRowGroup) || stack_[at].name == name))
                popThrough(at);
            return;
        }
        if (traits & kP) {
            closeP();
            return;
        }
        // Special and formatting elements look down to a scope boundary, any other one to the
        // first special element.
        const bool farther = traits & (kSpecial | kFormatting);
        for (int i = depth_ - 1, k = 0; i >= 0 && k < kLookDown; --i, ++k) {
            const Entry& e = stack_[i];
            if (!(e.traits & kLink) && e.name == name) {
                popThrough(i);
                return;
            }
            if ((e.traits & kBoundary) || (!farther && (e.traits & kSpecial)))
                return;
        }
    }

private:
    static constexpr int kDepth = 512;
    static constexpr int kLookDown = 64;
    static constexpr int kLevels = 64;

    // Trivial, so that the stack's room costs nothing until used.
    struct Entry {
        Name name;
        std::uint32_t traits;
        bool listed;  // the link of its scope among the active formatting elements
        Span link;    // for a link
    };
    struct Level {
        std::optional<Span> link;  // the scope's link among the active formatting elements
        bool onStack = false;      // and whether it is open, or waits to be opened again
    };

    Level& current() { return levels_[std::min(markers_, kLevels - 1)]; }

    void push(const Name& name, std::uint32_t traits, Span link = {}) {
        if (depth_ == kDepth)
            forgetOldest();
        stack_[depth_++] = {name, traits, (traits & kLink) != 0, link};
        if (traits & kMarker) {
            ++markers_;
            current() = {};
        }
        links_ += (traits & kLink) != 0;
        ps_ += (traits & kP) != 0;
    }

    // A stack that is full forgets the older half of its elements, all but the links among
    // them (up to a quarter of the room): an end tag can no longer close those elements. The
    // scopes keep their count.
    void forgetOldest() {
        const int older = depth_ / 2;
        int kept = 0;
        for (int i = 0; i < older; ++i) {
            const Entry e = stack_[i];
            if ((e.traits & kLink) && kept < kDepth / 4) {
                stack_[kept++] = e;
                continue;
            }
            links_ -= (e.traits & kLink) != 0;
            ps_ -= (e.traits & kP) != 0;
        }
        std::copy(stack_ + older, stack_ + depth_, stack_ + kept);
        depth_ = kept + (depth_ - older);
        pending_ = -1;
    }

    void popOne() {
        const Entry& e = stack_[--depth_];
        if (depth_ == pending_)
            pending_ = -1;  // closed where it stood
        links_ -= (e.traits & kLink) != 0;
        if (e.listed)
            current().onStack = false;
        if (e.traits & kMarker) {
            current() = {};
            --markers_;
        }
        ps_ -= (e.traits & kP) != 0;
    }

    void popThrough(int index) {
        while (depth_ > index)
            popOne();
    }

    // Only this entry leaves the stack.
    void removeAt(int index) {
        const Entry e = stack_[index];
        links_ -= (e.traits & kLink) != 0;
        ps_ -= (e.traits & kP) != 0;
        std::copy(stack_ + index + 1, stack_ + depth_, stack_ + index);
        --depth_;
        if (pending_ == index)
            pending_ = -1;
        else if (pending_ > index)
            --pending_;
    }

    // The link around the entry at `index`, if any.
    std::optional<Span> linkBelow(int index) const {
        for (int i = index - 1; i >= 0; --i)
            if (stack_[i].traits & kLink)
                return stack_[i].link;
        return std::nullopt;
    }

    // The scope's link, open on the stack, leaves the active formatting elements: "</a>"
    // (`endTag`) or a new <a>.
    void unlink(bool endTag) {
        bool inScope = true;
        for (int i = depth_ - 1, k = 0; i >= 0 && k < 2 * kLookDown; --i, ++k) {
            Entry& e = stack_[i];
            if (!e.listed) {
                inScope = inScope && !(e.traits & kBoundary);
                continue;
            }
            if (!inScope) {
                // Behind a table: "</a>" does nothing; a new <a> takes the old one out of the
                // list, while it stays around all it holds.
                if (!endTag) {
                    e.listed = false;
                    current() = {};
                }
                return;
            }
            // Without a block inside, the elements inside the link close with it; with one,
            // the block moves out of the link and stays open, a copy of the link around what
            // it held.
            int block = -1;
            for (int j = i + 1; j < depth_ && block < 0; ++j)
                if (stack_[j].traits & kSpecial)
                    block = j;
            if (block < 0) {
                popThrough(i);
            } else {
                if (block == pending_) {
                    moved_ = linkBelow(i);
                    pending_ = -1;
                }
                e.traits &= ~kLink;
                e.listed = false;
                --links_;
            }
            current() = {};
            return;
        }
        current() = {};
    }

    // The link of this scope, broken off by an end tag, opens again where the tree now is.
    void reopen() {
        Level& level = current();
        if (level.link && !level.onStack) {
            const Span link = *level.link;
            push(nameOf("a"), kLink, link);
            current() = {link, true};
        }
    }

    // Closes an open <p> in button scope.
    void closeP() {
        if (ps_ == 0)
            return;
        for (int i = depth_ - 1, k = 0; i >= 0 && k < kLookDown; --i, ++k) {
            const Entry& e = stack_[i];
            if (e.traits & kP) {
                popThrough(i);
                return;
            }
            if (e.traits & (kBoundary | kButton))
                return;
        }
    }

    // The innermost open cell or table, or -1.
    int findInTableScope() const {
        for (int i = depth_ - 1, k = 0; i >= 0 && k < kLookDown; --i, ++k) {
            const std::uint32_t t = stack_[i].traits;
            if (t & (kCell | kTable))
                return i;
            if (t & kTableScopeEnd)
                return -1;
        }
        return -1;
    }

    Entry stack_[kDepth];
    int depth_ = 0;
    std::array<Level, kLevels> levels_;
    int markers_ = 0;
    int links_ = 0;  // link entries on the stack
    int ps_ = 0;     // <p> entries on the stack
    bool noQuirks_ = false;
    bool formOpen_ = false;  // a form is open: another <form> is dropped
    int pending_ = -1;       // see watch()
    std::optional<std::optional<Span>> moved_;
};

// Each token is read in order, and the place is taken from the tree at the token that holds
// the match's first byte.
class Scan {
public:
    Scan(std::string_view page, std::size_t matchOffset, std::size_t matchEnd)
        : page_(page), match_(matchOffset), matchEnd_(matchEnd) {}

    // The loop over the tokens is kept whole, reading each token inlined: a call per token, or
    // the loop inlined into its caller, costs a good part of the time, and the compiler's
    // choice turns on sizes that small changes move.
    [[gnu::noinline]] void run() {
        // A byte order mark is no text that starts the body.
        html::Tokenizer tokens(page_, page_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
        for (;;) {
            std::size_t textBegin;
            const Token t = tokens.next(textBegin);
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
