#include "cli/passrunner.h"

#include <chrono>
#include <utility>

#include "check/find.h"
#include "check/markup.h"
#include "text/bytes.h"

namespace tq::cli {

namespace {

// How often the posted work runs: results reach the terminal this late at most.
constexpr std::chrono::milliseconds kStep{20};

}  // namespace

MemberResult describe(std::int64_t index, const check::CheckResult& result,
                      const PageFindings& findings) {
    const check::FetchResult& fetch = result.fetch;
    MemberResult r;
    r.index = index;
    r.address = result.address;
    r.line = result.line;  // never hidden: the twin's own switch decides what is shown
    // Without a whole answer from the server a missing feature proves nothing.
    const bool whole = fetch.attempted && fetch.status != 0 && fetch.status < 500 &&
                       fetch.curlCode == 0 && !fetch.truncated && !fetch.timeLimitReached &&
                       !fetch.outOfMemory;
    r.verdict = result.present ? Verdict::Present : whole ? Verdict::Gone : Verdict::Unreachable;
    if (!fetch.attempted)
        r.reason = "not an http or https address";
    else if (!fetch.error.empty())
        r.reason = fetch.error;
    else if (fetch.truncated)
        r.reason = "the page was cut at the size limit";
    else if (!result.present && fetch.status >= 400)
        r.reason = "HTTP " + std::to_string(fetch.status) +
                   (fetch.reason.empty() ? "" : " " + fetch.reason);
    r.status = fetch.status;
    r.ms = fetch.elapsed.count();
    r.bytes = fetch.bytesReceived;
    r.finalAddress = fetch.finalAddress;
    if (result.present) {
        r.position = result.position;
        r.link = findings.link;
        r.noindex = findings.noindex;
    }
    return r;
}

PassRunner::PassRunner(std::shared_ptr<const check::AddressList> list, std::string feature,
                       MemberIndex* index, bool describePages, check::FetchOptions options)
    : fetcher_(std::move(options)),
      index_(index),
      describePages_(describePages),
      pass_(
          *this,
          [this](const std::string& address, std::stop_token stop) {
              return fetch(address, std::move(stop));
          },
          [this](std::function<void()> chain) { return startChain(std::move(chain)); }) {
    auto in = std::make_shared<check::Inputs>();
    in->list = std::move(list);
    in->feature = check::PreparedFeature(std::move(feature));
    inputs_ = std::move(in);
}

PassRunner::~PassRunner() = default;

void PassRunner::post(std::function<void()> work) {
    // Not woken for each: run() takes posted work in batches, once a step, so a chain that
    // finishes a check does not hand the processor to this thread and wait to get it back.
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
}

bool PassRunner::startChain(std::function<void()> chain) {
    // Wakes run() once the chain has left the pass.
    auto wrapped = [this, chain = std::move(chain)] {
        chain();
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    };
    std::lock_guard lock(mutex_);
    if (holding_) {
        held_.push_back(std::move(wrapped));
        return true;
    }
    return check::startDetached(std::move(wrapped));
}

check::FetchResult PassRunner::fetch(const std::string& address, std::stop_token stop) {
    check::FetchResult result = fetcher_.get(address, std::move(stop));
    if (!describePages_ || result.stopped)
        return result;
    // The pass searches the page again for its verdict; this finds where the feature sits.
    PageFindings found;
    const std::string_view page = text::untilZero(std::string_view(result.body));
    const check::PreparedFeature& feature = inputs_->feature;
    const check::PageEncoding encoding = check::pageEncoding(page, result.contentType);
    const std::int32_t position = check::findFeature(page, feature, encoding);
    if (check::isPresent(position)) {
        const std::size_t length =
            encoding == check::PageEncoding::Utf8 ? feature.utf8().size() : feature.gbk().size();
        const check::MatchPlace place = check::placeOfMatch(page, std::size_t(position - 1), length,
                                                            encoding, result.robotsTag);
        if (place.link)
            found.link = LinkFound{place.link->href, place.link->rel};
        found.noindex = place.noindex;
    }
    std::lock_guard lock(mutex_);
    findings_[address].push_back(std::move(found));
    return result;
}

void PassRunner::appendResults(std::string_view, const std::vector<check::CheckResult>& results) {
    std::vector<MemberResult> finished;
    finished.reserve(results.size());
    for (const check::CheckResult& r : results) {
        PageFindings found;
        {
            std::lock_guard lock(mutex_);
            if (auto it = findings_.find(r.address); it != findings_.end()) {
                found = std::move(it->second.front());
                it->second.pop_front();
                if (it->second.empty())
                    findings_.erase(it);
            }
        }
        // The pass names the address, not the member: repeated addresses take their members in
        // list order.
        const std::int64_t member = index_ ? index_->claim(r.address) : -1;
        finished.push_back(describe(member + 1, r, found));
    }
    if (sink_ && !finished.empty())
        (*sink_)(std::move(finished));
}

void PassRunner::stop() {
    std::lock_guard lock(mutex_);
    stopAsked_ = true;
    wake_.notify_all();
}

void PassRunner::run(int jobs, const Sink& sink, const std::function<void()>& tick) {
    sink_ = &sink;
    // Every chain joins the pass before the first one can finish it: pressing Start N times.
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    for (int i = 0; i < jobs; ++i)
        pass_.start();
    std::vector<std::function<void()>> chains;
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        chains.swap(held_);
    }
    for (std::function<void()>& chain : chains)
        (void)check::startDetached(std::move(chain));

    for (;;) {
        std::deque<std::function<void()>> work;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return !posted_.empty() || stopAsked_ || pass_.chains() == 0; });
            work.swap(posted_);
            stopping = stopAsked_;
        }
        if (stopping) {
            // Shows what the chains had finished, then abandons the fetches in flight.
            pass_.stop();
            break;
        }
        for (std::function<void()>& w : work)
            w();
        tick();
        std::lock_guard lock(mutex_);
        if (pass_.chains() == 0 && posted_.empty())
            break;
    }
    sink_ = nullptr;
}

}  // namespace tq::cli
