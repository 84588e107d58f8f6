#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "numberedlist.h"
#include "outcome/texts.h"
#include "pass/pass.h"
#include "pass/passlabels.h"

namespace tq::check {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

const std::string kPresent = kPresentMarker;
const std::string kGone = kGoneMarker;
const std::string kDone = kProgressDone;
const std::string kRunning = kProgressRunning;
const std::string kStopped = kProgressStopped;
const std::string kCompletion = kCompletionMessage;
constexpr auto kLimit = std::chrono::seconds(60);

// The window as a pass sees it. The test's own thread plays the window thread: it runs what the
// pass posts when it pumps, and only then do the labels and the results box change. The labels
// show the pass's events through the window's own mapping, and every write is logged in order.
class FakeWindow : public PassFrontEnd, public PassEvents {
public:
    std::shared_ptr<const Inputs> inputs() override {
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(work));
        }
        arrived_.notify_all();
    }
    void passStarted() override { labels_.passStarted(); }
    void noChainStarted() override { labels_.noChainStarted(); }
    void checking(std::string_view address) override { labels_.checking(address); }
    void completed() override { labels_.completed(); }
    void stopped() override { labels_.stopped(); }
    void checked(std::string_view lines, const std::vector<CheckResult>& checked) override {
        results += lines;
        log.push_back("append:" + std::string(lines));
        for (const CheckResult& r : checked)
            outcomes.push_back(r);
    }

    // Any thread: the inputs a check reads from now on.
    void set(std::string list, std::string feature = "", bool onlyDropped = false) {
        auto next = std::make_shared<Inputs>();
        next->list = std::make_shared<const AddressList>(std::move(list));
        next->feature = PreparedFeature(std::move(feature));
        next->onlyDropped = onlyDropped;
        std::lock_guard lock(mutex_);
        inputs_ = std::move(next);
    }

    // Runs posted work as it arrives until `done` holds; false after the time limit. `done` is
    // also looked at now and then when nothing arrives, for conditions no post announces.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::deque<std::function<void()>> work;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait_for(lock, std::chrono::milliseconds(10),
                                  [&] { return !posted_.empty(); });
                work.swap(posted_);
            }
            for (auto& w : work)
                w();
        }
        return true;
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }
    // Waits, without running anything, until the pass has posted something.
    bool waitForPost() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, kLimit, [&] { return !posted_.empty(); });
    }

    // Window thread only.
    std::string status;
    std::string progress;
    std::string results;
    std::vector<std::string> log;
    std::vector<CheckResult> outcomes;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
    std::shared_ptr<const Inputs> inputs_ = std::make_shared<Inputs>();
    PassLabels labels_{[this](std::string_view text) {
                           status = text;
                           log.push_back("status:" + status);
                       },
                       [this](std::string_view text) {
                           progress = text;
                           log.push_back("progress:" + progress);
                       }};
};

// A fake web: fixed pages by address; a page can be held until the test lets it go, or until the
// pass asks the fetch to stop.
class FakeWeb {
public:
    std::map<std::string, std::string> pages;  // fixed before the pass starts

    FetchResult fetch(const std::string& address, std::stop_token stop) {
        std::function<void()> hook;
        {
            std::unique_lock lock(mutex_);
            fetched_.push_back(address);
            changed_.notify_all();
            if (ignoresStop_.count(address))
                changed_.wait(lock, [&] { return !held_.count(address); });
            else
                changed_.wait(lock, stop, [&] { return !held_.count(address); });
            hook = onFetched;
        }
        if (hook)
            hook();
        FetchResult result;
        if (stop.stop_requested() && !ignoresStop_.count(address)) {
            result.stopped = true;
            return result;
        }
        const auto page = pages.find(address);
        result.attempted = true;
        result.status = page == pages.end() ? 404 : 200;
        result.body = page == pages.end() ? std::string() : page->second;
        result.bytesReceived = result.body.size();
        return result;
    }

