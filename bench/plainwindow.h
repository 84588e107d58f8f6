#pragma once
// The window as a check pass sees it, without a window: fixed inputs, and posted work run at once
// on the posting chain under one lock, as a command-line run would show its results.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "check/pass.h"
#include "check/texts.h"

namespace tq::bench {

class PlainWindow : public check::WindowFields {
public:
    PlainWindow(std::string list, std::string feature) {
        auto in = std::make_shared<check::Inputs>();
        in->list = std::make_shared<const check::AddressList>(std::move(list));
        in->feature = std::move(feature);
        inputs_ = std::move(in);
    }
    std::shared_ptr<const check::Inputs> inputs() override { return inputs_; }
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        work();
    }
    void setStatus(std::string_view) override {}
    void setProgress(std::string_view text) override {
        if (text == check::kProgressDone)
            done = true;
    }
    void appendResults(std::string_view lines, const std::vector<check::CheckResult>&) override {
        resultBytes += lines.size();
    }

    std::atomic<bool> done{false};
    std::size_t resultBytes = 0;  // under the lock

private:
    std::shared_ptr<const check::Inputs> inputs_;
    std::mutex mutex_;
};

}  // namespace tq::bench
