#include "cli/passrunner.h"

#include <chrono>
#include <utility>

#include "check/find.h"
#include "check/outcome.h"
#include "history/history.h"

namespace tq::cli {

namespace {

// How often the posted work runs: results reach the terminal this late at most.
constexpr std::chrono::milliseconds kStep{20};

}  // namespace

MemberResult describe(const check::CheckResult& result) {
    const check::Outcome o = check::outcomeOf(result);
    MemberResult r;
    r.index = result.member;
    r.address = result.address;
    r.line = result.line;  // never hidden: the twin's own switch decides what is shown
    r.verdict = o.verdict;
    if (!o.cause.empty())
        r.reason = o.cause;
    if (!o.detail.empty())
        r.detail = o.detail;
    r.status = o.status;
    r.ms = o.elapsed.count();
    r.bytes = o.bytes;
    r.finalAddress = o.finalAddress;
    if (check::isPresent(o.position))
        r.position = o.position;
    if (o.verdict == Verdict::Present) {
        if (o.place.link)
            r.link = LinkFound{o.place.link->href, o.place.link->rel};
        r.noindex = o.place.noindex;
        r.context = check::contextName(o.place.context);
        r.place = history::keptOf(o).place;
    }
    return r;
}

PassRunner::PassRunner(std::shared_ptr<const check::AddressList> list, std::string feature,
                       check::Placement placement, check::FetchOptions options)
    : fetcher_(std::move(options)),
      pass_(
          *this,
          [this](const std::string& address, std::stop_token stop) {
              return fetcher_.get(address, std::move(stop));
          },
          [this](std::function<void()> chain) { return startChain(std::move(chain)); }, placement) {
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

void PassRunner::appendResults(std::string_view, const std::vector<check::CheckResult>& results) {
    std::vector<MemberResult> finished;
    finished.reserve(results.size());
    for (const check::CheckResult& r : results)
        finished.push_back(describe(r));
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
            wake_.wait_for(lock, kStep, [&] { return stopAsked_ || pass_.chains() == 0; });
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
