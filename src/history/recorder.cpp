/*
 * Moves checks from any posting thread to one worker thread that writes them into the history
 * file. post queues each item under the mutex and starts the worker on the first post. run waits
 * for work, lingers briefly to gather more, then takes a batch and hands it to record with the
 * lock released. record opens the history on first use and writes each run of equal feature
 * strings as one call, handing what changed to deliver. posted_ and done_ count items so drain can
 * wait for everything queued before it.
 */
#include "history/recorder.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

namespace tq::history {

namespace {

// A moment's checks go in together: what arrived within this time, up to this many.
constexpr auto kGather = std::chrono::milliseconds(250);
// Caps one batch; when this many are waiting, the gathering wait also ends early.
constexpr std::size_t kMost = 2000;

}  // namespace

Recorder::Recorder(std::string path, Deliver deliver, Trouble trouble, StartThread startThread)
    : path_(std::move(path)),
      deliver_(std::move(deliver)),
      trouble_(std::move(trouble)),
      startThread_(std::move(startThread)) {}

Recorder::~Recorder() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run's wait predicate cannot miss it; run returns only once the
        // queue is empty, so every posted check is still recorded before the join.
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Recorder::post(std::string feature, std::uint64_t id, Check check) {
    std::optional<Problem> refused;
    {
        std::lock_guard lock(mutex_);
        // After a refused thread every post is dropped; trouble has already been called once for
        // it.
        if (noThread_)
            return;
        if (!thread_.joinable()) {
            // The window thread posts: a refused thread must end the history, not the program.
            try {
                thread_ =
                    startThread_ ? startThread_([this] { run(); }) : std::thread([this] { run(); });
            } catch (const std::system_error& e) {
                noThread_ = true;
                refused = Problem{Problem::Failed, e.what()};
            }
        }
        if (!noThread_) {
            queue_.push_back({std::move(feature), id, std::move(check)});
            ++posted_;
        }
    }
    // The callback runs after the lock is released, so a trouble handler that posts again does not
    // block on mutex_.
    if (refused) {
        if (trouble_)
            trouble_(*refused);
        return;
    }
    wake_.notify_all();
}

void Recorder::drain() {
    std::unique_lock lock(mutex_);
    // Only items posted before this call are awaited. run adds to done_ after record returns, so
    // reaching target means they were delivered too, or dropped once the history broke.
    const std::uint64_t target = posted_;
    drained_.wait(lock, [&] { return done_ >= target; });
}

void Recorder::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty() && ending_)
            return;
        // Let the rest of the moment's checks come.
        wake_.wait_for(lock, kGather, [&] { return ending_ || queue_.size() >= kMost; });
        std::vector<Item> items;
        const std::size_t n = std::min(queue_.size(), kMost);
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            items.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        // Unlocked while writing, so posts never wait on the disk.
        lock.unlock();
        record(items);
        lock.lock();
        done_ += n;
        drained_.notify_all();
    }
}

void Recorder::record(std::vector<Item>& items) {
    // Opening is tried only once; if it fails, broken_ makes every later batch count as done
    // without being written.
    if (!opened_) {
        opened_ = true;
        auto opened = History::open(path_);
        if (auto* problem = std::get_if<Problem>(&opened)) {
            broken_ = true;
            if (trouble_)
                trouble_(*problem);
        } else {
            history_ = std::move(std::get<std::unique_ptr<History>>(opened));
            if (history_->notice() && trouble_)
                trouble_(*history_->notice());
        }
    }
    if (broken_ || !history_)
        return;
    // One transaction per feature string; a pass has one.
    std::size_t begin = 0;
    // Only neighbouring items are grouped: features A, A, B, A give three calls, of two, one and
    // one checks.
    while (begin < items.size()) {
        std::size_t end = begin + 1;
        while (end < items.size() && items[end].feature == items[begin].feature)
            ++end;
        std::vector<Check> checks;
        checks.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i)
            checks.push_back(items[i].check);
        auto recorded = history_->record(items[begin].feature, checks);
        if (auto* problem = std::get_if<Problem>(&recorded)) {
            broken_ = true;
            history_.reset();
            if (trouble_)
                trouble_(*problem);
            return;
        }
        auto& changes = std::get<std::vector<Change>>(recorded);
        std::vector<Recorded> out;
        out.reserve(changes.size());
        for (std::size_t i = begin; i < end; ++i)
            out.push_back({items[i].id, std::move(items[i].check.kept), changes[i - begin]});
        if (deliver_)
            deliver_(std::move(out));
        begin = end;
    }
}

}  // namespace tq::history