    // A held page answers only once released, or when its check is stopped; `ignoringStop`
    // makes it answer normally even then, as a transfer that ends just as the stop comes.
    void hold(const std::string& address, bool ignoringStop = false) {
        std::lock_guard lock(mutex_);
        held_.insert(address);
        if (ignoringStop)
            ignoresStop_.insert(address);
    }
    void release(const std::string& address) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(address);
        }
        changed_.notify_all();
    }
    // Waits until the address has been asked for (a held page is then in flight).
    bool waitUntilAsked(const std::string& address) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [&] {
            return std::find(fetched_.begin(), fetched_.end(), address) != fetched_.end();
        });
    }
    std::vector<std::string> fetched() {
        std::lock_guard lock(mutex_);
        return fetched_;
    }
    std::function<void()> onFetched;  // set before the pass starts

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<std::string> held_;
    std::set<std::string> ignoresStop_;
    std::vector<std::string> fetched_;
};

// A pass over a fake window and a fake web, on real detached threads. Each worker keeps the rig
// alive until it has returned.
struct Rig : std::enable_shared_from_this<Rig> {
    FakeWindow window;
    FakeWeb web;
    int workersLeft = 1 << 30;  // touched on the window thread only
    CheckPass pass{window, window,
                   [this](const std::string& address, std::stop_token stop) {
                       return web.fetch(address, std::move(stop));
                   },
                   [this](std::function<void()> routine) {
                       if (workersLeft-- <= 0)
                           return false;
                       std::thread([keep = shared_from_this(), routine = std::move(routine)] {
                           routine();
                       }).detach();
                       return true;
                   }};

    static std::shared_ptr<Rig> make() { return std::make_shared<Rig>(); }

    // Pumps until every chain has returned and the window has taken all they posted, with the
    // progress label showing `progress`.
    bool runUntil(const std::string& progress) {
        return waitForChains() && window.progress == progress;
    }
    bool waitForChains() {
        return window.pumpUntil([&] { return pass.chains() == 0 && window.waiting() == 0; });
    }
};

TEST(CheckTexts, CompletionMessageNamesThePublisher) {
    EXPECT_EQ(
        kCompletion,
        "\xCB\xF9\xD3\xD0\xB1\xBB\xBC\xE0\xBF\xD8\xB5\xD8\xD6\xB7\xD2\xD1\xBE\xAD\xC8\xAB\xB2\xBF"
        "\xBC\xEC\xB2\xE2\xCD\xEA\xB1\xCF!" +
            std::string(kPublisherUrl) + "\xB8\xD0\xD0\xBB\xC4\xFA\xB5\xC4\xCA\xB9\xD3\xC3!");
}

TEST(AddressListTest, KeepsItsMembersAsViewsOfItsOwnText) {
    auto list = std::make_shared<const AddressList>("http://a/\r\n\r\nhttp://b/");
    ASSERT_EQ(list->members().size(), 3u);
    EXPECT_EQ(list->members()[2], "http://b/");
    EXPECT_EQ(list->members()[2].data(), list->text().data() + 13);
}

TEST(CheckPass, PassWritesOneLinePerAddressInOrder) {
    auto rig = Rig::make();
    rig->window.set(
        "http://present/\r\nhttp://gone/\r\nhttp://404/\r\nhttp://unreachable/\r\n"
        "http://after-zero/\r\n\r\nhttp://last/",
        "<a href=\"http://me/\">");
    rig->web.pages = {
        {"http://present/", "<p><a href=\"http://me/\">me</a>"},
        {"http://gone/", "<p>nothing here</p>"},
        {"http://after-zero/", std::string("x\0<a href=\"http://me/\">", 24)},
        {"http://last/", "<a href=\"http://me/\">"},
    };
    rig->window.results = "earlier\r\n";
    rig->pass.start();
    EXPECT_EQ(rig->window.log.front(), "progress:" + kRunning) << "set by the start itself";
    ASSERT_TRUE(rig->runUntil(kDone));

    EXPECT_EQ(rig->window.results, "earlier\r\nhttp://present/" + kPresent + "http://gone/" +
                                       kGone + "http://404/" + kGone + "http://unreachable/" +
                                       kGone + "http://after-zero/" + kGone + kGone +
                                       "http://last/" + kPresent);
    EXPECT_EQ(rig->window.status, kCompletion);
    EXPECT_EQ(rig->window.log.back(), "progress:" + kDone);
    EXPECT_EQ(rig->pass.cursor(), 8);

    // Each line comes with what its fetch saw, without the page itself.
    ASSERT_EQ(rig->window.outcomes.size(), 7u);
    const CheckResult& first = rig->window.outcomes[0];
    EXPECT_EQ(first.address, "http://present/");
    EXPECT_EQ(first.line, "http://present/" + kPresent);
    EXPECT_TRUE(first.present);
    EXPECT_EQ(first.fetch.status, 200);
    EXPECT_EQ(first.fetch.bytesReceived, rig->web.pages.at("http://present/").size());
    EXPECT_TRUE(first.fetch.body.empty());
    EXPECT_EQ(rig->window.outcomes[2].fetch.status, 404);
    EXPECT_FALSE(rig->window.outcomes[2].present);
    for (std::size_t i = 0; i < rig->window.outcomes.size(); ++i)
        EXPECT_EQ(rig->window.outcomes[i].member, std::int64_t(i) + 1);

    // A present line comes with where its match sits; a gone one has no place.
    const CheckResult& last = rig->window.outcomes[6];
    for (const CheckResult* r : {&first, &last}) {
        ASSERT_TRUE(r->place.link) << r->address;
        EXPECT_EQ(r->place.link->href, "http://me/");
    }
    EXPECT_EQ(rig->window.outcomes[1].place, MatchPlace{});
    EXPECT_LT(first.id, last.id);
}

