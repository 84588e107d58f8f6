#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/fetch.h"
#include "outcome/checkresult.h"
#include "page/find.h"
#include "page/markup.h"

namespace tq::check {

// The address list cut into its members once, when it changed, instead of once per check.
class AddressList {
public:
    explicit AddressList(std::string text);
    AddressList(const AddressList&) = delete;  // the members point into `text`
    AddressList& operator=(const AddressList&) = delete;

    const std::string& text() const { return text_; }
    const std::vector<std::string_view>& members() const { return members_; }

private:
    std::string text_;
    std::vector<std::string_view> members_;
};

// What a check reads of the window: the address list, the feature string and the only-dropped
// switch, as they stood after their last change.
struct Inputs {
    std::shared_ptr<const AddressList> list;
    PreparedFeature feature;  // converted once per edit, not once per page
    bool onlyDropped = false;
};

// Whether the pass finds out where a match sits in its page's markup: on the chain, before it
// posts the result, for every present page, also one whose line the switch hides. The chain
// places a match while its next request waits for the server's answer, when it has a next one.
enum class Placement {
    OnChain,
    None,  // not at all: nothing shows it
};

// What a pass needs of the front end that runs it (the window, or the twin): what its chains
// read, and the front end's own thread for their writes to reach. inputs() and post() are called
// from any thread and never wait for that thread. A front end without a thread of its own (a
// command-line run) may run posted work on the posting thread, one at a time under a lock of its
// own, provided a post made from within posted work is queued behind it rather than run inside it
// (see tests/support/plainwindow.h).
class PassFrontEnd {
public:
    virtual ~PassFrontEnd() = default;

    // The inputs as of their last change. On the front end's own thread they are up to date; on
    // another thread they may lag an edit by one turn of its event loop.
    virtual std::shared_ptr<const Inputs> inputs() = 0;
    // Runs `work` on the front end's thread soon, at the latest by the next frame, and returns at
    // once; works run one at a time in the order posted. Posted work may post again. Dropped when
    // the front end is gone.
    virtual void post(std::function<void()> work) = 0;
    // What was posted so far is wanted now rather than by the next frame: the pass has posted
    // its completion, and nothing more is coming to wait for. Any thread; never waits.
    virtual void hurry() {}
};

// What a pass tells of itself, in the order it happens, each on the front end's own thread
// (from start, stop and deliver). After stopped(), or once a new pass has replaced it, a pass
// tells nothing more. Each front end decides what to make of it: the window's labels say it in
// the texts of check/passlabels.h.
class PassEvents {
public:
    virtual ~PassEvents() = default;

    // A new pass from member 1 begins; its chains are about to start.
    virtual void passStarted() {}
    // Not one chain of the new pass could start: it ends here, having checked nothing.
    virtual void noChainStarted() {}
    // The newest check of this step began with `address` (earlier ones of the step are not told).
    virtual void checking(std::string_view address) { (void)address; }
    // Finished checks in the order they were numbered; `lines` are their non-empty lines,
    // joined, for the results box to take in one step.
    virtual void checked(std::string_view lines, const std::vector<CheckResult>& results) = 0;
    // Every member has been checked: told after the pass's last results.
    virtual void completed() {}
    // The pass was stopped before its end; what it had told stays true.
    virtual void stopped() {}
};

// How a pass treats the servers it asks.
struct PassOptions {
    // Further tries of a check that could not reach its page for a cause that may pass; each
    // comes after the pass's other members have been claimed.
    int retries = 1;
    // Requests to one host at once, whatever the number of chains; 0: no limit.
    int perHost = 2;
    // The least time between two tries of one member, and the longest Retry-After waited for.
    std::chrono::milliseconds retryGap{1000};
    std::chrono::seconds longestRetryAfter{60};
};

// Fetches one address; a stop request abandons the transfer (the result then has `stopped`).
using FetchPage = std::function<FetchResult(const std::string& address, std::stop_token stop)>;
// Starts a routine on a new detached thread; false when no thread could be started.
using StartWorker = std::function<bool(std::function<void()>)>;
bool startDetached(std::function<void()> routine);

// The check pass. A pass walks the address list from member 1 with one or more chains; a chain is
// one worker that claims the next member, fetches and searches its page and posts the result,
// until the list is exhausted or the pass is stopped. The chains of a pass share its cursor, so
// each member is claimed by exactly one check. Their writes are told on the front end's thread by
// deliver(), which drops whatever a pass posts once it has been stopped or replaced.
//
// A member whose host already has its share of requests in flight is passed over for the next
// one and taken up as soon as its host is free; a check that could not reach its page for a
// cause that may pass gets a second look once the list has been claimed, and only the last try
// writes a line. The completion comes after the last chain has posted its last line.
//
// start, stop and deliver run on the front end's thread, and the events are told there. Destroying
// the pass stops its chains and waits for them, a fetch in flight being abandoned: the front end
// and the events must outlive the pass.
class CheckPass {
public:
    CheckPass(PassFrontEnd& frontEnd, PassEvents& events, FetchPage fetch,
              StartWorker startWorker = startDetached, Placement placement = Placement::OnChain,
              PassOptions options = {});
    ~CheckPass();
    CheckPass(const CheckPass&) = delete;
    CheckPass& operator=(const CheckPass&) = delete;

