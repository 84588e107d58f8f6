// The placement against an HTML5 parser's tree: gumbo reads generated pages, and the element or
// node that holds the match there gives the context and the link a browser would give. Pages
// are made of the constructs where readers part ways (comment and bogus comment forms, text-only
// elements, script escapes, attributes written in odd ways, links around formatting, blocks,
// forms and tables), once well nested and once with end tags left out.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "page/markup.h"

namespace tq::check {
namespace {

// Four bytes, the length of each generated word, so writing it over one word keeps every recorded
// offset valid. The string appears nowhere else on a page the maker writes.
constexpr std::string_view kMarker = "Mine";

// Builds a page from random pieces. Every word is four lower-case letters; one of them is
// replaced by the marker at the end, so the marker stands once and in any kind of place.
class PageMaker {
public:
    // The generator is held by reference, so every choice draws on one stream that the caller
    // seeds. dropEndTags turns on the omissions in end().
    PageMaker(std::mt19937& random, bool dropEndTags) : random_(random), drop_(dropEndTags) {}

    // All three members are cleared, so one maker can build many pages in turn. links_ restarts,
    // so each page numbers its hrefs from /l0.
    std::string make() {
        page_.clear();
        words_.clear();
        links_ = 0;
        if (chance(30))
            page_ += "<!DOCTYPE html>";
        if (chance(50)) {
            page_ += "<html><head>";
            if (chance(50)) {
                page_ += "<title>";
                word();
                end("title", true);
            }
            if (chance(30))
                page_ += "<meta name=robots content=noindex>";
            end("head");
            page_ += "<body>";
        }
        // The body gets a budget of 2 to 5 (2 + pick(4)). The budget bounds how many pieces a
        // level holds and drops by one with each nested element.
        content(0, 2 + pick(4));
        // content() may write only pieces that record no word, such as <!-->, so one word is added
        // to give the marker a place.
        if (words_.empty())
            word();
        // Any recorded word is equally likely to become the marker, including words in titles,
        // comments, scripts, attribute values and hrefs.
        const std::size_t at = words_[pick(words_.size())];
        page_.replace(at, kMarker.size(), kMarker);
        return page_;
    }

    // The marker is unique on the page, so find() returns the offset of the word it replaced.
    std::size_t markerOffset() const { return page_.find(kMarker); }

private:
    // random_() % 100 falls in 0..99, so chance(30) is true for the 30 values 0 to 29.
    bool chance(int percent) { return int(random_() % 100) < percent; }
    std::size_t pick(std::size_t n) { return random_() % n; }

    // The word's start is recorded before its letters are written, so words_ holds byte offsets
    // into page_.
    void word() {
        words_.push_back(page_.size());
        for (int i = 0; i < 4; ++i)
            page_ += char('a' + pick(26));
    }

    // Writes between 1 and most words, each followed by a space.
    void words(int most) {
        for (int i = 1 + pick(most); i > 0; --i) {
            word();
            page_ += ' ';
        }
    }

    // An end tag, left out now and then on broken pages; those of text-only elements only
    // when `textOnly` allows (a page whose script never ends is one construct, not many).
    void end(std::string_view name, bool textOnly = false) {
        // With drop_ off this return is never taken, so well-nested pages close every element they
        // open.
        if (drop_ && chance(textOnly ? 5 : 30))
            return;
        page_ += "</";
        // The upper-case name and the space before > test end-tag matching that ignores case and
        // trailing white space.
        page_ += chance(10) ? upper(name) : std::string(name);
        page_ += chance(10) ? " >" : ">";
    }

    static std::string upper(std::string_view s) {
        std::string u(s);
        for (char& c : u)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return u;
    }

    // Each variant tests a different way of writing attributes: unquoted, with character
    // references, with a word inside the address (so the marker can land in an href), with a
    // quoted >, with no space before the next attribute, and with a duplicate where the first,
    // upper-case HREF must win.
    void href() {
        switch (pick(6)) {
            case 0:
                page_ += "href=/l" + std::to_string(links_);
                break;
            case 1:
                page_ += "href=\"/l" + std::to_string(links_) + "?a=1&amp;b=&#50;\"";
                break;
            case 2:
                page_ += "href='/l" + std::to_string(links_) + "/";
                word();
                page_ += "'";
                break;
            case 3:
                page_ += "title=\"x>y\" href=\"/l" + std::to_string(links_) + "\"";
                break;
            case 4:
                page_ += "href=\"/l" + std::to_string(links_) + "\"rel=\"nofollow\"";
                break;
            default:
                page_ += "HREF=/l" + std::to_string(links_) + " href=/dup";
                break;
        }
        // Numbering the hrefs keeps every link's address distinct, so a match given to the wrong
        // link shows up as "another link".
        ++links_;
    }

