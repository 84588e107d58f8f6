#pragma once
// Runs the checks with the program's fetcher and search, chains sharing one cursor.
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "check/fetch.h"
#include "cli/runner.h"

namespace tq::cli {

// What the twin reports of a finished check, from what the fetch and the search saw. `page` is
// the page text that was searched.
MemberResult describe(std::int64_t index, std::string address, std::string_view page,
                      std::string_view feature, std::int32_t position,
                      const check::FetchResult& fetch);

class FetchRunner : public Runner {
public:
    // `members` must outlive the runner.
    FetchRunner(const std::vector<std::string_view>& members, std::string feature,
                check::FetchOptions options = {});

    void run(int jobs, const Sink& sink, const std::function<void()>& tick) override;
    void stop() override;

private:
    void chain(std::stop_token stop);

    check::Fetcher fetcher_;
    const std::vector<std::string_view>& members_;
    std::string feature_;
    std::atomic<std::int64_t> cursor_{0};
    std::stop_source stop_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<MemberResult> finished_;
    int live_ = 0;
};

}  // namespace tq::cli
