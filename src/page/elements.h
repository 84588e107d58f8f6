#pragma once
// What the markup reader knows of HTML's elements: the traits that a browser's tree construction
// gives each name, and a perfect hash that finds them in one probe. Everything is inline or
// constexpr: the reader looks up the name of every tag, in its innermost loop.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "page/htmltokens.h"
#include "text/bytes.h"

namespace tq::check::markup {
// Only markup.cpp includes this: its names stay local to that file, so the compiler inlines them
// into the scan as it did when they were written there.
namespace {

using html::nameIs;
using text::equalsIgnoringCase;

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

inline bool nameIsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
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

inline constexpr std::uint32_t kBlock = kSpecial | kClosesP | kKeep;

// Sorted by name, for a binary search.
inline constexpr Element kElements[] = {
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

inline Name nameOf(std::string_view name) {
    return {packedLower(name), std::uint32_t(std::min<std::size_t>(name.size(), UINT32_MAX)),
            name.data()};
}

// The same for a name inside `page`: where eight bytes can be read from the name on, they are
// read at once and those past the name masked off.
inline Name nameIn(std::string_view name, std::string_view page) {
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
inline constexpr int kSlotBits = 11;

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
inline constexpr std::uint64_t kMultiplier = findMultiplier();

// kElements by the hash of their packed names, each at 1 + its index; 0 is an empty slot.
constexpr std::array<std::uint8_t, std::size_t{1} << kSlotBits> makeSlots() {
    std::array<std::uint8_t, std::size_t{1} << kSlotBits> table{};
    for (std::size_t e = 0; e < std::size(kElements); ++e)
        table.at(slotOf(packedLower(kElements[e].name), kMultiplier)) = std::uint8_t(e + 1);
    return table;
}
inline constexpr std::array<std::uint8_t, std::size_t{1} << kSlotBits> kSlots = makeSlots();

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
inline constexpr std::array<Key, std::size(kElements) + 1> kKeys = makeKeys();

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
inline html::TextState contentState(std::string_view name) {
    if (nameIs(name, "script"))
        return html::TextState::ScriptData;
    if (nameIsOneOf(name, {"title", "textarea"}))
        return html::TextState::RcData;
    if (nameIs(name, "plaintext"))
        return html::TextState::PlainText;
    return html::TextState::RawText;
}

}  // namespace
}  // namespace tq::check::markup
