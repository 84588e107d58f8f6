#pragma once
// Runs the checks through the window's own check pass. The thread that calls run() plays the
// window's thread: it runs the work the pass posts, and the results come to it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/runner.h"
#include "net/fetch.h"
#include "pass/pass.h"

namespace tq::cli {

// What the twin reports of a finished check: its outcome, as the window tells it.
MemberResult memberResultOf(const check::CheckResult& result);

class PassRunner : public Runner, private check::PassFrontEnd, private check::PassEvents {
public:
    // `placement` says whether the results need to know where a match sits in its page.
    // `startWorker` starts each chain (a test may refuse).
    PassRunner(std::shared_ptr<const check::AddressList> list, std::string feature,
               check::Placement placement, check::FetchOptions options = {},
               check::PassOptions passOptions = {},
               check::StartWorker startWorker = check::startDetached);
    // Stops the chains still running and waits for them.
    ~PassRunner() override;

    bool run(int jobs, const Sink& sink, const std::function<void()>& tick) override;
    void stop() override;

private:
    // The front end: fixed inputs, posted work queued for the thread in run().
    std::shared_ptr<const check::Inputs> inputs() override { return inputs_; }
    void post(std::function<void()> work) override;
    void hurry() override;
    // What the pass tells: its results go to the sink; its end ends run().
    void checked(std::string_view lines, const std::vector<check::CheckResult>& results) override;
    void completed() override { completed_ = true; }
    void stopped() override { completed_ = false; }
    void noChainStarted() override { completed_ = false; }

    check::Fetcher fetcher_;
    std::shared_ptr<const check::Inputs> inputs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    bool stopAsked_ = false;
    bool hurried_ = false;  // the pass has posted its completion: no need to wait for a step

    const Sink* sink_ = nullptr;  // while run() runs
    bool completed_ = false;      // the pass has told its completion; run()'s thread only

    // Last, so it goes first: its chains post into the queue above until they have returned.
    check::CheckPass pass_;
};

}  // namespace tq::cli
