#include "cli/passrunner.h"

#include <chrono>
#include <utility>

#include "outcome/outcome.h"

namespace tq::cli {

namespace {

// How often the posted work runs: results reach the terminal this late at most.
constexpr std::chrono::milliseconds kStep{20};

}  // namespace

MemberResult memberResultOf(const check::CheckResult& result) {
    // The line is never hidden: the twin's own switch decides what is shown.
    return {result.member, result.address, result.line, check::outcomeOf(result)};
}

PassRunner::PassRunner(std::shared_ptr<const check::AddressList> list, std::string feature,
                       check::Placement placement, check::FetchOptions options,
                       check::PassOptions passOptions, check::StartWorker startWorker)
    : fetcher_(std::move(options)),
      pass_(
          *this, *this,
          [this](const std::string& address, std::stop_token stop) {
              return fetcher_.get(address, std::move(stop));
          },
          std::move(startWorker), placement, passOptions) {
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

void PassRunner::hurry() {
    std::lock_guard lock(mutex_);
    hurried_ = true;
    wake_.notify_all();
}

void PassRunner::checked(std::string_view, const std::vector<check::CheckResult>& results) {
    std::vector<MemberResult> finished;
    finished.reserve(results.size());
    for (const check::CheckResult& r : results)
        finished.push_back(memberResultOf(r));
    if (sink_ && !finished.empty())
        (*sink_)(std::move(finished));
}

void PassRunner::stop() {
    std::lock_guard lock(mutex_);
    stopAsked_ = true;
    wake_.notify_all();
}

bool PassRunner::run(int jobs, const Sink& sink, const std::function<void()>& tick) {
    sink_ = &sink;
    completed_ = false;
    // Every chain joins the pass at once, as pressing Start N times while the first still runs.
    if (pass_.start(jobs) == 0) {
        sink_ = nullptr;
        return false;
    }
    for (;;) {
        std::deque<std::function<void()>> work;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kStep, [&] { return stopAsked_ || hurried_; });
            work.swap(posted_);
            hurried_ = false;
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
        // A chain that has posted the completion may still be on its way out; the pass waits
        // for it when it ends.
        if ((completed_ || pass_.chains() == 0) && posted_.empty())
            break;
    }
    sink_ = nullptr;
    return true;
}

}  // namespace tq::cli
