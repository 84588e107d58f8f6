// What placing a match in the markup costs beside the fetch of the same page.
//
// The usual page: 16 KB of the usual kind (head with scripts and styles, navigation, paragraphs,
// comments, a links block at the bottom) with the match in its last link, the worst case for a
// page of that size, and a match a quarter of the way in. Interleaved rounds, each figure the
// median call of its round, of: placeOfMatch, a bare libcurl fetch of the page from a loopback
// server, and where installed libxml2's SAX parse of the whole page with empty callbacks and
// gumbo's parse of the whole page (the parsers not chosen).
// Hostile pages, built to make a careless reader quadratic, with the match at their end: N <div>
// then N </x> at 0.36 to 2.88 MB, and 32 MiB of nested tags, stray end tags, a tag with 100,000
// attributes, comment and script tricks; the median of five placements each.
// Huge bodies: 256 MiB, match early and match at the very end: time and peak memory.
//
//   tq_bench_markup [calls per round, default 2000] [rounds, default 7] [skip the 256 MiB part: 0]
//   tq_bench_markup profile [calls]: only the placement in the usual page (the median call),
//   also for a profiler such as
//   valgrind --tool=callgrind --toggle-collect='tq::check::placeOfMatch*'
//   tq_bench_markup page: writes the usual page to the standard output
#if TQ_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barefetch.h"
#include "httpserver.h"
#include "memory.h"
#include "page/markup.h"
#include "threadcpu.h"
#if TQ_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using tq::check::MatchPlace;
using tq::check::PageEncoding;
using tq::check::placeOfMatch;

const std::string kFeature = R"(<a href="http://mine.example/" target="_blank">)";

// "新闻中心", "这是一段正文", "友情链接" in UTF-8.
const std::string kNews = "\xE6\x96\xB0\xE9\x97\xBB\xE4\xB8\xAD\xE5\xBF\x83";
const std::string kProse =
    "\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\x80\xE6\xAE\xB5\xE6\xAD\xA3\xE6\x96\x87";
const std::string kLinks = "\xE5\x8F\x8B\xE6\x83\x85\xE9\x93\xBE\xE6\x8E\xA5";

std::string page16k() {
    std::string p =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        kNews +
        " - example</title>\n"
        "<meta name=\"keywords\" content=\"news,example\">\n"
        "<meta name=\"robots\" content=\"index,follow\">\n"
        "<link rel=\"stylesheet\" href=\"/static/site.css?v=3\">\n"
        "<style>body{margin:0;font:14px/1.5 sans-serif}.nav a{color:#333}"
        ".links li{display:inline-block;margin:0 6px}</style>\n"
        "<script>var _hmt=_hmt||[];(function(){var hm=document.createElement('script');"
        "hm.src='https://stats.example/hm.js?1';var s=document.getElementsByTagName('script')[0];"
        "if(s&&s.parentNode){s.parentNode.insertBefore(hm,s);}})();</script>\n"
        "</head>\n<body>\n<header class=\"top\"><nav class=\"nav\"><ul>\n";
    for (int i = 0; i < 12; ++i)
        p += "<li><a href=\"/channel/" + std::to_string(i) + "/\">" + kNews + "</a></li>\n";
    p += "</ul></nav></header>\n<main><section class=\"list\">\n";
    const std::string tail = "</section></main>\n<footer><div class=\"links\"><h3>" + kLinks +
                             "</h3><ul>\n<li><a href=\"http://friend.example/\">friend</a></li>"
                             "\n<li>" +
                             kFeature + "Mine " + kLinks +
                             "</a></li>\n</ul></div>"
                             "<p>&copy; 2024 example</p></footer>\n</body>\n</html>\n";
    for (int i = 0; p.size() + tail.size() < 16 * 1024 - 400; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                p += "<article class=\"item\"><h2><a href=\"/news/2024/" + n + ".html\" title=\"" +
                     kNews + "\">" + kNews + " " + n + "</a></h2>\n";
                break;
            case 1:
                p += "<p class=\"summary\">" + kProse + kProse + " some text &amp; more, " +
                     "<b>bold</b> and <span class=\"tag\">tag</span>.</p>\n";
                break;
            case 2:
                p += "<!-- item " + n + " --><div class=\"thumb\"><img src=\"/img/" + n +
                     ".jpg\" alt=\"\" width=\"120\" height=\"80\"></div>\n";
                break;
            default:
                p += "<div class=\"meta\"><span>2024-06-0" + std::to_string(i % 9 + 1) +
                     "</span> <a href=\"/tag/" + n + "\" rel=\"tag\">#" + n +
                     "</a></div></article>\n";
        }
    }
    return p + tail;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Times {
    double median;  // of one call: a call that a busy machine stalls does not move it
    double mean;
};