    void link(int depth, int budget) {
        // <a/ puts a slash between the element name and its first attribute.
        page_ += chance(10) ? "<a/" : "<a ";
        href();
        // A word in an unquoted data-x value lets the marker fall inside the link's own start tag.
        if (chance(20)) {
            page_ += " data-x=";
            word();
        }
        page_ += '>';
        content(depth + 1, budget);
        end("a");
    }

    // A generic element whose optional class value holds a word, so the marker can land in a start
    // tag other than a link's. Its content sits one level deeper.
    void element(std::string_view name, int depth, int budget) {
        page_ += '<';
        page_ += name;
        if (chance(20)) {
            page_ += " class=\"";
            word();
            page_ += '"';
        }
        page_ += '>';
        content(depth + 1, budget);
        end(name);
    }

    // A table has 1 or 2 rows, and each row 1 or 2 cells. Each cell gets half of the remaining
    // budget.
    void table(int depth, int budget) {
        page_ += "<table>";
        for (int r = 1 + pick(2); r > 0; --r) {
            page_ += "<tr>";
            for (int c = 1 + pick(2); c > 0; --c) {
                page_ += chance(80) ? "<td>" : "<th>";
                content(depth + 1, budget / 2);
                end("td");
            }
            end("tr");
        }
        end("table");
    }

    // Picks one of 18 constructs where readers disagree on whether the bytes are markup: comments
    // that end early or late, bogus comments, CDATA, script escapes, markup written by a script,
    // text-only elements, attribute values and a bare <. Every case except 1 and 2 holds a word,
    // so the marker can fall inside it.
    void hidden() {
        switch (pick(18)) {
            case 0:
                page_ += "<!-- ";
                words(3);
                page_ += "-->";
                break;
            case 1:
                page_ += "<!-->";
                break;
            case 2:
                page_ += "<!--->";
                break;
            case 3:
                page_ += "<!-- ";
                words(2);
                page_ += "--!>";
                break;
            case 4:
                page_ += "<!-- ";
                word();
                page_ += " -- > ";
                word();
                page_ += " --->";
                break;
            case 5:
                page_ += "<!x ";
                word();
                page_ += ">";
                break;
            case 6:
                page_ += "<?php ";
                word();
                page_ += " ?>";
                break;
            case 7:
                page_ += "<![CDATA[ ";
                word();
                page_ += " ]]>";
                break;
            case 8:
                page_ += "<script>var s = '";
                word();
                page_ += "';";
                end("script", true);
                break;
            case 9:
                // A script escape with a nested <script>. The words on each side of the inner
                // </script> test whether a reader ends the script there or keeps going to the
                // outer end tag.
                page_ += "<script><!-- ";
                word();
                page_ += " <script> ";
                word();
                page_ += " </script> ";
                word();
                page_ += " --></script>";
                break;
            case 10:
                // The anchor sits inside a script string, so its word is script text and not a
                // link. The <!-- before </script> enters the escaped state, in which </script>
                // still ends the script.
                page_ += "<script>document.write('<a href=/s>";
                word();
                page_ += "</a><!--');</script>";
                break;
            case 11:
                page_ += "<style>.";
                word();
                page_ += "{color:red}";
                end("style", true);
                break;
            case 12:
                page_ += "<textarea><a href=/t>";
                word();
                page_ += "</a>";
                end("textarea", true);
                break;
            case 13:
                page_ += "<title>";
                word();
                end("title", true);
                break;
            case 14:
                page_ += "<img src=\"/i.png\" alt=\"";
                word();
                page_ += "\">";
                break;
            case 15:
                page_ += "<input value='";
                word();
                page_ += "'/>";
                break;
            case 16:
                page_ += "1 < 2 ";
                word();
                break;
            default:
                page_ += "<!-- ";
                word();
                page_ += " <!-- -->";
                break;
        }
    }

    // Depth and budget both shrink as elements nest. From depth 4 on, only words and hidden pieces
    // (what 0 to 2) can be picked, so nesting stops there. A level holds 1 to budget pieces, and
    // still at least one once the budget has run out.
    void content(int depth, int budget) {
        for (int n = 1 + pick(budget > 0 ? budget : 1); n > 0; --n) {
            const int what = int(pick(depth > 3 ? 3 : 12));
            switch (what) {
                case 0:
                    words(3);
                    break;
                case 1:
                case 2:
                    hidden();
                    break;
                case 3:
                case 4:
                    link(depth, budget - 1);
                    break;
                case 5:
                    element(chance(50) ? "b" : "i", depth, budget - 1);
                    break;
                case 6:
                    element(chance(50) ? "span" : "em", depth, budget - 1);
                    break;
                case 7:
                    element("div", depth, budget - 1);
                    break;
                case 8:
                    element("p", depth, budget - 1);
                    break;
                case 9:
                    table(depth, budget - 1);
                    break;
                case 10:
                    element("form", depth, budget - 1);
                    break;
                default:
                    element(chance(50) ? "li" : "font", depth, budget - 1);
                    break;
            }
        }
    }