// A window that did not turn while a whole pass ran shows its lines in bounded steps, all of
// them, in list order.
TEST(CheckPass, AWindowFarBehindCatchesUpInStepsAndInOrder) {
    auto rig = Rig::make();
    std::string list, expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string address = "http://m" + std::to_string(i) + "/";
        list += address + "\r\n";
        expected += address + kGone;
    }
    rig->window.set(list, "F");
    rig->pass.start();
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (rig->pass.chains() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->window.results, expected);
    const auto appends =
        std::count_if(rig->window.log.begin(), rig->window.log.end(),
                      [](const std::string& e) { return e.rfind("append:", 0) == 0; });
    EXPECT_GE(appends, 5);  // 10,001 writes waited, at most 2,048 shown a step
}

TEST(CheckPass, OnlyDroppedWritesGoneLinesOnly) {
    auto rig = Rig::make();
    rig->web.pages = {{"http://a/", "<a href=\"http://me/\" rel=\"ugc\">F</a>"},
                      {"http://c/", "xF"}};
    rig->window.set("http://a/\r\nhttp://b/\r\nhttp://c/\r\n", "F", true);
    rig->pass.start();
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->window.results, "http://b/" + kGone);
    EXPECT_EQ(rig->web.fetched().size(), 3u);
    // The hidden lines still reach the window as outcomes, with no bytes for the box.
    ASSERT_EQ(rig->window.outcomes.size(), 3u);
    EXPECT_TRUE(rig->window.outcomes[0].present);
    EXPECT_EQ(rig->window.outcomes[0].line, "");
    // A hidden line still goes into the history, so its match is placed: its link is known
    // when the switch is off again.
    ASSERT_TRUE(rig->window.outcomes[0].place.link);
    EXPECT_EQ(rig->window.outcomes[0].place.link->href, "http://me/");
    EXPECT_EQ(rig->window.outcomes[0].place.link->rel, std::vector<std::string>{"ugc"});

    // Every page present: no line at all, and still the completion texts.
    rig->window.set("http://a/\r\nhttp://c/", "F", true);
    rig->window.results.clear();
    rig->pass.start();
    ASSERT_TRUE(rig->window.pumpUntil([&] { return rig->web.fetched().size() == 5; }));
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->window.results, "");
    EXPECT_EQ(rig->window.status, kCompletion);
}

TEST(CheckPass, EmptyListEndsAtOnce) {
    auto rig = Rig::make();
    rig->window.results = "kept\r\n";
    rig->pass.start();
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->window.results, "kept\r\n");
    EXPECT_EQ(rig->pass.cursor(), 1);
    EXPECT_THAT(rig->web.fetched(), IsEmpty());
    EXPECT_EQ(rig->window.status, kCompletion);
}

// Each start after a finished pass walks the whole list again, from member 1.
TEST(CheckPass, StartAfterAFinishedPassChecksEveryMemberAgain) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 5));
    rig->pass.start();
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->web.fetched(), test::numberedAddresses(1, 5));

    // Five more lines: all ten are checked, the sixth included.
    rig->window.set(test::numberedList(1, 10));
    rig->window.results.clear();
    rig->pass.start();
    EXPECT_EQ(rig->window.progress, kRunning);
    ASSERT_TRUE(rig->runUntil(kDone));
    const auto fetched = rig->web.fetched();
    ASSERT_EQ(fetched.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(fetched.begin() + 5, fetched.end()),
              test::numberedAddresses(1, 10));
    EXPECT_EQ(rig->pass.cursor(), 11);

    // Again without a change: every line again.
    rig->window.results.clear();
    rig->pass.start();
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->web.fetched().size(), 25u);
    std::string expected;
    for (const auto& a : test::numberedAddresses(1, 10))
        expected += a + kGone;
    EXPECT_EQ(rig->window.results, expected);
}