template <class F>
Times timesPerCall(int calls, F f) {
    std::vector<double> each;
    each.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        f();
        each.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    double sum = 0;
    for (double t : each)
        sum += t;
    return {median(std::move(each)), sum / calls};
}

template <class F>
double microsPerCall(int calls, F f) {
    return timesPerCall(calls, f).median;
}

int sink = 0;

#if TQ_HAVE_LIBXML2
void libxmlWholeParse(const std::string& page) {
    htmlSAXHandler sax{};
    sax.startElement = [](void*, const xmlChar*, const xmlChar**) { ++sink; };
    sax.endElement = [](void*, const xmlChar*) { ++sink; };
    sax.characters = [](void*, const xmlChar*, int) { ++sink; };
    sax.comment = [](void*, const xmlChar*) { ++sink; };
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(page.data(), static_cast<int>(page.size()));
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED);
    htmlParseDocument(ctxt);
    htmlFreeParserCtxt(ctxt);
}
#endif

// N <div> start tags, then N stray </x> end tags, then the match.
std::string divsThenStrayEnds(std::size_t bytes) {
    const std::size_t n = bytes / 9;
    std::string page;
    page.reserve(bytes + 128);
    for (std::size_t i = 0; i < n; ++i)
        page += "<div>";
    for (std::size_t i = 0; i < n; ++i)
        page += "</x>";
    return page + kFeature + "Mine</a>";
}

// Every trick at once, repeated to `bytes`, then the match.
std::string hostilePage(std::size_t bytes) {
    std::string page = "<html><head><title>t</title></head><body><p";
    page.reserve(bytes + 128);
    for (int i = 0; i < 100000; ++i)
        page += " a" + std::to_string(i) + (i % 3 == 0 ? "=1" : i % 3 == 1 ? "='2'" : "=\"3\"");
    page += ">";
    const std::string pieces[] = {
        "<div><span><b><i><em><font><table><tr><td><a href=/x>",
        "</x></y></td></table></b></a></span>",
        "<!--><!---><!-- x --!><!-- <!-- -- > ---><!---->",
        "<script><!--<script>x</script>--></script><script>a</scripts></script>",
        "<script><!-- a </script><style><!-- </style>",
        "<!x <a href=y><?p <a><![CDATA[<b>]]><a/href=z>",
        "<title>a</titlex></title><textarea><a></textarea >",
        "&amp;&#x41;&copy=1 < a <> </> </ x>",
    };
    for (std::size_t i = 0; page.size() < bytes; ++i)
        page += pieces[i % std::size(pieces)];
    return page + kFeature + "Mine</a>";
}

// Wall time, and the thread's CPU time, which a busy machine does not stretch.
void hostile(const char* what, const std::string& page) {
    const std::size_t offset = page.rfind(kFeature);
    std::vector<double> ms, cpu;
    bool linked = true;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const double cpuStart = tq::bench::threadCpuSeconds();
        const MatchPlace p = placeOfMatch(page, offset, kFeature.size(), PageEncoding::Utf8, {});
        cpu.push_back((tq::bench::threadCpuSeconds() - cpuStart) * 1e3);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        linked = linked && p.link && p.link->href == "http://mine.example/";
    }
    std::printf("  %-44s %6.2f MB: %9.2f ms wall, %9.2f ms CPU%s\n", what, page.size() / 1e6,
                median(ms), median(cpu), linked ? "" : "  [link not found]");
}

// Peak resident memory in MiB since the previous call (Linux resets the mark on request).
long peakMiBSinceLastCall() {
    const long peak = tq::test::statusKiB("VmHWM:") / 1024;
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak;
}

