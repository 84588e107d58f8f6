#pragma once
// Which link holds each piece of the page, as a browser's tree construction decides it. Only the
// markup reader includes this; it is all inline because the reader calls it for every token.
#include <algorithm>
#include <optional>
#include <string_view>

#include "page/elements.h"
#include "page/htmltokens.h"

namespace tq::check::markup {
// Only markup.cpp includes this: its names stay local to that file, so the compiler inlines them
// into the scan as it did when they were written there.
namespace {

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

    // The element that an end tag of its own name closes and nothing else: the innermost one,
    // of a known name (letters and digits), not one whose end tag looks further (form, table
    // and its parts), and a link only while it is the open link of its scope. None while a
    // link waits to be opened again: the text before the end tag may open it on top.
    html::ExpectedEnd closable() const {
        if (depth_ == 0 || waitsForText())
            return {};
        const Entry& e = stack_[depth_ - 1];
        constexpr std::uint32_t kOwnEnd = kForm | kCell | kRowGroup | kTable;
        // An element not in the table, or a link taken out of the list, has traits of 0 or
        // without kLink here.
        if (e.traits == 0 || (e.traits & kOwnEnd) || e.name.length > 7 ||
            ((e.traits & kLink) && !(e.listed && levels_[std::min(markers_, kLevels - 1)].onStack)))
            return {};
        return {e.name.packed, e.name.length};
    }
    // What end() does for the end tag of closable().
    void closeInnermost() {
        const bool link = stack_[depth_ - 1].traits & kLink;
        popOne();
        if (link)
            current() = {};
    }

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

}  // namespace
}  // namespace tq::check::markup
