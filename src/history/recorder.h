#pragma once
// Records a window's checks into the history on a thread of its own: the window hands each
// finished check over and never waits for the disk; the checks of a moment go in together, in
// one transaction, and what each changed comes back through a callback on that thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history.h"

namespace tq::history {

class Recorder {
public:
    struct Recorded {
        std::uint64_t id = 0;  // the caller's number for the check
        Kept kept;
        Change change;
    };
    // Both run on the recorder's thread. `problem` is called once, when the history cannot be
    // used (or only read); the recorder then records nothing more, and a read-only history
    // still tells.
    using Deliver = std::function<void(std::vector<Recorded>&&)>;
    using Trouble = std::function<void(const Problem&)>;
    // Starts the recorder's thread; throws std::system_error when the system refuses one. Tests
    // pass one that fails.
    using StartThread = std::function<std::thread(std::function<void()>)>;

    // Nothing is opened until the first check comes: a start-up pays nothing. When no thread can
    // be started `trouble` is called once, on the posting thread, and nothing is recorded.
    Recorder(std::string path, Deliver deliver, Trouble trouble, StartThread startThread = {});
    // Records what was handed over, then ends the thread.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // From any thread; returns at once.
    void post(std::string feature, std::uint64_t id, Check check);
    // Returns when everything posted before has been recorded and delivered (for tests and
    // benchmarks).
    void drain();

private:
    struct Item {
        std::string feature;
        std::uint64_t id;
        Check check;
    };
    void run();
    void record(std::vector<Item>& items);

    const std::string path_;
    Deliver deliver_;
    Trouble trouble_;
    StartThread startThread_;

    std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<Item> queue_;
    std::uint64_t posted_ = 0, done_ = 0;
    bool ending_ = false;
    bool noThread_ = false;  // the system refused the thread: nothing is recorded
    std::thread thread_;     // started by the first post

    // The recorder's thread only.
    std::unique_ptr<History> history_;
    bool opened_ = false;
    bool broken_ = false;
};

}  // namespace tq::history