void hugeBody(const char* what, const std::string& page, std::size_t offset) {
    peakMiBSinceLastCall();
    const long before = peakMiBSinceLastCall();
    const auto start = Clock::now();
    const MatchPlace p = placeOfMatch(page, offset, kFeature.size(), PageEncoding::Utf8, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = peakMiBSinceLastCall();
    std::printf("256 MiB body, %s: %.3f s, peak %ld MiB with the page's own %zu MiB (+%ld MiB)%s\n",
                what, seconds, peak, page.size() >> 20, peak - before,
                p.link ? "" : "  [link not found]");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "page") == 0) {
        const std::string page = page16k();
        std::fwrite(page.data(), 1, page.size(), stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "profile") == 0) {
        const std::string page = page16k();
        const std::size_t offset = page.rfind(kFeature);
        const int calls = argc > 2 ? std::atoi(argv[2]) : 100;
        const double us = microsPerCall(calls, [&] {
            sink +=
                placeOfMatch(page, offset, kFeature.size(), PageEncoding::Utf8, {}).link ? 1 : 0;
        });
        std::printf("placeOfMatch %.2f us (median of %d calls)\n", us, calls);
        return sink == calls ? 0 : 1;
    }
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const bool huge = argc > 3 ? std::atoi(argv[3]) != 0 : true;
    for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"})
        ::unsetenv(v);

    const std::string page = page16k();
    const std::size_t offset = page.rfind(kFeature);
    const MatchPlace check = placeOfMatch(page, offset, kFeature.size(), PageEncoding::Utf8, {});
    if (!check.link || check.link->href != "http://mine.example/") {
        std::fprintf(stderr, "the benchmark page does not place its match in the link\n");
        return 1;
    }

    tq::test::HttpServer server([&](const tq::test::Request&) {
        return tq::test::Action::reply(tq::test::response(200, page));
    });
    const std::string url = server.url("/page.html");
    if (tq::bench::bareFetch(url) != page) {
        std::fprintf(stderr, "the loopback fetch did not bring the page\n");
        return 1;
    }
    const int fetches = std::max(1, calls / 10);

    // A match a quarter of the way in: the page is read only that far (and to the head's end).
    const std::size_t quarter = page.find("<a ", page.size() / 4);

    std::vector<double> ours, early, fetch, fetchMean, floor, gumbo;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(microsPerCall(calls, [&] {
            sink +=
                placeOfMatch(page, offset, kFeature.size(), PageEncoding::Utf8, {}).link ? 1 : 0;
        }));
        early.push_back(microsPerCall(calls, [&] {
            sink += placeOfMatch(page, quarter, 3, PageEncoding::Utf8, {}).link ? 1 : 0;
        }));
        const Times f = timesPerCall(fetches, [&] { sink += tq::bench::bareFetch(url).size(); });
        fetch.push_back(f.median);
        fetchMean.push_back(f.mean);
#if TQ_HAVE_LIBXML2
        floor.push_back(microsPerCall(calls, [&] { libxmlWholeParse(page); }));
#endif
#if TQ_HAVE_GUMBO
        gumbo.push_back(microsPerCall(calls / 4, [&] {
            GumboOutput* out =
                gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
            sink += out->root != nullptr;
            gumbo_destroy_output(&kGumboDefaultOptions, out);
        }));
#endif
        std::printf(
            "round %d: placeOfMatch %.1f us (quarter way in %.1f us), loopback fetch %.1f us",
            r + 1, ours.back(), early.back(), fetch.back());
        if (!floor.empty())
            std::printf(", libxml2 SAX %.1f us", floor.back());
        if (!gumbo.empty())
            std::printf(", gumbo %.1f us", gumbo.back());
        std::printf("\n");
    }
    const double f = median(fetch);
    std::printf("page %zu bytes, match at byte %zu; medians of %d rounds:\n", page.size(), offset,
                rounds);
    std::printf(
        "  bare libcurl loopback fetch of the page: %8.1f us  (mean of all fetches %.1f us)\n", f,
        median(fetchMean));
    std::printf("  placeOfMatch:                            %8.1f us  (%.0f%% of the fetch)\n",
                median(ours), 100 * median(ours) / f);
    std::printf("  placeOfMatch, match a quarter way in:    %8.1f us  (%.0f%% of the fetch)\n",
                median(early), 100 * median(early) / f);
    if (!floor.empty())
        std::printf("  libxml2 SAX, whole page, empty handlers: %8.1f us  (%.0f%% of the fetch)\n",
                    median(floor), 100 * median(floor) / f);
    if (!gumbo.empty())
        std::printf("  gumbo, whole page (builds the tree):     %8.1f us  (%.0f%% of the fetch)\n",
                    median(gumbo), 100 * median(gumbo) / f);

    std::printf("hostile pages, match at the end, median of 5 placements:\n");
    for (std::size_t kb : {360, 720, 1440, 2880})
        hostile("N <div> then N </x>", divsThenStrayEnds(kb * 1000));
    hostile("every trick, 100,000 attributes on one tag", hostilePage(std::size_t{32} << 20));

    if (huge) {
        const std::size_t size = std::size_t{256} << 20;
        std::string body = "<!DOCTYPE html><html><head><title>big</title></head><body>";
        body.reserve(size + 4096);
        const std::size_t headEnd = body.size();
        body += "<p>" + kFeature + "Mine</a></p>\n";
        const std::string row = "<div class=\"row\"><a href=\"/x/1.html\">" + kNews +
                                "</a> text &amp; more <!-- c --><b>b</b></div>\n";
        while (body.size() + row.size() < size - 256)
            body += row;
        const std::size_t late = body.size();
        body += kFeature + "Mine</a></body></html>\n";
        hugeBody("match right after the head", body, headEnd + 3);
        hugeBody("match at the very end", body, late);
    }
    return sink == 42 ? 1 : 0;
}
