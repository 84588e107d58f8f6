/*
 * Tests placeOfMatch, which takes a page's bytes, a match's byte offset and length, the page's
 * charset and a robots header value, and returns a MatchPlace. The MatchPlace gives the link
 * around the match (its href in UTF-8 and its rel tokens), the kind of place the match is in, and
 * the page-wide noindex and nofollow flags. Most tests are tables of Case run by check(). check()
 * finds the first occurrence of each feature through placeOf and compares the result with values
 * built from linked(), plain(), in() and with(). The cases follow a browser's HTML parser on
 * missing end tags, comment and script forms, character references and GBK bytes. Later tests
 * cover threads, random input, long pages, pathological pages and peak memory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory.h"
#include "page/markup.h"
#include "text/cp936.h"

namespace tq::check {

// Googletest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of
// LinkInfo and MatchPlace, outside the anonymous namespace, for failures to print readable values.
void PrintTo(const LinkInfo& link, std::ostream* os) {
    *os << "<a href=\"" << link.href << "\" rel=";
    for (const auto& r : link.rel)
        *os << '[' << r << ']';
    *os << '>';
}

// Prints as {<a href="..." rel=[...]> context flags}, or with "no link" in place of the tag, and
// names only the flags that are set.
void PrintTo(const MatchPlace& p, std::ostream* os) {
    *os << '{';
    if (p.link)
        PrintTo(*p.link, os);
    else
        *os << "no link";
    *os << ' ' << contextName(p.context);
    // The pairs of flag and label let one loop print whichever flags are set.
    for (auto [flag, name] : {std::pair{p.noindex, " noindex"}, {p.nofollow, " nofollow"}})
        if (flag)
            *os << name;
    *os << '}';
}

namespace {

using namespace std::string_literals;

// U+FFFD in code page 936, as the conversion gives it.

// The place of the first occurrence of `feature`, which the page must hold.
MatchPlace placeOf(const std::string& page, const std::string& feature,
                   PageEncoding charset = PageEncoding::Utf8, std::string_view header = {}) {
    // When the feature is missing, the failure is recorded and offset 0 is used, so the case still
    // runs instead of passing npos on.
    const std::size_t at = page.find(feature);
    EXPECT_NE(at, std::string::npos) << feature << " not in " << page;
    return placeOfMatch(page, at == std::string::npos ? 0 : at, feature.size(), charset, header);
}

// A match in the content or the start tag of a link.
MatchPlace linked(std::string href, std::vector<std::string> rel = {}) {
    // The context is Link, which is what a match in a link's text or start tag reports. in()
    // changes it for other places inside a link.
    MatchPlace p;
    p.link = LinkInfo{std::move(href), std::move(rel)};
    p.context = MatchContext::Link;
    return p;
}

MatchPlace plain() {
    // A value-initialised MatchPlace. The cases expect this for ordinary text outside any link,
    // with no robots flags.
    return {};
}

MatchPlace with(MatchPlace p, bool MatchPlace::*flag) {
    // Sets one bool member through a pointer to member, e.g. with(plain(), &MatchPlace::noindex).
    p.*flag = true;
    return p;
}

MatchPlace in(MatchPlace p, MatchContext context) {
    // Takes its argument by value and returns the changed copy, so builders nest, as in
    // in(linked("/m"), MatchContext::Comment).
    p.context = context;
    return p;
}

struct Case {
    const char* name;
    std::string page;
    std::string feature;
    MatchPlace expected;
};

void check(const std::vector<Case>& cases) {
    // The case name and the page are streamed with each failure, because the feature alone rarely
    // says which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(placeOf(c.page, c.feature), c.expected) << c.name << "\n  page: " << c.page;
}

TEST(PlaceOfMatch, Links) {
    // A match that starts before a link and runs into its start tag keeps the link but reports
    // Text. A match in the end tag still counts as inside the link. An <a> without href gives an
    // empty href, not "no link".
    check({
        {"anchor text of a nofollow sponsored link",
         R"(<p>see <a href="http://mine.example/" rel="nofollow sponsored">Mine Site</a></p>)",
         "Mine Site", linked("http://mine.example/", {"nofollow", "sponsored"})},
        {"rel tokens lower-cased, any white space between",
         "<a href=/m REL=\" NoFollow\tUGC\n external \">Mine Site</a>", "Mine Site",
         linked("/m", {"nofollow", "ugc", "external"})},
        {"followed link: no rel", "<a href='http://mine.example/'>Mine Site</a>", "Mine Site",
         linked("http://mine.example/")},
        {"inside the href value", R"(<a class="x" href="http://mine.example/" rel="ugc">text</a>)",
         R"(href="http://mine.example/")", linked("http://mine.example/", {"ugc"})},
        {"the whole start tag", R"(x <a href="http://mine.example/">text</a>)",
         R"(<a href="http://mine.example/">)", linked("http://mine.example/")},
        {"begins before the link and takes its start tag in",
         R"(<li>Links: <a href="http://mine.example/">Mine</a></li>)",
         R"(Links: <a href="http://mine)", in(linked("http://mine.example/"), MatchContext::Text)},
        {"in the end tag", "<a href=/m>Mine</a> rest", "e</a> r", linked("/m")},
        {"character references in the address", R"(<a href=" /s?a=1&amp;b=&#50;&#x33; ">Mine</a>)",
         "Mine", linked("/s?a=1&b=23")},
        {"no href", "<a name=top>Mine</a>", "Mine", linked("")},
        {"a link in SVG", "<svg><a xlink:href='/s'><text>Mine</text></a></svg>", "Mine",
         linked("/s")},
        {"an element whose name begins with a", "<abbr title=x>Mine</abbr>", "Mine", plain()},
        {"outside any link", "<a href=/x>x</a> Mine <a href=/y>y</a>", "Mine", plain()},
        {"after a closed link in the same paragraph", "<p><a href=/x>x</a>Mine</p>", "Mine",
         plain()},
        {"no markup at all", "just Mine here", "Mine", plain()},
    });
}

TEST(PlaceOfMatch, HiddenPlaces) {
    // Comments, scripts, style sheets, textareas and titles turn a match into their own kind of
    // text, even when the text looks like a link. Noscript has its own context, and inside a link
    // it also keeps the link.
    check({
        {"inside a comment", R"(a <!-- <a href="http://mine.example/">Mine</a> --> b)", "Mine",
         in(plain(), MatchContext::Comment)},
        {"a comment's own opening", "a <!-- <a href=/m>Mine</a> --> b", "<!-- <a href",
         in(plain(), MatchContext::Comment)},
        {"after a closed comment", "<!-- x --> Mine", "Mine", plain()},
        {"a conditional comment", "<!--[if IE]><a href=/m>Mine</a><![endif]-->", "Mine",
         in(plain(), MatchContext::Comment)},
        {"markup written by a script",
         R"(<script>document.write('<a href="http://mine.example/">Mine</a>');</script>)", "Mine",
         in(plain(), MatchContext::Script)},
        {"a script's source address", R"(<script src="http://mine.example/x.js"></script>)",
         "mine.example", in(plain(), MatchContext::Tag)},
        {"an image's address inside a link", "<a href=/m><img src=/mine.png></a>", "mine",
         in(linked("/m"), MatchContext::Tag)},
        {"a script with end tags of other elements in it",
         "<script>s='</div></a>'; t='Mine';</script>", "Mine", in(plain(), MatchContext::Script)},
        {"after a script", "<script>x=1</script>Mine", "Mine", plain()},
        {"a style sheet", R"(<style>a[href="http://mine.example/"]{color:red}</style>)",
         "mine.example", in(plain(), MatchContext::Style)},
        {"noscript is text to a browser that runs scripts",
         R"(<noscript><a href="http://mine.example/">Mine</a></noscript>)", "Mine",
         in(plain(), MatchContext::Noscript)},
        {"noscript inside a link", "<a href=/m><noscript>Mine</noscript></a>", "Mine",
         in(linked("/m"), MatchContext::Noscript)},
        {"text in a textarea is no link",
         R"(<textarea><a href="http://mine.example/">Mine</a></textarea>)", "Mine",
         in(plain(), MatchContext::Textarea)},
        {"text in a title is no link", "<title><a href=/m>Mine</a></title>", "Mine",
         in(plain(), MatchContext::Title)},
        {"a comment in a textarea is text", "<textarea><!-- Mine --></textarea>", "Mine",
         in(plain(), MatchContext::Textarea)},
        {"an end tag with another name stays in the title", "<title>a</titlex>Mine</title>", "Mine",
         in(plain(), MatchContext::Title)},
        {"the end tag in any case, with white space", "<textarea>a</TEXTAREA >Mine", "Mine",
         plain()},
        {"xmp and iframe are text, inside a link still", "<a href=/m><xmp><b>Mine</b></xmp></a>",
         "Mine", linked("/m")},
        {"plaintext runs to the end of the page", "<plaintext></plaintext><a href=/m>Mine", "Mine",
         plain()},
        {"after a textarea", "<textarea>x</textarea><a href=/m>Mine</a>", "Mine", linked("/m")},
    });
}

TEST(PlaceOfMatch, BrokenMarkup) {
    // An unclosed <a> holds everything after it, and a second <a> closes the first, so text after
    // the pair belongs to neither. In the case whose feature is y, the quote opened in title runs
    // past Mine</a>, so y is the link's first text.
    check({
        {"a second <a> closes the first", "<a href=/1>one <a href=/2>two Mine</a>", "Mine",
         linked("/2")},
        {"text after the nested pair is outside both", "<a href=/1>1<a href=/2>2</a> Mine</a>",
         "Mine", plain()},
        {"<a> never closed", "<a href=/1>Mine <p>more", "Mine", linked("/1")},
        {"<a> never closed, far down the page", "<a href=/1><div><p>x</p><span>Mine", "Mine",
         linked("/1")},
        {"stray </a>", "x</a> Mine </a>", "Mine", plain()},
        {"start tag cut off by the end of the page", R"(text <a href="http://mine.example/)",
         "mine.example", in(plain(), MatchContext::Tag)},
        {"comment never closed", "a <!-- x <a href=/m>Mine</a>", "Mine",
         in(plain(), MatchContext::Comment)},
        {"comment never closed inside a link", "<a href=/m>x <!-- Mine", "Mine",
         in(linked("/m"), MatchContext::Comment)},
        {"comment inside a link", "<a href=/m>x <!-- Mine --></a>", "Mine",
         in(linked("/m"), MatchContext::Comment)},
        {"before a comment that is never closed", "a Mine <!-- x", "Mine", plain()},
        {"script never closed", "<script>var a = 'Mine';", "Mine",
         in(plain(), MatchContext::Script)},
        {"unquoted and unbalanced attributes", "<a href=/m rel=nofollow title='x>Mine</a>'>y", "y",
         linked("/m", {"nofollow"})},
        {"no space between attributes", R"(<a href="/m"rel="ugc">Mine</a>)", "Mine",
         linked("/m", {"ugc"})},
        {"upper-case tags", "<A HREF=/m REL=NOFOLLOW>Mine</A>", "Mine", linked("/m", {"nofollow"})},
        {"<a> inside a table cell", "<table><tr><td><a href=/m>Mine</a></td></tr></table>", "Mine",
         linked("/m")},
    });
}

// Pages that a reader by older rules places wrongly; each as a browser's parser reads it.
TEST(PlaceOfMatch, AsABrowserReadsIt) {
    const MatchPlace comment = in(plain(), MatchContext::Comment);
    // Follows the HTML standard's tokenizer and tree builder: which forms end a comment, and how
    // <! and <? start bogus comments that end at the first >. It also covers how duplicate
    // attributes, stray slashes, and end tags of formatting, form and block elements leave the
    // link open.
    check({
        {"<!--> is a whole comment", "<!--><a href=/m>Mine</a>", "Mine", linked("/m")},
        {"<!---> is a whole comment", "<!---><a href=/m>Mine</a>", "Mine", linked("/m")},
        {"--!> ends a comment", "<!-- x --!><a href=/m>Mine</a>", "Mine", linked("/m")},
        {"---> ends a comment", "<!-- x ---><a href=/m>Mine</a>", "Mine", linked("/m")},
        {"<!----> is empty", "<!----><a href=/m>Mine</a>", "Mine", linked("/m")},
        {"--!-> does not end it", "<!-- x --!-> Mine -->", "Mine", comment},
        {"-- > does not end it", "<!-- x -- > Mine -->", "Mine", comment},
        {"a comment opened inside a comment", "<!-- <!-- x --> Mine", "Mine", plain()},
        {"<!x ...> ends at the first >", "<!x <a href=/m>Mine</a>", "Mine", plain()},
        {"CDATA is a bogus comment in HTML", "<![CDATA[<a href=/m>Mine</a>", "Mine", plain()},
        {"CDATA's own text", "<![CDATA[ Mine ]]>", "Mine", comment},
        {"a processing instruction", "<?php echo 1 ?> Mine", "php", comment},
        {"which ends at the first >", "<?php echo '<a href=/m>Mine'; ?>", "Mine", plain()},
        {"</ then not a letter", "</ Mine ><a href=/m>x</a>", "Mine", comment},
        {"</> is dropped", "<a href=/m></>Mine", "Mine", linked("/m")},
        {"< and a space is text", "<a href=/m>1 < 2 Mine</a>", "Mine", linked("/m")},
        {"a doctype", "<!DOCTYPE html SYSTEM \"<a href=/m>\">Mine", "Mine", plain()},
        {"a slash between name and attribute", R"(<a/href="/m">Mine</a>)", "Mine", linked("/m")},
        {"a slash that closes nothing", R"(<a href=/m/>Mine</a>)", "Mine", linked("/m/")},
        {"the first of duplicate attributes", "<a href=/1 HREF=/2 rel=a rel=b>Mine</a>", "Mine",
         linked("/1", {"a"})},
        {"a quoted > inside the start tag", R"(<a title="a>b" href=/m>Mine</a>)", "Mine",
         linked("/m")},
        {"= starting an attribute name", "<a =x href=/m>Mine</a>", "Mine", linked("/m")},
        {"a formatting element closed around the link", "<b><a href=/m>x</b>Mine", "Mine",
         linked("/m")},
        {"a form closed around the link", "<form><a href=/m></form>Mine", "Mine", linked("/m")},
        {"a block closed around the link", "<div><a href=/m></div><p>Mine", "Mine", linked("/m")},
        {"a table inside the link", "<a href=/m><table><tr><td>Mine", "Mine", linked("/m")},
        {"a table inside the link, closed", "<a href=/m><table><tr><td>x</td></tr></table>Mine",
         "Mine", linked("/m")},
        {"a self-closing <a/> still opens a link", "<a href=/m/>Mine", "Mine", linked("/m/")},
        {"a new <a> closes the open one", "<a href=/1><b><a href=/2>Mine", "Mine", linked("/2")},
    });
}

// Which parts of the page a link holds, where end tags are missing or stray: as in a browser's
// tree, which keeps a link among the active formatting elements and opens a copy of it where
// text follows, but not around a comment, a script or a block that comes first.
TEST(PlaceOfMatch, TreeAroundTheLink) {
    // Shared expectations: a comment and a tag, each with no link around them.
    const MatchPlace comment = in(plain(), MatchContext::Comment);
    const MatchPlace tag = in(plain(), MatchContext::Tag);
    // A link closed along with its paragraph is opened again as a copy only where text or an
    // inline element such as img follows. A comment, a script or a block's start tag right after
    // it stays outside the link.
    check({
        {"text after the closed paragraph", "<p><a href=/m>x</p>Mine", "Mine", linked("/m")},
        {"a comment there", "<p><a href=/m>x</p><!-- Mine -->", "Mine", comment},
        {"a script there", "<p><a href=/m>x</p><script>Mine</script>", "Mine",
         in(plain(), MatchContext::Script)},
        {"a block there", "<p><a href=/m>x</p><div id=Mine>", "Mine", tag},
        {"text inside that block", "<p><a href=/m>x<div>Mine", "Mine", linked("/m")},
        {"an image re-opens the link", "<p><a href=/m>x</p><img alt=Mine>", "Mine",
         in(linked("/m"), MatchContext::Tag)},
        {"end tags in capitals", "<div><a href=/m>x</DIV><!-- Mine -->", "Mine", comment},
        {"the link re-opened by text right before an end tag", "<p><a href=/m><p>x</p><b>Mine",
         "Mine", linked("/m")},
        {"each end tag closes what it opened", "<DIV><a href=/m><h2><B>x</b></H2></a></dIv>Mine",
         "Mine", plain()},
        {"an end tag only like the innermost one's", "<a href=/m><b>x</b\t></a>Mine", "Mine",
         plain()},
        {"an end tag of a name the tree does not know", "<a href=/m><x-y>x</x-y>Mine", "Mine",
         linked("/m")},
        {"a link opened in a cell ends with it", "<table><tr><td><a href=/m>x<td>Mine", "Mine",
         plain()},
        {"a link around the table holds the next cell", "<a href=/m><table><tr><td>x</td><td>Mine",
         "Mine", linked("/m")},
        {"</a> in a cell leaves the outer link alone", "<a href=/m><table><td>x</a>Mine", "Mine",
         linked("/m")},
        {"a link in a cell inside a link", "<a href=/1><table><td><a href=/2>x</a>Mine", "Mine",
         linked("/1")},
        {"a form inside a form is dropped, not what follows",
         "<form><a href=/m><form id=Mine>x</form><!-- Mine -->", "Mine -->",
         in(linked("/m"), MatchContext::Comment)},
        {"</form> closes the form alone", "<a href=/m><form><b>x</form><!-- Mine -->", "Mine",
         in(linked("/m"), MatchContext::Comment)},
        {"a block inside a link moves out of it at </a>", "<a href=/m><div id=Mine>x</a>", "Mine",
         tag},
        {"but not when it closed first", "<a href=/m><div id=Mine>x</div></a>", "Mine",
         in(linked("/m"), MatchContext::Tag)},
        {"its content stays in a copy of the link", "<a href=/m><div>Mine</a>", "Mine",
         linked("/m")},
        {"a table closes a paragraph without quirks",
         "<!DOCTYPE html><p><a href=/m><table><tr><td>Mine", "Mine", plain()},
        {"but not in quirks mode", "<p><a href=/m><table><tr><td>Mine", "Mine", linked("/m")},
    });
}

TEST(PlaceOfMatch, ScriptData) {
    const MatchPlace script = in(plain(), MatchContext::Script);
    // Script data follows the standard's script states. </script> inside a string ends the script,
    // and so does </script> in an escaped run after <!--. Only a <script> inside that run starts a
    // double-escaped run, which holds a </script>.
    check({
        {"an end tag in a string ends the script", "<script>s='</script>Mine';</script>", "Mine",
         plain()},
        {"</scripts> does not", "<script>a</scripts>Mine</script>", "Mine", script},
        {"in an escaped run </script> still ends it", "<script><!-- a </script>Mine", "Mine",
         plain()},
        {"a double-escaped run holds </script>",
         "<script><!--<script>x</script>Mine</script>-->y</script>", "Mine", script},
        {"--> ends the escaped run", "<script><!--<script>--></script>Mine", "Mine", plain()},
        {"the double-escaped run ends at </script>", "<script><!--<script></script>x</script>Mine",
         "Mine", plain()},
        {"a script that is never closed", "<script><!--<script></script>Mine", "Mine", script},
        {"a style sheet ends at </style> even in a comment", "<style><!-- </style>Mine -->", "Mine",
         plain()},
        {"a script in a comment is no script", "<!-- <script> -->Mine", "Mine", plain()},
        {"a script inside a link", "<a href=/m><script>Mine</script>", "Mine",
         in(linked("/m"), MatchContext::Script)},
    });
}

TEST(PlaceOfMatch, CharacterReferences) {
    // Attribute values decode their references. Legacy names without ; are decoded except before =
    // or an alphanumeric. Unknown names and a bare &# stay as written. 0x80 names a windows-1252
    // character.
    check({
        {"named, numeric, hexadecimal", "<a href='/?a=1&amp;b=&lt;&gt;&quot;&#65;&#x42;&#X43'>Mine",
         "Mine", linked("/?a=1&b=<>\"ABC")},
        {"a legacy name before = or a letter stays", "<a href='/?x=1&copy=2&ampx'>Mine", "Mine",
         linked("/?x=1&copy=2&ampx")},
        {"a legacy name without ; elsewhere", "<a href='/?&amp,&lt;'>Mine", "Mine",
         linked("/?&,<")},
        {"an unknown name stays", "<a href='/?a&foo;'>Mine", "Mine", linked("/?a&foo;")},
        {"&# without digits stays", "<a href='/&#;&#x;'>Mine", "Mine", linked("/&#;&#x;")},
        {"code points beyond Unicode", "<a href='/&#1114112;&#0;'>Mine", "Mine",
         linked("/\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"0x80 to 0x9F name windows-1252 characters", "<a href='/&#x80;'>Mine", "Mine",
         linked("/\xE2\x82\xAC")},
        {"in an unquoted value", "<a href=/a&amp;b>Mine", "Mine", linked("/a&b")},
    });
    // A reference to a Chinese character comes out in UTF-8 on either page, as every href does.
    EXPECT_EQ(placeOf("<a href='/&#x4E2D;'>Mine</a>", "Mine", PageEncoding::Gbk),
              linked("/\xE4\xB8\xAD"));
    // 20013 is 0x4E2D written in decimal, so both calls expect the same bytes whatever the page's
    // charset.
    EXPECT_EQ(placeOf("<a href='/&#20013;'>Mine</a>", "Mine", PageEncoding::Utf8),
              linked("/\xE4\xB8\xAD"));
}

TEST(PlaceOfMatch, PageLevelRobots) {
    // Builds the expected page-wide flags, with no link and the default context.
    auto robots = [](bool noindex, bool nofollow) {
        MatchPlace p;
        p.noindex = noindex;
        p.nofollow = nofollow;
        return p;
    };
    const std::string body = "<body><p>Mine</p></body>";
    // A meta element counts when it is named robots, googlebot or baiduspider in any case and
    // stands in the head, before or after the match, or on a page with no head element. In the
    // body or inside a comment it counts for nothing.
    check({
        {"noindex and nofollow, any case",
         R"(<html><head><meta name="Robots" content="NoIndex, NOFOLLOW"></head>)" + body, "Mine",
         robots(true, true)},
        {"none means both", "<head><meta name=robots content=none></head>" + body, "Mine",
         robots(true, true)},
        {"only noindex", "<head><meta name=robots content='noindex,follow'></head>" + body, "Mine",
         robots(true, false)},
        {"white space between directives",
         "<head><meta name=robots content='noindex nofollow'></head>" + body, "Mine",
         robots(true, true)},
        {"googlebot", "<head><meta name=googlebot content=nofollow></head>" + body, "Mine",
         robots(false, true)},
        {"baiduspider", "<head><meta name=Baiduspider content=noindex></head>" + body, "Mine",
         robots(true, false)},
        {"another crawler", "<head><meta name=otherbot content=noindex></head>" + body, "Mine",
         robots(false, false)},
        {"another meta element", "<head><meta name=description content=noindex></head>" + body,
         "Mine", robots(false, false)},
        {"index, follow", "<head><meta name=robots content='index,follow'></head>" + body, "Mine",
         robots(false, false)},
        {"no head element", "<meta name=robots content=noindex><p>Mine</p>", "Mine",
         robots(true, false)},
        {"after the match, still in the head",
         "<head><title>Mine</title><meta name=robots content=noindex></head><body>x</body>", "Mine",
         in(robots(true, false), MatchContext::Title)},
        {"in the body it is not the page's",
         "<head></head><body><p>Mine</p><meta name=robots content=noindex></body>", "Mine",
         robots(false, false)},
        {"in a comment", "<head><!-- <meta name=robots content=noindex> --></head>" + body, "Mine",
         robots(false, false)},
        {"after a byte order mark", "\xEF\xBB\xBF<meta name=robots content=noindex><p>Mine</p>",
         "Mine", robots(true, false)},
        {"the meta element is the match", "<head><meta name=robots content=noindex></head>",
         "noindex", in(robots(true, false), MatchContext::Tag)},
        {"character references in the meta element",
         "<meta name=&#114;obots content='no&#105;ndex'><p>Mine</p>", "Mine", robots(true, false)},
    });
}

TEST(PlaceOfMatch, XRobotsTagHeader) {
    struct HeaderCase {
        std::string header;
        bool noindex, nofollow;
    };
    // A user-agent prefix limits the directives after it to that crawler, up to the next line
    // break. Directives the reader does not know, including a date with colons in it, set nothing.
    const HeaderCase cases[] = {
        {"", false, false},
        {"noindex", true, false},
        {"NoIndex, NoFollow", true, true},
        {"none", true, true},
        {"all", false, false},
        {"googlebot: nofollow", false, true},
        {"otherbot: noindex, nofollow", false, false},
        {"otherbot: noindex\nnofollow", false, true},
        {"noindex\r\notherbot: nofollow", true, false},
        {"unavailable_after: 25 Jun 2010 15:00:00 PST", false, false},
        {"max-snippet: 20, noindex", true, false},
        {"googlebot: unavailable_after: 25 Jun 2010 15:00:00 PST", false, false},
        {"noarchive, nosnippet", false, false},
    };
    for (const auto& c : cases) {
        // Offset 3 and length 4 cover the four letters between <p> and </p>.
        const MatchPlace p = placeOfMatch("<p>Mine</p>", 3, 4, PageEncoding::Utf8, c.header);
        EXPECT_EQ(p.noindex, c.noindex) << c.header;
        EXPECT_EQ(p.nofollow, c.nofollow) << c.header;
    }
    // The header and the page add up.
    const MatchPlace both = placeOfMatch("<meta name=robots content=nofollow><p>Mine</p>", 38, 4,
                                         PageEncoding::Utf8, "noindex");
    EXPECT_TRUE(both.noindex);
    EXPECT_TRUE(both.nofollow);
}

// "友情链接" and "中文" in both charsets.
const std::string kGbkAnchor = "\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3";
const std::string kGbkWord = "\xD6\xD0\xCE\xC4";
const std::string kUtf8Anchor = "\xE5\x8F\x8B\xE6\x83\x85\xE9\x93\xBE\xE6\x8E\xA5";
const std::string kUtf8Word = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(PlaceOfMatch, Charsets) {
    // The address comes back in UTF-8 whatever the page's charset.
    const std::string gbkHref = "http://mine.example/" + kGbkWord + ".html?q=" + kGbkWord;
    // The same address as gbkHref in UTF-8: offsets are counted in the GBK page's own bytes, but
    // the expected href is the UTF-8 form.
    const std::string href = "http://mine.example/" + kUtf8Word + ".html?q=" + kUtf8Word;
    const std::string gbkPage = "<html><head><meta charset=gbk><title>" + kGbkWord +
                                "</title></head><body><p>" + kGbkWord + "</p><a href=\"" + gbkHref +
                                "\" rel=nofollow>" + kGbkAnchor + "</a></body></html>";
    // A match in the anchor text and a match inside the href both give the same link and rel.
    EXPECT_EQ(placeOf(gbkPage, kGbkAnchor, PageEncoding::Gbk), linked(href, {"nofollow"}));
    EXPECT_EQ(placeOf(gbkPage, "mine.example", PageEncoding::Gbk), linked(href, {"nofollow"}));
    // A match in <p>'s start tag is a tag with no link.
    EXPECT_EQ(placeOf(gbkPage, "<p>", PageEncoding::Gbk), in(plain(), MatchContext::Tag));

    const std::string utf8Page = "<html><head><meta charset=utf-8><title>" + kUtf8Word +
                                 "</title></head><body><p>" + kUtf8Word +
                                 "</p><a href=\"http://mine.example/" + kUtf8Word + ".html\">" +
                                 kUtf8Anchor + "</a></body></html>";
    EXPECT_EQ(placeOf(utf8Page, kUtf8Anchor), linked("http://mine.example/" + kUtf8Word + ".html"));

    // GBK second bytes that are ASCII letters and signs ("乗" 81 51, "亅" 81 7C, "乗" after
    // '<'): none is read as markup.
    const std::string trails = "\x81\x51\x81\x7C\x81\x5C";
    // The two-byte characters stand right after a < and inside the href, where a second byte read
    // alone as ASCII would change the tags. The expected href converts them with gbkToUtf8.
    const std::string gbkTricky = "<p><" + trails + "<a href=\"/" + trails + "\" rel=ugc>" +
                                  kGbkAnchor + "</a><" + trails + "/p> x";
    EXPECT_EQ(placeOf(gbkTricky, kGbkAnchor, PageEncoding::Gbk),
              linked("/" + gbkToUtf8(trails), {"ugc"}));
    // The text after the last run of characters is outside the link.
    EXPECT_EQ(placeOf(gbkTricky, " x", PageEncoding::Gbk), plain());

    // Bytes that are not UTF-8 on a UTF-8 page change nothing around them.
    const std::string broken = "<p>\xC4\xFF\xE4\xB8</p><!-- \xFF --><a href=/m>\xE4Mine\xFF</a>";
    // Invalid bytes sit before and after the match, in a paragraph and in a comment, and the link
    // around the match is still found.
    EXPECT_EQ(placeOf(broken, "Mine"), linked("/m"));

    // A character with no code page 936 form keeps its own (it once became '?'), on a UTF-8 page
    // and, written as a character reference, on a GBK one.
    EXPECT_EQ(placeOf("<a href=\"/\xF0\x9F\x98\x80\">Mine</a>", "Mine"),
              linked("/\xF0\x9F\x98\x80"));
    EXPECT_EQ(placeOf("<a href=\"/&not;&#xD55C;\">Mine</a>", "Mine", PageEncoding::Gbk),
              linked("/\xC2\xAC\xED\x95\x9C"));
    // A non-ASCII character in the name makes another element, as in a browser.
    EXPECT_EQ(placeOf("<a" + kUtf8Word + " href=/m>Mine</a>", "Mine"), plain());
}

TEST(PlaceOfMatch, OffsetsAtTheEdges) {
    const std::string page = "<a href=/m>Mine</a>";
    // A match at the page's last byte, and one that runs to its end.
    EXPECT_EQ(placeOfMatch(page, page.size() - 1, 1, PageEncoding::Utf8, {}), linked("/m"));
    EXPECT_EQ(placeOfMatch(page, 0, page.size(), PageEncoding::Utf8, {}), linked("/m"));
    // An empty feature matches at the start of the page, here the start of a link.
    EXPECT_EQ(placeOfMatch(page, 0, 0, PageEncoding::Utf8, {}), linked("/m"));
    // Offset 0 is now the x before the link, outside it.
    EXPECT_EQ(placeOfMatch("x" + page, 0, 0, PageEncoding::Utf8, {}), plain());
    // An offset beyond the page tells only what holds for the whole page.
    EXPECT_EQ(placeOfMatch(page, page.size(), 4, PageEncoding::Utf8, "noindex"),
              with(plain(), &MatchPlace::noindex));
    // Even npos for both the offset and the length, whose sum wraps around in size_t, gives only
    // the page-wide result.
    EXPECT_EQ(placeOfMatch(page, std::string::npos, std::string::npos, PageEncoding::Utf8, {}),
              plain());
    EXPECT_EQ(placeOfMatch("", 0, 0, PageEncoding::Gbk, {}), plain());
    // Zero bytes and control characters are text.
    const std::string zeros = "<a href=/m>\0\x01Mine\x7F</a>"s;
    EXPECT_EQ(placeOfMatch(zeros, zeros.find("Mine"), 4, PageEncoding::Utf8, {}), linked("/m"));
}

TEST(PlaceOfMatch, ManyThreadsAtOnce) {
    std::vector<std::string> pages;
    // The pages alternate noindex and all in the head, and each has its own comment and href, so a
    // result mixed up between threads would show.
    for (int i = 0; i < 8; ++i)
        pages.push_back("<head><meta name=robots content=" +
                        std::string(i % 2 ? "noindex" : "all") + "></head><!-- " +
                        std::to_string(i) + " --><a href=/" + std::to_string(i) + ">Mine</a>");
    // These results are computed on this thread first. The pages are ASCII only, so reading them
    // as GBK in the threads must give the same results.
    std::vector<MatchPlace> alone;
    for (const auto& page : pages)
        alone.push_back(placeOf(page, "Mine"));
    std::vector<std::thread> threads;
    // Each thread writes only its own counter, so no counter is shared; they are compared after
    // join.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // (round + t) % 8 puts the four threads on different pages at the same moment.
                const std::size_t i = (round + t) % pages.size();
                const std::string& page = pages[i];
                if (placeOfMatch(page, page.find("Mine"), 4, PageEncoding::Gbk, {}) != alone[i])
                    ++wrong[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Random pages of markup pieces: nothing crashes, and the page-level flags do not depend on
// where the match is.
TEST(PlaceOfMatch, RandomMarkup) {
    // Fragments chosen to leave constructs half open: attributes, quotes, comments, scripts,
    // CDATA, processing instructions and character references. Bytes outside ASCII, valid and not,
    // are mixed in.
    const std::vector<std::string> pieces = {
        "<a href=",
        "<a href=\"/x\">",
        "</a>",
        "\"",
        "'",
        "<!--",
        "-->",
        "<script>",
        "</script>",
        "<style>",
        "</style>",
        "<noscript>",
        "</noscript>",
        "<textarea>",
        "</textarea>",
        "<",
        ">",
        "/>",
        "&amp;",
        "&#",
        "<meta name=robots content=noindex>",
        "<head>",
        "</head>",
        "<body>",
        "<p>",
        "<![CDATA[",
        "]]>",
        "<?x ",
        "<!DOCTYPE html>",
        "\xD6\xD0",
        "\xE4\xB8\xAD",
        "\xC4",
        "\xFF",
        " ",
        "Mine",
        "\r\n",
        "<title>",
        "<svg><a xlink:href=/s>",
    };
    std::mt19937 random(20240607);
    for (int round = 0; round < 400; ++round) {
        std::string page;
        // From 0 to 40 pieces, so empty pages occur too.
        const int count = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < count; ++i)
            page += pieces[random() % pieces.size()];
        // Odd rounds read the page as GBK and even rounds as UTF-8.
        const auto charset = round % 2 ? PageEncoding::Gbk : PageEncoding::Utf8;
        std::optional<MatchPlace> first;
        // Offsets step by 1 to 7, up to and including the page's size, and lengths of 0 to 11 may
        // run past the end. The flags at the first offset are what every later offset must give.
        for (std::size_t offset = 0; offset <= page.size(); offset += 1 + random() % 7) {
            const std::size_t length = random() % 12;
            const MatchPlace p = placeOfMatch(page, offset, length, charset, {});
            if (!first)
                first = p;
            EXPECT_EQ(p.noindex, first->noindex) << page << " at " << offset;
            EXPECT_EQ(p.nofollow, first->nofollow) << page << " at " << offset;
        }
    }
}

// Rows of every kind of place, far into a long page; each row's pieces still come out at their
// own places, with the rows shifted by every remainder.
TEST(PlaceOfMatch, PlacesHoldFarIntoThePage) {
    std::string page = "<html><head><title>rows</title></head><body>\n";
    std::vector<std::size_t> rowStarts;
    // 3000 rows, each with a link, plain text, a comment, a script and UTF-8 text. i % 13 leading
    // spaces shift the rows by 0 to 12 bytes.
    for (int i = 0; i < 3000; ++i) {
        rowStarts.push_back(page.size());
        const std::string n = std::to_string(i);
        page += "<p>" + std::string(i % 13, ' ') + "<a href=/" + n + ">L" + n + "!</a> T" + n +
                "! <!-- C" + n + "! --><script>S" + n + "!</script>" + kUtf8Word + "</p>\n";
    }
    // Every 97th row is checked, 31 rows from 0 to 2910.
    for (int i = 0; i < 3000; i += 97) {
        const std::string n = std::to_string(i);
        auto at = [&](const std::string& what) {
            // The ! that ends each name keeps L1! from matching the start of L10!. Searching from
            // the row's start finds the occurrence in that row.
            const std::size_t offset = page.find(what, rowStarts[i]);
            return placeOfMatch(page, offset, what.size(), PageEncoding::Utf8, {});
        };
        EXPECT_EQ(at("L" + n + "!"), linked("/" + n)) << i;
        EXPECT_EQ(at("T" + n + "!"), plain()) << i;
        EXPECT_EQ(at("C" + n + "!"), in(plain(), MatchContext::Comment)) << i;
        EXPECT_EQ(at("S" + n + "!"), in(plain(), MatchContext::Script)) << i;
    }
}

// Pages built to make a reader that compares tags with its open elements, or attributes with
// each other, take quadratic time: each is read to its end, to the right answer.
TEST(PlaceOfMatch, HostilePagesAreReadToTheEnd) {
    const std::string match = "<a href=/m>Mine</a>";
    // 200,000 open divs, followed by as many end tags of an element that is never open, so each
    // stray </x> meets a stack 200,000 deep.
    std::string divs;
    for (int i = 0; i < 200000; ++i)
        divs += "<div>";
    for (int i = 0; i < 200000; ++i)
        divs += "</x>";
    std::string attributes = "<p";
    // The > inside each quoted value must not end the tag.
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string(i) + "='>'";
    attributes += ">";
    std::string links;
    // Each repetition opens a link, a formatting element, a table and a cell, and adds an empty
    // comment and a double-escaped script.
    for (int i = 0; i < 100000; ++i)
        links += "<a href=/x><b><table><td><!--><script><!--<script></script>--></script>";
    // The link is never closed. Each repetition opens three formatting elements and adds end tags
    // of elements that are not open.
    std::string unclosed = "<a href=/m>";
    for (int i = 0; i < 100000; ++i)
        unclosed += "<font><b><i></div></p></td>";
    check({
        {"N <div> then N stray end tags", divs + match, "Mine", linked("/m")},
        {"a tag with 100,000 attributes", attributes + match, "Mine", linked("/m")},
        {"the match in that tag", attributes + match, "a99999", in(plain(), MatchContext::Tag)},
        {"links, tables, comments and scripts over and over", links + "</a>" + match, "Mine",
         linked("/m")},
        {"a link that stays open through everything", unclosed + "Mine", "Mine", linked("/m")},
    });
}

// The peak resident memory of this process since the last call, in KiB; -1 where Linux does not
// tell or let it be reset.
long peakKiBSinceLastCall() {
    // VmHWM is the process's peak resident size. Writing 5 to clear_refs resets it to the current
    // resident size, so the next call reads the peak since this one.
    const long peak = test::statusKiB("VmHWM:");
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // The stream's state after the flush tells whether the reset was accepted. A failed open or
    // write gives -1.
    return clear ? peak : -1;
}

// How much the peak memory rises above the memory in use now while `f` runs, in KiB; -1 when
// it cannot be told.
template <class F>
long peakGrowthKiB(F f) {
    // Without a way to measure, f still runs, so the test still checks its result.
    if (!test::kMemoryMeasurable) {
        f();
        return -1;
    }
    // The first call only resets the peak. The second reads the peak right after that reset, close
    // to the memory in use, as the baseline.
    peakKiBSinceLastCall();
    const long before = peakKiBSinceLastCall();
    f();
    const long after = peakKiBSinceLastCall();
    // A zero or negative reading on either side gives -1, which the callers treat as no
    // measurement.
    return before > 0 && after > 0 ? after - before : -1;
}

// A huge page with the match near its start is placed in bounded memory: the comment that
// follows the match, many times the size of all before it, is never held.
TEST(PlaceOfMatch, LargePageReadOnlyToTheMatch) {
    std::string page =
        "<html><head><meta name=robots content=nofollow></head><body>"
        "<a href=/m rel=sponsored>Mine</a><!-- ";
    // 64 MiB of comment follow the match, against a 16 MiB limit on growth (16 * 1024 KiB), so
    // holding the comment would fail the test.
    page.append(std::size_t{64} << 20, 'c');
    page += " --></body></html>";
    MatchPlace p;
    const long grown = peakGrowthKiB([&] { p = placeOf(page, "Mine"); });
    MatchPlace expected = linked("/m", {"sponsored"});
    // nofollow comes from the meta element in the head, before the match.
    expected.nofollow = true;
    EXPECT_EQ(p, expected);
    if (grown >= 0) {
        EXPECT_LT(grown, 16 * 1024) << "KiB of peak memory while placing the match";
    }
}

// Late in a large page the whole way to the match is read, in bounded memory.
TEST(PlaceOfMatch, LargePageMatchFarIn) {
    std::string page = "<html><head></head><body>";
    const std::string row = "<div class=row><a href=/x>x</a> text &amp; more <!-- c --></div>\n";
    // Rows are added until the page reaches 16 MiB, so the bytes before the match alone equal the
    // memory limit.
    while (page.size() < (std::size_t{16} << 20))
        page += row;
    page += "<a href=/m>Mine</a></body></html>";
    MatchPlace p;
    const long grown = peakGrowthKiB([&] { p = placeOf(page, "Mine"); });
    EXPECT_EQ(p, linked("/m"));
    if (grown >= 0) {
        EXPECT_LT(grown, 16 * 1024) << "KiB of peak memory while placing the match";
    }
}

}  // namespace
}  // namespace tq::check