TEST(CheckPass, EditDuringAPassCountsFromTheNextCheck) {
    auto rig = Rig::make();
    rig->window.set("http://a1/\r\nhttp://a2/\r\nhttp://a3/\r\n", "old");
    rig->web.pages = {{"http://a2/", "new"}, {"http://b3/", "new"}};
    rig->web.hold("http://a2/");
    rig->pass.start();
    ASSERT_TRUE(rig->web.waitUntilAsked("http://a2/"));
    // While the page loads, the user changes the list and the feature string.
    rig->window.set("http://b1/\r\nhttp://b2/\r\nhttp://b3/\r\nhttp://b4/\r\n", "new");
    rig->web.release("http://a2/");
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_THAT(rig->web.fetched(),
                ElementsAre("http://a1/", "http://a2/", "http://b3/", "http://b4/"));
    EXPECT_EQ(rig->window.results, "http://a1/" + kGone + "http://a2/" + kPresent + "http://b3/" +
                                       kPresent + "http://b4/" + kGone);
}

TEST(CheckPass, StartWhileAChainRunsAddsAChainThatSharesTheCursor) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 40));
    // The first chain waits on member 1 until the second has started: both truly run at once.
    rig->web.hold("http://1/");
    rig->pass.start();
    ASSERT_TRUE(rig->web.waitUntilAsked("http://1/"));
    rig->pass.start();
    EXPECT_EQ(rig->window.log, std::vector<std::string>{"progress:" + kRunning})
        << "the second start only adds a chain";
    ASSERT_TRUE(rig->web.waitUntilAsked("http://2/"));
    rig->web.release("http://1/");
    ASSERT_TRUE(rig->runUntil(kDone));

    EXPECT_THAT(rig->web.fetched(), UnorderedElementsAreArray(test::numberedAddresses(1, 40)));
    std::vector<std::string> lines;
    for (const CheckResult& r : rig->window.outcomes)
        lines.push_back(r.line);
    std::vector<std::string> expected;
    for (const auto& address : test::numberedAddresses(1, 40))
        expected.push_back(address + kGone);
    EXPECT_THAT(lines, UnorderedElementsAreArray(expected));
    EXPECT_EQ(rig->pass.cursor(), 42);
}

// At most two requests go to one host at once however the address spells it, and addresses of
// different hosts never wait for each other, however alike their spelling begins.
TEST(CheckPass, RequestsCountAgainstTheHostTheAddressNames) {
    const std::vector<std::string> oneHost = {"http://a.example/1", "http://A.EXAMPLE/2",
                                              "HTTP://a.example:80/3", "http://a.example/4"};
    const std::vector<std::string> otherHosts = {
        "http:///b.example/1",   "http:///c.example/1",    "http:\\\\d.example\\1",
        "http:\\\\e.example\\1", "http://u:p@f.example/1", "http://u:p@g.example/1",
        "http://h.example?1",    "http://i.example?1",     "http:j.example/1"};
    auto rig = Rig::make();
    std::string list;
    for (const auto& a : oneHost)
        list += a + "\r\n";
    for (const auto& a : otherHosts)
        list += a + "\r\n";
    rig->window.set(list);
    for (const auto& a : oneHost)
        rig->web.hold(a);
    for (const auto& a : otherHosts)
        rig->web.hold(a);
    rig->pass.start(int(oneHost.size() + otherHosts.size()));

    // Every other host is asked while the first one's two requests are held.
    for (const auto& a : otherHosts)
        EXPECT_TRUE(rig->web.waitUntilAsked(a)) << a;
    for (const auto& a : otherHosts)
        rig->web.release(a);
    ASSERT_TRUE(rig->web.waitUntilAsked(oneHost[0]));
    ASSERT_TRUE(rig->web.waitUntilAsked(oneHost[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto asked = [&](const std::string& a) {
        const auto f = rig->web.fetched();
        return std::find(f.begin(), f.end(), a) != f.end();
    };
    EXPECT_FALSE(asked(oneHost[2])) << "a third request at one host";
    rig->web.release(oneHost[0]);
    ASSERT_TRUE(rig->web.waitUntilAsked(oneHost[2]));
    EXPECT_FALSE(asked(oneHost[3])) << "a third request at one host";
    for (const auto& a : oneHost)
        rig->web.release(a);
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->window.outcomes.size(), oneHost.size() + otherHosts.size());
}

// What piled up while the window was busy is shown in one step: all lines in one append, the
// newest status only.
TEST(CheckPass, WritesWaitingTogetherAreShownInOneStep) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 30));
    rig->pass.start();
    ASSERT_TRUE(rig->window.waitForPost());
    // Let the whole pass run without the window taking anything.
    while (rig->pass.chains() != 0)
        std::this_thread::yield();
    EXPECT_EQ(rig->window.waiting(), 1u) << "one wake-up for everything that waits";
    ASSERT_TRUE(rig->runUntil(kDone));
    std::string all;
    for (const auto& a : test::numberedAddresses(1, 30))
        all += a + kGone;
    EXPECT_THAT(rig->window.log, ElementsAre("progress:" + kRunning, "append:" + all,
                                             "status:" + kCompletion, "progress:" + kDone));
}

