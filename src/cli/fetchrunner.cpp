/*
 * Fetches each listed address on several threads and turns what came back into MemberResults. Each
 * chain takes the next index from the shared atomic cursor, fetches the address, searches the page
 * text for the feature and queues a result under the mutex. run, on the calling thread, hands the
 * queue to the sink in batches and calls tick at least every 100 milliseconds, until every chain
 * has ended or a stop is requested. stop wakes run at once.
 */
#include "cli/fetchrunner.h"

#include <thread>

#include <cctype>

#include "check/find.h"
#include "check/markup.h"
#include "check/texts.h"

namespace tq::cli {

MemberResult describe(std::int64_t index, std::string address, std::string_view page,
                      std::string_view feature, std::int32_t position,
                      const check::FetchResult& fetch) {
    const bool present = check::isPresent(position);
    MemberResult r;
    r.index = index;
    r.line = address + (present ? check::kPresentMarker : check::kGoneMarker);
    r.address = std::move(address);
    // A found feature wins. Otherwise a status below 500 with no curl error is Gone, so 404 gives
    // Gone, while 503 or a failed connection (status 0) gives Unreachable.
    const bool answered = fetch.status != 0 && fetch.curlCode == 0 && fetch.status < 500;
    r.verdict = present ? Verdict::Present : answered ? Verdict::Gone : Verdict::Unreachable;
    // The first reason that applies wins: the fetch error, then a non-HTTP address, then the
    // status of a gone page at 400 or above. A page found despite a 404 gets no reason.
    if (!fetch.error.empty())
        r.reason = fetch.error;
    else if (!fetch.attempted)
        r.reason = "not an http or https address";
    else if (!present && fetch.status >= 400)
        r.reason = "HTTP " + std::to_string(fetch.status);
    r.status = fetch.status;
    r.ms = fetch.elapsed.count();
    r.bytes = fetch.bytesReceived;
    r.finalAddress = fetch.finalAddress;
    if (present) {
        r.position = position;
        std::string type = fetch.contentType;
        for (char& c : type)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // The position counts from 1, so position - 1 is the byte offset. A content type holding
        // "utf-8" in any case means UTF-8; any other type, or none, means GBK.
        const check::MatchPlace place =
            check::placeOfMatch(page, std::size_t(position - 1), feature.size(),
                                type.find("utf-8") != std::string::npos ? check::PageCharset::Utf8
                                                                        : check::PageCharset::Gbk,
                                fetch.robotsTag);
        if (place.link)
            r.link = LinkFound{place.link->href, place.link->rel};
        r.noindex = place.noindex;
    }
    return r;
}

FetchRunner::FetchRunner(const std::vector<std::string_view>& members, std::string feature,
                         check::FetchOptions options)
    : fetcher_(std::move(options)), members_(members), feature_(std::move(feature)) {}

void FetchRunner::stop() {
    // Notifying under the lock means a run that has just checked its predicate cannot miss this
    // wake-up.
    stop_.request_stop();
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void FetchRunner::chain(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // Each chain gets a distinct index counted from 1. With 3 members the fourth take gets 4,
        // and that chain ends.
        const std::int64_t n = cursor_.fetch_add(1) + 1;
        if (n > std::int64_t(members_.size()))
            break;
        std::string address(members_[std::size_t(n - 1)]);
        check::FetchResult fetch = fetcher_.get(address, stop);
        // A fetch abandoned by a stop leaves no result.
        if (fetch.stopped)
            break;
        const std::string page = check::pageText(std::move(fetch.body));
        // Empties the body left behind by the move, so describe sees a fetch that holds no page.
        fetch.body = std::string();
        MemberResult r =
            describe(n, std::move(address), page, feature_, check::findText(page, feature_), fetch);
        std::lock_guard lock(mutex_);
        finished_.push_back(std::move(r));
        wake_.notify_all();
    }
    // Reached after both a break and a stop, so live_ reaches 0 once every chain has ended.
    std::lock_guard lock(mutex_);
    --live_;
    wake_.notify_all();
}

void FetchRunner::run(int jobs, const Sink& sink, const std::function<void()>& tick) {
    std::vector<std::thread> chains;
    // Set before any thread starts, so run cannot see 0 while chains are still starting. With jobs
    // at 0 the run ends on its first pass.
    live_ = jobs;
    for (int i = 0; i < jobs; ++i)
        chains.emplace_back([this] { chain(stop_.get_token()); });
    for (;;) {
        std::vector<MemberResult> batch;
        bool over = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100), [&] {
                return !finished_.empty() || live_ == 0 || stop_.stop_requested();
            });
            // Takes the whole queue under the lock. The sink runs outside it, so the chains are
            // not held up.
            batch.swap(finished_);
            // Read under the same lock as the batch. Each chain queues its results before it
            // lowers live_, so the last batch holds them all.
            over = live_ == 0 || stop_.stop_requested();
        }
        if (!batch.empty())
            sink(std::move(batch));
        tick();
        if (over)
            break;
    }
    // A stopped run leaves its chains to abandon their fetches on their own.
    for (std::thread& t : chains) {
        if (stop_.stop_requested())
            t.detach();
        else
            t.join();
    }
}

}  // namespace tq::cli
