#include "pass/pass.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>
#include <unordered_map>
#include <utility>

#include "net/address.h"
#include "net/fetch.h"
#include "outcome/outcome.h"
#include "page/find.h"
#include "pass/split.h"
#include "text/bytes.h"

namespace tq::check {

AddressList::AddressList(std::string text) : text_(std::move(text)) {
    members_ = splitAddressList(text_);
}

bool startDetached(std::function<void()> routine) {
    try {
        std::thread(std::move(routine)).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A member a chain has taken, or that waits to be taken: its address as it was claimed and the
// host whose share of requests it counts against (empty: none, the address cannot be fetched).
struct CheckPass::Claim {
    std::int64_t member = 0;
    std::string address;
    std::string host;
    int tries = 1;
    std::chrono::steady_clock::time_point due{};  // a second look: not before this
};

// One pass: its own cursor and stop request, so that a chain of a stopped pass that has not yet
// seen the request can never take a member of the pass that replaced it.
struct CheckPass::Run {
    std::uint64_t id = 0;
    // Members taken from the list in order, passed-over ones included, and one more for each
    // chain that found the list exhausted. Raised under `mutex`, read anywhere.
    std::atomic<std::int64_t> cursor{0};
    // Chains still working through the pass: each posts everything it has to say before it
    // leaves this count, and the last to leave says the pass is done.
    std::atomic<int> live{0};
    std::atomic<int> started{0};  // chains whose worker started
    std::stop_source stop;
    bool stopped = false;  // the front end's thread only

    std::mutex mutex;
    std::condition_variable_any changed;
    std::uint64_t changes = 0;  // raised whenever a waiting chain may find something to do
    std::unordered_map<std::string, int> busy;  // requests in flight by host
    // Hosts already read, by the start of the addresses they were read from (hostKey).
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> hosts;
    std::deque<Claim> passedOver;   // in list order
    std::deque<Claim> secondLooks;  // in the order they became due
};

struct CheckPass::Update {
    enum class Kind { Checking, Result, Completed };
    Kind kind;
    std::uint64_t pass;
    CheckResult result;  // Checking: the address only
};

CheckPass::CheckPass(PassFrontEnd& frontEnd, PassEvents& events, FetchPage fetch,
                     StartWorker startWorker, Placement placement, PassOptions options)
    : frontEnd_(frontEnd),
      events_(events),
      fetch_(std::move(fetch)),
      startWorker_(std::move(startWorker)),
      placement_(placement),
      options_(options) {}

CheckPass::~CheckPass() {
    // Every chain of a pass before this one was stopped when it was replaced or stopped.
    if (std::shared_ptr<Run> run = currentRun())
        run->stop.request_stop();
    // A fetch in flight notices the stop within a second; nothing else a chain waits for
    // outlasts it.
    std::unique_lock lock(threadsMutex_);
    threadsDone_.wait(lock, [&] { return threads_.load() == 0; });
}

std::shared_ptr<CheckPass::Run> CheckPass::currentRun() const {
    std::lock_guard lock(runMutex_);
    return run_;
}

bool CheckPass::running() const {
    const std::shared_ptr<Run> run = currentRun();
    return run && run->live.load() > 0 && !run->stop.stop_requested();
}

std::int64_t CheckPass::cursor() const {
    const std::shared_ptr<Run> run = currentRun();
    return run ? run->cursor.load() : 0;
}

int CheckPass::start(int chains) {
    // A front end that refreshes its inputs lazily settles them here, before any chain reads them.
    (void)frontEnd_.inputs();
    chains = std::max(chains, 1);

    if (std::shared_ptr<Run> run = currentRun(); run && !run->stopped) {
        // Join the running pass, unless its last chain has just left it.
        int live = run->live.load();
        while (live > 0 && !run->live.compare_exchange_weak(live, live + chains)) {
        }
        if (live > 0) {
            int started = 0;
            for (int i = 0; i < chains; ++i)
                started += launch(run) ? 1 : 0;
            return started;
        }
    }

    // The lines of the pass before, should any still be on their way, are its own and true.
    deliver();
    auto fresh = std::make_shared<Run>();
    fresh->id = ++lastPass_;
    fresh->live = chains;
    {
        std::lock_guard lock(runMutex_);
        run_ = fresh;
    }
    passCompleted_ = false;
    events_.passStarted();
    int started = 0;
    for (int i = 0; i < chains; ++i)
        started += launch(fresh) ? 1 : 0;
    if (started == 0) {
        // Nothing runs, and nothing will say the pass is done: say what happened instead.
        fresh->stopped = true;
        fresh->stop.request_stop();
        events_.noChainStarted();
    }
    return started;
}

bool CheckPass::launch(const std::shared_ptr<Run>& run) {
    threads_.fetch_add(1);
    run->started.fetch_add(1);
    bool started = false;
    try {
        started = startWorker_([this, run] {
            runChain(*run);
            // The chain's last touch of this object: the destructor may go on once it is done.
            std::lock_guard lock(threadsMutex_);
            threads_.fetch_sub(1);
            threadsDone_.notify_all();
        });
    } catch (const std::exception&) {
        started = false;
    }
    if (!started) {
        // Not counted: the pass goes on with the chains it has.
        run->started.fetch_sub(1);
        {
            std::lock_guard lock(threadsMutex_);
            threads_.fetch_sub(1);
            threadsDone_.notify_all();
        }
        leave(*run, run->stop.get_token(), false);
    }
    return started;
}

void CheckPass::leave(Run& run, const std::stop_token& stop, bool mayWait) {
    if (run.live.fetch_sub(1) != 1 || run.started.load() == 0)
        return;
    // Every other chain has posted its last line: the completion goes behind them all.
    postCompletion(run.id, stop, mayWait);
}

void CheckPass::stop() {
    const std::shared_ptr<Run> run = currentRun();
    if (!run || run->stopped)
        return;
    // What arrived before the press is shown as it came.
    deliver();
    if (run->live.load() == 0) {
        // Every chain has posted all it had: a pass that has reached its end has nothing left
        // to stop.
        deliver();
        if (passCompleted_)
            return;
    }
    run->stopped = true;
    run->stop.request_stop();
    events_.stopped();
}

void CheckPass::deliver(std::size_t most) {
    std::vector<Update> batch;
    bool more = false;
    {
        std::lock_guard lock(outboxMutex_);
        if (outbox_.size() <= most) {
            // The whole outbox changes hands, and the chains write on into the buffer the last
            // step gave back, so that posting allocates nothing while it holds the lock.
            batch.swap(outbox_);
            outbox_.swap(spareOutbox_);
        } else {
            batch.assign(std::make_move_iterator(outbox_.begin()),
                         std::make_move_iterator(outbox_.begin() + std::ptrdiff_t(most)));
            outbox_.erase(outbox_.begin(), outbox_.begin() + std::ptrdiff_t(most));
        }
        more = !outbox_.empty();
        // With nothing left the next write asks for a step anew.
        deliverPosted_ = more;
    }
    outboxRoom_.notify_all();
    if (more)
        frontEnd_.post([this] { deliver(kStepUpdates); });
    if (batch.empty())
        return;
    const std::shared_ptr<Run> run = currentRun();
    const bool showing = run && !run->stopped;

    std::optional<std::string> checking;  // the newest address a check began with
    bool completed = false;
    std::string lines;
    std::vector<CheckResult> results;
    for (Update& u : batch) {
        if (!showing || u.pass != run->id)
            continue;  // a pass that was stopped or replaced says nothing more
        switch (u.kind) {
            case Update::Kind::Checking:
                checking = std::move(u.result.address);
                break;
            case Update::Kind::Result:
                lines += u.result.line;
                results.push_back(std::move(u.result));
                break;
            case Update::Kind::Completed:
                completed = true;
                passCompleted_ = true;
                break;
        }
    }
    if (!results.empty())
        events_.checked(lines, results);
    // The completion is the last word of a pass: no address comes after it.
    if (completed)
        events_.completed();
    else if (checking)
        events_.checking(*checking);

    // The batch's buffer goes back for the chains to write into, unless a burst made it big.
    batch.clear();
    if (batch.capacity() <= kStepUpdates) {
        std::lock_guard lock(outboxMutex_);
        if (batch.capacity() > spareOutbox_.capacity())
            spareOutbox_.swap(batch);
    }
}

std::uint64_t CheckPass::postUpdate(Update&& update, const std::stop_token& stop, bool mayWait) {
    bool wake = false;
    std::uint64_t number = 1;
    {
        std::unique_lock lock(outboxMutex_);
        if (mayWait &&
            !outboxRoom_.wait(lock, stop, [&] { return outbox_.size() < kWaitingUpdates; }))
            return 0;  // stopped: what it would say is dropped anyway
        if (update.kind == Update::Kind::Result)
            number = update.result.id = ++lastResultId_;
        outbox_.push_back(std::move(update));
        wake = !deliverPosted_;
        deliverPosted_ = true;
    }
    if (wake)
        frontEnd_.post([this] { deliver(kStepUpdates); });
    return number;
}

void CheckPass::postCompletion(std::uint64_t pass, const std::stop_token& stop, bool mayWait) {
    if (postUpdate({Update::Kind::Completed, pass, {}}, stop, mayWait) != 0)
        frontEnd_.hurry();
}

namespace {

// Members looked at beyond a busy host's before a chain waits for a host to come free: enough
// to keep every chain busy on a list of many hosts, few enough to scan on every claim.
constexpr std::size_t kLookAhead = 256;

// The host whose share of requests a member counts against: lower case, as the address names
// it. Empty for an address that cannot be fetched, which takes no share.
std::string hostOf(std::string_view address) {
    std::optional<Address> a = parseAddress(address);
    if (!a)
        return {};
    // The locale's case rules are not the host's.
    return text::asciiLowered(a->host);
}

// The start of an address that its host is read from, and possibly more: the scheme, the
// slashes after it, and the rest up to the first '/', '?' or '#' (none of them ever the second
// byte of a character). The host is read from the authority alone, which ends there or before,
// so two addresses that start alike up to there have the same host, unless one of them cannot
// be read at all for what follows (a path too long), which a fetch then tells at once. Empty
// when it holds a byte the reading would drop or trim.
std::string_view hostKey(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::size_t i = colon + 1;
    while (i < address.size() && (address[i] == '/' || address[i] == '\\'))
        ++i;
    const std::string_view key = address.substr(0, address.find_first_of("/?#", i));
    if (std::any_of(key.begin(), key.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
        return {};
    return key;
}

// Hosts kept for one pass at most; a list of more hosts reads the ones beyond again.
constexpr std::size_t kKeptHosts = 4096;

}  // namespace

std::string CheckPass::hostOfMember(Run& run, const std::string& address) {
    // Reading an address costs as much as a tenth of a loopback fetch; a list names the same
    // site again and again.
    const std::string_view key = hostKey(address);
    if (key.empty())
        return hostOf(address);
    if (auto it = run.hosts.find(key); it != run.hosts.end())
        return it->second;
    std::string host = hostOf(address);
    if (!host.empty()) {
        if (run.hosts.size() >= kKeptHosts)
            run.hosts.clear();
        run.hosts.emplace(key, host);
    }
    return host;
}

std::optional<CheckPass::Claim> CheckPass::claim(Run& run, const std::stop_token& stop,
                                                 bool atOnce) {
    const auto hostFree = [&](const std::string& host) {
        if (host.empty() || options_.perHost <= 0)
            return true;
        auto it = run.busy.find(host);
        return it == run.busy.end() || it->second < options_.perHost;
    };
    const auto take = [&](Claim claim) {
        if (!claim.host.empty() && options_.perHost > 0)
            ++run.busy[claim.host];
        return std::optional<Claim>(std::move(claim));
    };

    std::unique_lock lock(run.mutex);
    for (;;) {
        if (stop.stop_requested())
            return std::nullopt;
        const std::uint64_t seen = run.changes;

        for (auto it = run.passedOver.begin(); it != run.passedOver.end(); ++it) {
            if (hostFree(it->host)) {
                Claim c = std::move(*it);
                run.passedOver.erase(it);
                return take(std::move(c));
            }
        }

        // The list of this moment: an edit counts from the next member on.
        bool listEnd = false;
        {
            std::shared_ptr<const Inputs> inputs = frontEnd_.inputs();
            static const std::vector<std::string_view> kNoMembers;
            const auto& members = inputs && inputs->list ? inputs->list->members() : kNoMembers;
            while (run.passedOver.size() < kLookAhead) {
                const std::int64_t n = run.cursor.load() + 1;
                if (n > static_cast<std::int64_t>(members.size())) {
                    listEnd = true;
                    break;
                }
                run.cursor.store(n);
                Claim c;
                c.member = n;
                c.address = std::string(members[static_cast<std::size_t>(n) - 1]);
                if (options_.perHost > 0)
                    c.host = hostOfMember(run, c.address);
                if (hostFree(c.host))
                    return take(std::move(c));
                run.passedOver.push_back(std::move(c));
            }
        }

        // Second looks wait until the list has been claimed, so one slow site does not hold
        // the pass.
        auto wakeAt = std::chrono::steady_clock::time_point::max();
        if (listEnd) {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = run.secondLooks.begin(); it != run.secondLooks.end(); ++it) {
                if (it->due > now) {
                    wakeAt = std::min(wakeAt, it->due);
                } else if (hostFree(it->host)) {
                    Claim c = std::move(*it);
                    run.secondLooks.erase(it);
                    return take(std::move(c));
                }
            }
            if (run.passedOver.empty() && run.secondLooks.empty()) {
                if (atOnce)
                    return std::nullopt;
                run.cursor.fetch_add(1);  // this chain's claim past the end
                return std::nullopt;
            }
        }
        if (atOnce)
            return std::nullopt;
        const auto more = [&] { return run.changes != seen; };
        if (wakeAt == std::chrono::steady_clock::time_point::max())
            run.changed.wait(lock, stop, more);
        else
            run.changed.wait_until(lock, stop, wakeAt, more);
    }
}

void CheckPass::release(Run& run, const std::string& host) {
    {
        std::lock_guard lock(run.mutex);
        if (!host.empty() && options_.perHost > 0) {
            auto it = run.busy.find(host);
            if (it != run.busy.end() && --it->second <= 0)
                run.busy.erase(it);
        }
        ++run.changes;
    }
    run.changed.notify_all();
}

// A present page whose match waits to be placed and its result posted: done by the chain's next
// fetch once its request has gone out, while the server prepares the answer, or by the chain.
struct CheckPass::PendingPlace {
    CheckPass* pass = nullptr;
    Run* run = nullptr;
    const std::stop_token* stop = nullptr;
    CheckResult result;
    std::string page;
    std::size_t length = 0;
    bool placed = false;
    bool posted = false;
    WorkWhileWaiting work;

    void place() {
        result.place = placeOfMatch(page, static_cast<std::size_t>(result.position - 1), length,
                                    result.encoding, result.fetch.robotsTag);
        std::string().swap(page);
        placed = true;
    }
    void post() {
        Update update{Update::Kind::Result, run->id, std::move(result)};
        try {
            (void)pass->postUpdate(std::move(update), *stop);
        } catch (...) {
            result = std::move(update.result);
            throw;
        }
        posted = true;
    }
    // What is left of placing and posting: a failure part-way leaves the rest for another call.
    void finish() {
        if (!placed)
            place();
        if (!posted)
            post();
    }
    // From within the fetch: whatever fails here is done again on the chain, where a failure
    // is the chain's as before.
    static bool inFetch(void* context) noexcept {
        auto& p = *static_cast<PendingPlace*>(context);
        try {
            p.finish();
        } catch (...) {
            return false;
        }
        return true;
    }
};

void CheckPass::runChain(Run& run) {
    const std::stop_token stop = run.stop.get_token();
    // The present page last checked, its match placed during the next fetch: placing costs a
    // good part of a loopback fetch, and done while the server prepares its answer it costs the
    // pass no time. Its result goes out before any later one of this chain, so the chain's
    // results keep their order; and before the chain waits for anything, so none is held back.
    std::optional<PendingPlace> pending;
    const auto settle = [&] {
        if (!pending)
            return;
        // A stopped pass's writes are dropped anyway.
        if (stop.stop_requested()) {
            pending.reset();
            return;
        }
        pending->finish();
        pending.reset();
    };
    for (;;) {
        std::optional<Claim> claimed;
        if (pending)
            claimed = claim(run, stop, /*atOnce=*/true);
        if (!claimed) {
            settle();
            claimed = claim(run, stop);
        }
        if (!claimed)
            break;
        Claim& c = *claimed;
        CheckResult result;
        result.member = c.member;
        result.address = c.address;
        result.tries = c.tries;
        CheckResult checking;
        checking.address = result.address;
        postUpdate({Update::Kind::Checking, run.id, std::move(checking)}, stop);

        if (pending) {
            pending->work = {&PendingPlace::inFetch, &*pending, false};
            setWorkWhileWaiting(&pending->work);
        }
        result.fetch = fetch_(result.address, stop);
        setWorkWhileWaiting(nullptr);
        release(run, c.host);
        settle();
        if (result.fetch.stopped || stop.stop_requested())
            break;
        // Read after the fetch, so an edit made while the page loads counts for this check.
        std::shared_ptr<const Inputs> inputs = frontEnd_.inputs();
        result.pageBytes = result.fetch.body.size();
        std::string page = pageText(std::move(result.fetch.body));
        result.fetch.body = std::string();
        result.pageTextBytes = page.size();
        static const PreparedFeature kNoFeature;
        const PreparedFeature& feature = inputs ? inputs->feature : kNoFeature;
        result.encoding = pageEncoding(page, result.fetch.contentType);
        result.position = findFeature(page, feature, result.encoding);
        result.present = isPresent(result.position);
        if (!result.present)
            result.challenge = isChallenge(result.fetch, page);
        const Verdict verdict = verdictOf(result);

        if (c.tries <= options_.retries && worthSecondLook(result)) {
            const long after = result.fetch.retryAfterSeconds;
            if (after > options_.longestRetryAfter.count()) {
                result.retryNotWaited = true;
            } else {
                // Only the last try writes a line: this one is forgotten.
                c.tries += 1;
                c.due = std::chrono::steady_clock::now() +
                        std::max<std::chrono::milliseconds>(options_.retryGap,
                                                            std::chrono::seconds(after));
                {
                    std::lock_guard lock(run.mutex);
                    run.secondLooks.push_back(std::move(c));
                    ++run.changes;
                }
                run.changed.notify_all();
                continue;
            }
        }
        if (verdict != Verdict::Present || !(inputs && inputs->onlyDropped))
            result.line = result.address + markerOf(verdict);

        // Only a found feature has a place. A line the switch hides still goes into the
        // history, whose link and rel must not read as lost.
        if (result.present && placement_ == Placement::OnChain) {
            const std::size_t length = result.encoding == PageEncoding::Utf8 ? feature.utf8().size()
                                                                             : feature.gbk().size();
            inputs.reset();
            pending.emplace();
            pending->pass = this;
            pending->run = &run;
            pending->stop = &stop;
            pending->result = std::move(result);
            pending->page = std::move(page);
            pending->length = length;
            continue;
        }
        inputs.reset();
        (void)postUpdate({Update::Kind::Result, run.id, std::move(result)}, stop);
    }
    settle();
    leave(run, stop);
}

}  // namespace tq::check
