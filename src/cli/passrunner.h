#pragma once
// Runs the checks through the window's own check pass. The thread that calls run() plays the
// window's thread: it runs the work the pass posts, and the results come to it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/fetch.h"
#include "check/pass.h"
#include "cli/memberindex.h"
#include "cli/runner.h"

namespace tq::cli {

// What the twin reports of a finished check. `findings` holds where in the page's markup the
// feature sits, when that was looked at.
struct PageFindings {
    std::optional<LinkFound> link;
    std::optional<bool> noindex;
};
MemberResult describe(std::int64_t index, const check::CheckResult& result,
                      const PageFindings& findings);

class PassRunner : public Runner, private check::WindowFields {
public:
    // `index` indexes the members of `list`; without one the results carry no member number
    // (0). With `describePages`, each page is also read for where the feature sits (link,
    // noindex), which only JSON and CSV show.
    PassRunner(std::shared_ptr<const check::AddressList> list, std::string feature,
               MemberIndex* index, bool describePages, check::FetchOptions options = {});
    ~PassRunner() override;

    void run(int jobs, const Sink& sink, const std::function<void()>& tick) override;
    void stop() override;

private:
    // The window fields: fixed inputs, posted work queued for the thread in run().
    std::shared_ptr<const check::Inputs> inputs() override { return inputs_; }
    void post(std::function<void()> work) override;
    void setStatus(std::string_view) override {}
    void setProgress(std::string_view) override {}
    void appendResults(std::string_view lines,
                       const std::vector<check::CheckResult>& results) override;

    check::FetchResult fetch(const std::string& address, std::stop_token stop);
    bool startChain(std::function<void()> chain);

    check::Fetcher fetcher_;
    std::shared_ptr<const check::Inputs> inputs_;
    MemberIndex* index_;
    const bool describePages_;
    check::CheckPass pass_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::function<void()>> held_;  // chains started before run() lets them go
    bool holding_ = false;
    bool stopAsked_ = false;
    // What the fetches found in their pages, by address, until the pass reports the check.
    std::unordered_map<std::string, std::deque<PageFindings>> findings_;

    const Sink* sink_ = nullptr;  // while run() runs
};

}  // namespace tq::cli