TEST(CheckPass, StopAbandonsTheFetchInFlightAndStartsNoFurtherCheck) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 4));
    rig->web.hold("http://2/");  // a page that never ends by itself
    rig->pass.start();
    ASSERT_TRUE(rig->web.waitUntilAsked("http://2/"));
    ASSERT_TRUE(rig->window.pumpUntil([&] { return rig->window.status == "http://2/"; }));

    rig->pass.stop();
    EXPECT_EQ(rig->window.progress, kStopped);
    EXPECT_FALSE(rig->pass.running());
    ASSERT_TRUE(rig->waitForChains());
    EXPECT_EQ(rig->window.results, "http://1/" + kGone);
    EXPECT_EQ(rig->window.status, "http://2/") << "the last address stays";
    EXPECT_EQ(rig->web.fetched(), test::numberedAddresses(1, 2));

    // A second stop, and a stop with nothing running, change nothing.
    const auto log = rig->window.log;
    rig->pass.stop();
    EXPECT_EQ(rig->window.log, log);

    // Start after stop: a new pass from member 1.
    rig->web.release("http://2/");
    rig->window.results.clear();
    rig->pass.start();
    ASSERT_TRUE(rig->runUntil(kDone));
    const auto fetched = rig->web.fetched();
    EXPECT_EQ(std::vector<std::string>(fetched.begin() + 2, fetched.end()),
              test::numberedAddresses(1, 4));
    EXPECT_EQ(rig->window.results, "http://1/" + kGone + "http://2/" + kGone + "http://3/" + kGone +
                                       "http://4/" + kGone);
}

// A stopped chain that is still busy when a new pass begins neither writes its line nor takes a
// member from the new pass.
TEST(CheckPass, AStoppedChainStaysOutOfTheNextPass) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 3));
    rig->web.hold("http://1/", /*ignoringStop=*/true);
    rig->pass.start();
    ASSERT_TRUE(rig->web.waitUntilAsked("http://1/"));
    rig->pass.stop();
    rig->web.release("http://1/");
    // A fresh list: the old chain, once it comes back, must not take its first member.
    rig->window.set(test::numberedList(11, 13));
    rig->pass.start();
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_THAT(rig->web.fetched(),
                UnorderedElementsAre("http://1/", "http://11/", "http://12/", "http://13/"));
    EXPECT_EQ(rig->window.results,
              "http://11/" + kGone + "http://12/" + kGone + "http://13/" + kGone);
}