    // Every random choice comes from this generator, so a fixed seed fixes the whole series of
    // pages.
    std::mt19937& random_;
    bool drop_;
    std::string page_;
    // The start offsets of all words written to page_ since the last make().
    std::vector<std::size_t> words_;
    int links_ = 0;
};

// One reader's view of the marker: a context name, and the href of the link around it, which is
// absent where no link holds it.
struct Answer {
    std::string context;
    std::optional<std::string> href;

    bool operator==(const Answer&) const = default;
};

// A kind of disagreement: the two contexts, and how the links differ.
std::string kindOf(const Answer& ours, const Answer& theirs) {
    std::string kind = ours.context + " / " + theirs.context;
    if (ours.href == theirs.href)
        return kind;
    if (!ours.href)
        return kind + ", link only in gumbo's";
    if (!theirs.href)
        return kind + ", link only in ours";
    return kind + ", another link";
}

// Always returns a value. An <a> without href gives an empty string, which keeps "a link with no
// address" apart from "no link".
std::optional<std::string> hrefOf(const GumboElement& a) {
    const GumboAttribute* href = gumbo_get_attribute(&a.attributes, "href");
    return std::string(href ? href->value : "");
}

// True when offset lies inside the piece's bytes. A piece whose data is null or empty holds
// nothing, so nodes the parser made up itself are never chosen.
bool contains(const GumboStringPiece& piece, const char* page, std::size_t offset) {
    if (!piece.data || piece.length == 0)
        return false;
    // Gumbo's pieces point into the buffer it parsed, so subtracting page gives a byte offset.
    // page must be that same buffer.
    const std::size_t begin = std::size_t(piece.data - page);
    return offset >= begin && offset < begin + piece.length;
}

// The node of gumbo's tree whose source holds `offset`, found depth first, with what its
// ancestors make of it.
class Oracle {
public:
    // Holds the page buffer and the marker offset that every contains() call is measured against.
    Oracle(const char* page, std::size_t offset) : page_(page), offset_(offset) {}

    // Walks depth first, carrying the innermost enclosing <a> and the text-only element around the
    // current node. The first node whose source holds the offset decides the answer.
    std::optional<Answer> find(const GumboNode* node, const GumboElement* link,
                               GumboTag textOf) const {
        switch (node->type) {
            case GUMBO_NODE_DOCUMENT:
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboVector* children = node->type == GUMBO_NODE_DOCUMENT
                                                  ? &node->v.document.children
                                                  : &node->v.element.children;
                if (node->type != GUMBO_NODE_DOCUMENT) {
                    const GumboElement& e = node->v.element;
                    const bool isLink = e.tag == GUMBO_TAG_A;
                    // The start tag is checked before link is updated. A match in an <a>'s own
                    // start tag therefore takes that element's href, and a match in any other
                    // start tag takes the enclosing link's href.
                    if (contains(e.original_tag, page_, offset_))
                        return Answer{isLink ? "link" : "tag", isLink ? hrefOf(e) : href(link)};
                    if (isLink)
                        link = &e;
                    // Entering script, style, title or textarea marks the text below it. Any other
                    // known element clears the mark, while unknown tags leave it as it is.
                    if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE ||
                        e.tag == GUMBO_TAG_TITLE || e.tag == GUMBO_TAG_TEXTAREA)
                        textOf = e.tag;
                    else if (e.tag != GUMBO_TAG_UNKNOWN)
                        textOf = GUMBO_TAG_UNKNOWN;
                    // The end tag is checked after link is set, so a match in </a> counts as
                    // inside that link.
                    if (contains(e.original_end_tag, page_, offset_))
                        return Answer{isLink ? "link" : "tag", href(link)};
                }
                // Children are searched in order and the first hit wins. An element whose own tags
                // miss the offset can still hold it in a child.
                for (unsigned i = 0; i < children->length; ++i)
                    if (auto a =
                            find(static_cast<const GumboNode*>(children->data[i]), link, textOf))
                        return a;
                return std::nullopt;
            }
            // A match in a comment keeps the href of any link around the comment.
            case GUMBO_NODE_COMMENT:
                if (contains(node->v.text.original_text, page_, offset_))
                    return Answer{"comment", href(link)};
                return std::nullopt;
            // Text, CDATA and white-space nodes are named after the text-only element around them;
            // otherwise they are link or text.
            default:
                if (!contains(node->v.text.original_text, page_, offset_))
                    return std::nullopt;
                switch (textOf) {
                    case GUMBO_TAG_SCRIPT:
                        return Answer{"script", href(link)};
                    case GUMBO_TAG_STYLE:
                        return Answer{"style", href(link)};
                    case GUMBO_TAG_TITLE:
                        return Answer{"title", href(link)};
                    case GUMBO_TAG_TEXTAREA:
                        return Answer{"textarea", href(link)};
                    default:
                        return Answer{link ? "link" : "text", href(link)};
                }
        }
    }

private:
    // The href of the nearest enclosing <a>, or none outside links.
    static std::optional<std::string> href(const GumboElement* link) {
        return link ? hrefOf(*link) : std::nullopt;
    }

