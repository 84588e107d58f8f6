// What the outcome of a check costs beside the fetch of its page. A 16 KB page of the usual kind
// (scripts and styles in the head, navigation, paragraphs, comments, a links block at the foot)
// holds the feature in a link a quarter of the way in, or in the last link. Interleaved rounds,
// each figure the median call of its round, of:
//   the program's fetch of the page from a loopback server (Fetcher::get), the baseline;
//   the search a check makes today (page text, character set, search);
//   placing the match in the markup (what a present page now adds);
//   reading the outcome from the check's result.
// Also the size of one outcome as kept per result line.
//
//   tq_bench_outcome [calls per round, default 1000] [rounds, default 7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "httpserver.h"
#include "net/fetch.h"
#include "outcome/outcome.h"
#include "page/find.h"
#include "page/markup.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tq::check;

const std::string kFeature = R"(<a href="http://mine.example/" target="_blank">)";

std::string page16k(bool matchEarly) {
    std::string head =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>News</title>"
        "<meta name=\"robots\" content=\"index,follow\">"
        "<style>body{margin:0} .nav a{color:#333} .foot{font-size:12px}</style>"
        "<script>var a = '<a href=x>'; function f(){ return a < 3; }</script></head><body>";
    std::string body = "<div class=\"nav\">";
    for (int i = 0; i < 20; ++i)
        body +=
            "<a href=\"/section/" + std::to_string(i) + "\">Section " + std::to_string(i) + "</a> ";
    body += "</div>";
    std::string paragraphs;
    int n = 0;
    while (head.size() + body.size() + paragraphs.size() < 15000) {
        paragraphs += "<p class=\"t\">This is paragraph " + std::to_string(n) +
                      " of the article, with <b>bold</b> words and a <a href=\"/more/" +
                      std::to_string(n) + "\">link</a>.</p>\n";
        if (n % 7 == 3)
            paragraphs += "<!-- ad slot " + std::to_string(n) + " -->\n";
        if (matchEarly && n == 12)
            paragraphs += kFeature + "mine</a>\n";
        ++n;
    }
    std::string foot = "<div class=\"foot\">";
    for (int i = 0; i < 8; ++i)
        foot += "<a href=\"http://friend" + std::to_string(i) + ".example/\">friend</a> ";
    if (!matchEarly)
        foot += kFeature + "mine</a>";
    foot += "</div></body></html>";
    return head + body + paragraphs + foot;
}

double medianUs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double timeOne(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

volatile std::size_t sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    tq::test::clearProxyEnvironment();

    for (bool early : {true, false}) {
        const std::string page = page16k(early);
        tq::test::HttpServer server([&](const tq::test::Request&) {
            return tq::test::Action::reply(
                tq::test::response(200, page, {"Content-Type: text/html; charset=utf-8"}));
        });
        Fetcher fetcher;
        const std::string url = server.url("/page");
        const PreparedFeature feature(kFeature);
        std::vector<double> fetchR, searchR, placeR, outcomeR;
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> fetchT, searchT, placeT, outcomeT;
            CheckResult result;
            std::string text;
            for (int i = 0; i < calls; ++i) {
                fetchT.push_back(timeOne([&] { result.fetch = fetcher.get(url); }));
                searchT.push_back(timeOne([&] {
                    text = pageText(result.fetch.body);
                    result.encoding = pageEncoding(text, result.fetch.contentType);
                    result.position = findFeature(text, feature, result.encoding);
                    result.present = isPresent(result.position);
                }));
                placeT.push_back(timeOne([&] {
                    result.place =
                        placeOfMatch(text, std::size_t(result.position - 1), feature.utf8().size(),
                                     result.encoding, result.fetch.robotsTag);
                }));
                outcomeT.push_back(timeOne([&] { sink = sink + outcomeOf(result).bytes; }));
            }
            if (!result.present || !result.place.link)
                std::printf("the match was not found or not placed in a link\n");
            fetchR.push_back(medianUs(fetchT));
            searchR.push_back(medianUs(searchT));
            placeR.push_back(medianUs(placeT));
            outcomeR.push_back(medianUs(outcomeT));
        }
        const double fetch = medianUs(fetchR);
        std::printf("16 KB page (%zu bytes), match %s; median of %d rounds of %d calls:\n",
                    page.size(), early ? "a quarter of the way in" : "in the last link", rounds,
                    calls);
        std::printf("  loopback fetch (Fetcher::get)   %8.1f us  (baseline)\n", fetch);
        std::printf("  page text + search, as today    %8.1f us  (%5.1f%%)\n", medianUs(searchR),
                    100 * medianUs(searchR) / fetch);
        std::printf("  placeOfMatch, present pages     %8.1f us  (%5.1f%%)\n", medianUs(placeR),
                    100 * medianUs(placeR) / fetch);
        std::printf("  outcomeOf                       %8.1f us  (%5.1f%%)\n", medianUs(outcomeR),
                    100 * medianUs(outcomeR) / fetch);
    }
    std::printf("sizeof(Outcome) %zu bytes, sizeof(CheckResult) %zu bytes\n", sizeof(Outcome),
                sizeof(CheckResult));
    return 0;
}