// Two chains: one has run past the end while the other still waits for the last page. The pass
// is not done until that page's line is shown; a stop meanwhile leaves the last address standing.
TEST(CheckPass, ThePassEndsWithItsLastCheck) {
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped" : "to the end");
        auto rig = Rig::make();
        rig->window.set(test::numberedList(1, 3));
        rig->web.hold("http://3/");
        rig->pass.start();
        ASSERT_TRUE(rig->web.waitUntilAsked("http://3/"));
        rig->pass.start();  // joins and runs past the end at once
        ASSERT_TRUE(rig->window.pumpUntil([&] { return rig->pass.chains() == 1; }));
        rig->window.pumpUntil([&] { return rig->window.waiting() == 0; });
        EXPECT_EQ(rig->window.progress, kRunning);
        EXPECT_EQ(rig->window.status, "http://3/");
        EXPECT_TRUE(rig->pass.running());

        if (stopFirst) {
            rig->pass.stop();
            EXPECT_EQ(rig->window.progress, kStopped);
            ASSERT_TRUE(rig->waitForChains());
            EXPECT_EQ(rig->window.results, "http://1/" + kGone + "http://2/" + kGone);
            continue;
        }
        rig->web.release("http://3/");
        ASSERT_TRUE(rig->runUntil(kDone));
        EXPECT_EQ(rig->window.results,
                  "http://1/" + kGone + "http://2/" + kGone + "http://3/" + kGone);
        // One completion, after the last line.
        const auto& log = rig->window.log;
        EXPECT_EQ(std::count(log.begin(), log.end(), "progress:" + kDone), 1);
        const auto at = [&](const std::string& entry) {
            return std::find(log.begin(), log.end(), entry) - log.begin();
        };
        EXPECT_GT(at("status:" + kCompletion), at("append:http://3/" + kGone));
    }
}

// A pass that has run to its end has nothing to stop, also when its last writes are still on
// their way to the window.
TEST(CheckPass, StopAfterTheEndKeepsTheCompletionTexts) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 2));
    rig->pass.start();
    ASSERT_TRUE(rig->window.waitForPost());
    while (rig->pass.chains() != 0)
        std::this_thread::yield();
    rig->pass.stop();
    EXPECT_EQ(rig->window.results, "http://1/" + kGone + "http://2/" + kGone);
    EXPECT_EQ(rig->window.status, kCompletion);
    EXPECT_EQ(rig->window.progress, kDone);
}

// A chain whose worker cannot start is not counted: the pass goes on with the chains it has,
// and a pass that got none says so instead of claiming to run.
TEST(CheckPass, AChainThatCannotStartIsNotCounted) {
    auto rig = Rig::make();
    rig->window.set(test::numberedList(1, 3));
    rig->workersLeft = 0;
    EXPECT_EQ(rig->pass.start(), 0);
    EXPECT_EQ(rig->window.progress, kStopped);
    EXPECT_EQ(rig->window.status, kNoChainStarted);
    EXPECT_FALSE(rig->pass.running());
    EXPECT_THAT(rig->web.fetched(), IsEmpty());

    // Three asked for, one started: the pass runs to its end with that one.
    rig->workersLeft = 1;
    EXPECT_EQ(rig->pass.start(3), 1);
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->web.fetched(), test::numberedAddresses(1, 3));
    EXPECT_EQ(rig->window.status, kCompletion);

    // One more asked for while a chain runs, and refused: the running chain still ends the pass.
    rig->window.results.clear();
    rig->web.hold("http://2/");
    rig->workersLeft = 1;
    rig->pass.start();
    ASSERT_TRUE(rig->web.waitUntilAsked("http://2/"));
    EXPECT_EQ(rig->pass.start(), 0);
    rig->web.release("http://2/");
    ASSERT_TRUE(rig->runUntil(kDone));
    EXPECT_EQ(rig->window.results, "http://1/" + kGone + "http://2/" + kGone + "http://3/" + kGone);
}

// Destroying a pass stops its chains, abandoning the fetches in flight, and returns only once
// they have returned: nothing of it runs on afterwards.
TEST(CheckPass, DestroyingAPassStopsItsChainsAndWaitsForThem) {
    FakeWindow window;
    FakeWeb web;
    window.set(test::numberedList(1, 3));
    web.hold("http://1/");
    web.hold("http://2/");
    std::atomic<int> inFetch{0};
    {
        CheckPass pass(window, window, [&](const std::string& address, std::stop_token stop) {
            ++inFetch;
            FetchResult r = web.fetch(address, std::move(stop));
            --inFetch;
            return r;
        });
        pass.start(2);
        ASSERT_TRUE(web.waitUntilAsked("http://1/"));
        ASSERT_TRUE(web.waitUntilAsked("http://2/"));
        EXPECT_EQ(pass.chains(), 2);
    }
    EXPECT_EQ(inFetch.load(), 0);
    EXPECT_EQ(web.fetched(), test::numberedAddresses(1, 2)) << "no check started after it";
}

}  // namespace
}  // namespace tq::check