    const char* page_;
    std::size_t offset_;
};

// Counts for one run. example keeps, for each kind of disagreement, the shortest page seen.
struct Tally {
    int pages = 0;
    int agree = 0;
    std::map<std::string, int> kinds;  // "ours / gumbo's" for each disagreement
    std::map<std::string, std::string> example;
};

// Builds pages from a fixed seed. Each page is placed by placeOfMatch, as UTF-8 with no header,
// and the same question is put to gumbo's tree through Oracle.
Tally compare(std::uint32_t seed, bool broken, int pages) {
    std::mt19937 random(seed);
    PageMaker maker(random, broken);
    Tally tally;
    for (int i = 0; i < pages; ++i) {
        const std::string page = maker.make();
        const std::size_t offset = maker.markerOffset();
        const MatchPlace ours = placeOfMatch(page, offset, kMarker.size(), PageEncoding::Utf8, {});
        const Answer mine{std::string(contextName(ours.context)),
                          ours.link ? std::optional(ours.link->href) : std::nullopt};

        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        const std::optional<Answer> theirs =
            Oracle(page.data(), offset).find(output->document, nullptr, GUMBO_TAG_UNKNOWN);
        // Answer holds its own std::string copies, so destroying the parse output here leaves
        // theirs usable.
        gumbo_destroy_output(&kGumboDefaultOptions, output);

        ++tally.pages;
        // Where gumbo keeps no node for the bytes (a dropped tag), its tree has no answer.
        const Answer gumbos = theirs.value_or(Answer{"tag", std::nullopt});
        // When gumbo has no node at the offset, the two agree only if ours also says tag, whatever
        // link ours reports.
        if ((theirs && mine == *theirs) || (!theirs && mine.context == "tag")) {
            ++tally.agree;
        } else {
            const std::string kind = kindOf(mine, gumbos);
            // TQ_MARKUP_DIFFERENCES=file collects every page the two read differently.
            if (const char* file = std::getenv("TQ_MARKUP_DIFFERENCES"))
                std::ofstream(file, std::ios::app) << kind << '\n' << page << "\n\n";
            std::string& example = tally.example[kind];
            // The first page of a kind always becomes its example, because the count has just
            // reached 1. Later pages replace it only when they are shorter.
            if (++tally.kinds[kind] == 1 || page.size() < example.size())
                example = page;
        }
    }
    return tally;
}

// Prints the share of agreeing pages, then each kind of disagreement with its count and its
// shortest page cut to 400 bytes. t.pages must be nonzero.
void report(const Tally& t, const char* what) {
    std::printf("%s: %d of %d pages agree (%.3f%%)\n", what, t.agree, t.pages,
                100.0 * t.agree / t.pages);
    for (const auto& [kind, count] : t.kinds)
        std::printf("  %5d  ours / gumbo's: %s\n         shortest: %s\n", count, kind.c_str(),
                    t.example.at(kind).substr(0, 400).c_str());
}

TEST(PlaceOfMatchAgainstGumbo, WellNestedPages) {
    const Tally t = compare(20241213, false, 10000);
    report(t, "well nested");
    // With integer division, at least 9,990 of the 10,000 pages must agree.
    EXPECT_GE(t.agree, t.pages * 999 / 1000);
}

TEST(PlaceOfMatchAgainstGumbo, PagesWithEndTagsLeftOut) {
    const Tally t = compare(31121420, true, 10000);
    report(t, "end tags left out");
    // When end tags are left out, at least 9,900 of the 10,000 pages must agree.
    EXPECT_GE(t.agree, t.pages * 99 / 100);
}

}  // namespace
}  // namespace tq::check
