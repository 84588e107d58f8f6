// A long pass through the real window while the loopback server misbehaves in every way a page
// can: each member must still get exactly one line with the right marker, the window must answer
// in the end, and the memory the pages took must be given back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands_window.h"
#include "eventloop.h"
#include "httpserver.h"
#include "memory.h"
#include "net/fetch.h"
#include "outcome/texts.h"
#include "pass/pass.h"
#include "refusingport.h"
#include "ui/boxtext.h"
#include "ui/controller.h"
#include "ui/controlnames.h"

namespace tq::ui {
namespace {

using test::Action;
using test::HttpServer;
using test::Request;
using test::response;

// The checks talk to 127.0.0.1 directly; a proxy from the caller's environment would stand in
// between. Cleared before main, so before any thread exists.
const bool kNoProxy = (test::clearProxyEnvironment(), true);

constexpr int kMembers = 2000;
constexpr std::size_t kHugeBody = 64u << 20;
const std::string kFeature = "<a href=\"http://mine.example/\">\xCE\xD2\xB5\xC4</a>";

// What the server does for one member, and whether the feature counts as present.
enum class Kind {
    Present,
    Gone,
    NotFoundWith,
    NotFoundWithout,
    ErrorWith,
    ErrorWithout,
    RedirectToPresent,  // the 302 body lacks the feature, the target has it
    RedirectToGone,     // the 301 body has the feature, the target lacks it
    ZeroBeforeFeature,
    EmptyBody,
    EmptyBodyNoLength,
    Refused,
    ResetAfterFeature,
    ResetBeforeFeature,
    StallAfterFeature,
    StallSilent,
    Huge,
};

// The marker a member's line ends in: a page that holds the feature is present whatever came
// with it; one without it is gone only when it arrived whole (or the server said 404).
const std::string& markerFor(Kind k) {
    switch (k) {
        case Kind::Present:
        case Kind::NotFoundWith:
        case Kind::ErrorWith:
        case Kind::RedirectToPresent:
        case Kind::ResetAfterFeature:
        case Kind::StallAfterFeature:
        case Kind::Huge:
            return check::kPresentMarker;
        case Kind::ErrorWithout:
        case Kind::Refused:
        case Kind::ResetBeforeFeature:
        case Kind::StallSilent:
            return check::kUnreachableMarker;
        default:
            return check::kGoneMarker;
    }
}

// The members in a fixed, shuffled order: the expensive faults are few and spread out, the
// cheap ones fill the rest.
std::vector<Kind> planMembers() {
    std::vector<Kind> plan;
    auto add = [&](Kind k, int n) { plan.insert(plan.end(), std::size_t(n), k); };
    add(Kind::Huge, 3);
    add(Kind::StallAfterFeature, 2);
    add(Kind::StallSilent, 2);
    add(Kind::ResetAfterFeature, 6);
    add(Kind::ResetBeforeFeature, 6);
    const Kind cheap[] = {
        Kind::Present,           Kind::Gone,         Kind::NotFoundWith,      Kind::NotFoundWithout,
        Kind::ErrorWith,         Kind::ErrorWithout, Kind::RedirectToPresent, Kind::RedirectToGone,
        Kind::ZeroBeforeFeature, Kind::EmptyBody,    Kind::EmptyBodyNoLength, Kind::Refused};
    for (std::size_t i = 0; plan.size() < kMembers; ++i)
        plan.push_back(cheap[i % std::size(cheap)]);
    std::shuffle(plan.begin(), plan.end(), std::mt19937(8));
    return plan;
}

class FaultyServer {
public:
    explicit FaultyServer(const std::vector<Kind>& plan)
        : plan_(plan), huge_(makeHuge()), server_([this](const Request& r) { return answer(r); }) {}

    std::string address(int member) const {
        const std::string path = "/m/" + std::to_string(member);
        if (plan_[std::size_t(member)] == Kind::Refused)
            return "http://127.0.0.1:" + std::to_string(refusing_.port()) + path;
        return server_.url(path);
    }

private:
    static std::string makeHuge() {
        std::string body(kHugeBody, 'x');
        body.replace(body.size() - 1024, kFeature.size(), kFeature);
        return response(200, body);
    }

    Action answer(const Request& r) const {
        const std::string page = "<html><body>" + kFeature + "</body></html>";
        const std::string other = "<html><body>no link here</body></html>";
        if (r.target == "/target/with")
            return Action::reply(response(200, page));
        if (r.target == "/target/without")
            return Action::reply(response(200, other));
        const std::size_t member = std::strtoul(r.target.c_str() + 3, nullptr, 10);
        // Announces far more than is sent, so the cut is a broken transfer, not a short page.
        const std::string longHead = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
        switch (plan_.at(member)) {
            case Kind::Present:
                return Action::reply(response(200, page));
            case Kind::Gone:
                return Action::reply(response(200, other));
            case Kind::NotFoundWith:
                return Action::reply(response(404, page));
            case Kind::NotFoundWithout:
                return Action::reply(response(404, other));
            case Kind::ErrorWith:
                return Action::reply(response(500, page));
            case Kind::ErrorWithout:
                return Action::reply(response(500, other));
            case Kind::RedirectToPresent:
                return Action::reply(response(302, other, {"Location: /target/with"}));
            case Kind::RedirectToGone:
                return Action::reply(response(301, page, {"Location: /target/without"}));
            case Kind::ZeroBeforeFeature:
                return Action::reply(response(200, std::string("<html>\0", 7) + page));
            case Kind::EmptyBody:
                return Action::reply(response(200, ""));
            case Kind::EmptyBodyNoLength:
                return Action::reply(response(200, "", {}, false));
            case Kind::ResetAfterFeature:
                return Action::replyThenReset(longHead + page);
            case Kind::ResetBeforeFeature:
                return Action::replyThenReset(longHead + other);
            case Kind::StallAfterFeature:
                return Action::replyThenHold(longHead + page);
            case Kind::StallSilent:
                return Action::hold();
            case Kind::Huge:
                return Action::reply(huge_);
            case Kind::Refused:
                break;
        }
        return Action::reply(response(500, "unexpected request"));
    }