    // With no chain running: a new pass from member 1 with `chains` chains, told as started.
    // While a chain runs: `chains` more chains for that pass. Returns the chains that started; a
    // chain whose worker could not start is not counted, and a new pass that got none tells so.
    int start(int chains = 1);
    // Ends every chain of the running pass: no further check starts, a fetch in flight is
    // abandoned and writes nothing. Tells that the pass was stopped; nothing when none runs.
    void stop();
    // Tells what the chains have posted since the last call: every waiting result in one step,
    // the newest address only.
    void deliver() { deliver(SIZE_MAX); }

    // A chain of the current pass is still working through the list. Any thread.
    bool running() const;
    // Members claimed so far in the current pass (past-the-end claims included).
    std::int64_t cursor() const;
    // Chain threads of any pass that have not yet returned.
    int chains() const { return threads_.load(); }

private:
    struct Run;
    struct Claim;
    struct Update;
    struct PendingPlace;

    // Writes told in one step of the front end at most, and writes that may wait for it: one that
    // cannot keep up holds its chains back instead of standing still over a huge append.
    static constexpr std::size_t kStepUpdates = 2048;
    static constexpr std::size_t kWaitingUpdates = 8 * kStepUpdates;

    std::shared_ptr<Run> currentRun() const;
    // Shows up to `most` of the waiting writes, and asks for another step when more wait.
    void deliver(std::size_t most);
    // Starts one chain of `run`, counted in its live chains; false when no worker started.
    bool launch(const std::shared_ptr<Run>& run);
    void runChain(Run& run);
    // The next member this chain checks: a passed-over one whose host is free, the next of the
    // list, or a second look that is due, waiting while all that is left waits for a host or a
    // time. Empty when nothing is left or the pass was stopped; with `atOnce`, also when it would
    // wait or the list is done, and then without counting the chain's claim past the end.
    std::optional<Claim> claim(Run& run, const std::stop_token& stop, bool atOnce = false);
    // The host whose share of requests `address` counts against; under `run.mutex`.
    std::string hostOfMember(Run& run, const std::string& address);
    // The fetch of `host` is over: its place goes to the next request.
    void release(Run& run, const std::string& host);
    // A chain leaves the pass; the last one to leave says the pass is done. `mayWait` is false
    // on the front end's own thread.
    void leave(Run& run, const std::stop_token& stop, bool mayWait = true);
    // Posts `update` and returns the number it gave a result; 0 when the pass was stopped first.
    // Should it throw, `update` is left as it was.
    std::uint64_t postUpdate(Update&& update, const std::stop_token& stop, bool mayWait = true);
    // Posts a chain's completion: the last chain to leave has posted its last line.
    void postCompletion(std::uint64_t pass, const std::stop_token& stop, bool mayWait);

    PassFrontEnd& frontEnd_;
    PassEvents& events_;
    FetchPage fetch_;
    StartWorker startWorker_;
    const Placement placement_;
    const PassOptions options_;
    std::atomic<int> threads_{0};
    std::mutex threadsMutex_;
    std::condition_variable threadsDone_;

    // The current pass; replaced by start and only on the front end's thread, read anywhere.
    mutable std::mutex runMutex_;
    std::shared_ptr<Run> run_;

    // What the chains have posted and the front end has not yet taken.
    std::mutex outboxMutex_;
    std::condition_variable_any outboxRoom_;
    std::vector<Update> outbox_;
    std::vector<Update> spareOutbox_;  // an emptied buffer, kept for the next turn
    bool deliverPosted_ = false;
    std::uint64_t lastResultId_ = 0;

    // Front-end-thread state: the last pass started, and whether the current one has told its end.
    std::uint64_t lastPass_ = 0;
    bool passCompleted_ = false;
};

}  // namespace tq::check