    const std::vector<Kind>& plan_;
    const std::string huge_;
    test::RefusingPort refusing_;
    HttpServer server_;  // last: its handler uses everything above
};

using test::residentKiB;
using test::runEventsUntil;

long settledResidentKiB() {
    ::malloc_trim(0);
    return residentKiB();
}

// The results box as address -> the markers written for it, in order of writing.
std::map<std::string, std::vector<std::string>> resultLines(const std::string& box) {
    std::map<std::string, std::vector<std::string>> lines;
    const std::string markers[] = {check::kPresentMarker, check::kGoneMarker,
                                   check::kUnreachableMarker};
    std::size_t at = 0;
    while (at < box.size()) {
        std::size_t end = std::string::npos;
        const std::string* marker = nullptr;
        for (const std::string& m : markers) {
            if (const std::size_t found = box.find(m, at); found < end) {
                end = found;
                marker = &m;
            }
        }
        if (!marker) {
            lines["<no marker>"].push_back(box.substr(at));
            break;
        }
        lines[box.substr(at, end - at)].push_back(*marker);
        at = end + marker->size();
    }
    return lines;
}

TEST(Soak, TwoChainsThroughEveryKindOfFaultGiveOneRightLineEachAndKeepTheWindowLive) {
    const std::vector<Kind> plan = planMembers();
    FaultyServer server(plan);
    check::FetchOptions options;
    options.connectTimeoutSeconds = 2;
    options.stallTimeoutSeconds = 1;
    check::Fetcher fetcher(options);

    testing::TestWindow window;
    std::unique_ptr<Controller> controller =
        Controller::bind(window, [&](const std::string& address, std::stop_token stop) {
            return fetcher.get(address, std::move(stop));
        });
    ASSERT_TRUE(controller);
    window.show();
    auto* addressBox = window.findChild<QPlainTextEdit*>(names::qt(names::kAddressBox));
    auto* featureBox = window.findChild<QLineEdit*>(names::qt(names::kFeatureBox));
    auto* resultsBox = window.findChild<QPlainTextEdit*>(names::qt(names::kResultsBox));
    auto* statusLabel = window.findChild<QLabel*>(names::qt(names::kStatusLabel));
    auto* progressLabel = window.findChild<QLabel*>(names::qt(names::kProgressLabel));
    ASSERT_TRUE(addressBox && featureBox && resultsBox && statusLabel && progressLabel);
    setBoxText(featureBox, kFeature);
    check::CheckPass& pass = controller->pass();
    // The pass has ended once every chain has returned and the window shows the end.
    const auto ended = [&] {
        return pass.chains() == 0 && labelText(progressLabel) == check::kProgressDone;
    };

    // One short pass first, so that what lives for the whole run (the network client, the
    // thread arenas, the widgets' caches) is there before the level is taken.
    {
        std::string warmList;
        for (int i = 0; i < 24; ++i)
            if (plan[std::size_t(i)] != Kind::Huge && plan[std::size_t(i)] != Kind::StallSilent &&
                plan[std::size_t(i)] != Kind::StallAfterFeature)
                warmList += server.address(i) + "\r\n";
        setBoxText(addressBox, warmList);
        controller->start();
        ASSERT_TRUE(runEventsUntil(ended, std::chrono::seconds(30)));
        pass.deliver();
    }
    setBoxText(resultsBox, "");
    const long before = settledResidentKiB();

    std::string list;
    for (int i = 0; i < kMembers; ++i)
        list += server.address(i) + "\r\n";
    setBoxText(addressBox, list);

    // The start command, pressed twice. How long the window thread may stand still is a figure
    // for the benchmarks: a busy machine can stretch any bound a test would set.
    controller->start();
    controller->start();
    ASSERT_TRUE(runEventsUntil(ended, std::chrono::seconds(100)))
        << "cursor " << pass.cursor() << ", chains " << pass.chains();

    pass.deliver();  // the lines the last chain wrote after the first had ended
    EXPECT_EQ(pass.cursor(), kMembers + 2);
    EXPECT_EQ(labelText(statusLabel), check::kCompletionMessage);

    const auto lines = resultLines(boxText(resultsBox));
    EXPECT_EQ(lines.size(), std::size_t(kMembers));
    int wrong = 0;
    for (int i = 0; i < kMembers; ++i) {
        const Kind kind = plan[std::size_t(i)];
        const std::string& expected = markerFor(kind);
        auto it = lines.find(server.address(i));
        const bool right = it != lines.end() && it->second == std::vector<std::string>{expected};
        if (!right && ++wrong <= 10) {
            std::string got = "no line";
            if (it != lines.end())
                for (const std::string& marker : it->second)
                    got += marker == check::kPresentMarker ? ", present"
                           : marker == check::kGoneMarker  ? ", gone"
                                                           : ", unreachable";
            ADD_FAILURE() << "member " << i << " (kind " << int(kind) << "): " << got;
        }
    }
    EXPECT_EQ(wrong, 0);

    const long after = settledResidentKiB();
    EXPECT_LE(after, before + 32 * 1024)
        << "resident " << before / 1024 << " MiB before the pass, " << after / 1024 << " after";
}

}  // namespace
}  // namespace tq::ui
