#include "check/pass.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <thread>
#include <utility>

#include "check/find.h"
#include "check/split.h"
#include "check/texts.h"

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

// One pass: its own cursor and stop request, so that a chain of a stopped pass that has not yet
// seen the request can never take a member of the pass that replaced it.
struct CheckPass::Run {
    std::uint64_t id = 0;
    std::atomic<std::int64_t> cursor{0};
    // Chains still working through the list; a chain that has claimed past the end no longer
    // counts. Each chain posts everything it has to say before it leaves this count.
    std::atomic<int> live{0};
    std::stop_source stop;
    bool stopped = false;  // window thread only
};

struct CheckPass::Update {
    enum class Kind { Checking, Result, Placed, Completed };
    Kind kind;
    std::uint64_t pass;
    CheckResult result;  // Checking: the address only; Placed: the id and the place
};

// A present page waiting for its match to be placed.
struct CheckPass::PlaceJob {
    std::uint64_t pass = 0;
    std::uint64_t resultId = 0;
    std::string page;
    std::size_t matchOffset = 0;
    std::size_t matchLength = 0;
    PageEncoding encoding = PageEncoding::Gbk;
    std::string robotsTag;
};

namespace {

// How long the placing worker waits for the next page before it returns: long enough that a
// pass of fast pages does not start a thread per page.
constexpr std::chrono::milliseconds kPlacerLinger{200};

}  // namespace

CheckPass::CheckPass(WindowFields& window, FetchPage fetch, StartWorker startWorker,
                     Placement placement)
    : window_(window),
      fetch_(std::move(fetch)),
      startWorker_(std::move(startWorker)),
      placement_(placement) {}

CheckPass::~CheckPass() {
    if (std::shared_ptr<Run> run = currentRun())
        run->stop.request_stop();
    // The placing worker only reads pages, so it is waited for: at most the page in hand.
    std::unique_lock lock(placeMutex_);
    closing_ = true;
    placeWork_.notify_all();
    placeIdle_.notify_all();
    placerStop_.request_stop();
    placerDone_.wait(lock, [&] { return !placerRunning_; });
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

void CheckPass::start() {
    // A window that refreshes its inputs lazily settles them here, before any chain reads them.
    (void)window_.inputs();

    if (std::shared_ptr<Run> run = currentRun(); run && !run->stopped) {
        // Join the running pass, unless its last chain has just left it.
        int live = run->live.load();
        while (live > 0 && !run->live.compare_exchange_weak(live, live + 1)) {
        }
        if (live > 0) {
            (void)launch(run);
            return;
        }
    }

    // The lines of the pass before, should any still be on their way, are its own and true.
    deliver();
    auto fresh = std::make_shared<Run>();
    fresh->id = ++lastPass_;
    fresh->live = 1;
    {
        std::lock_guard lock(runMutex_);
        run_ = fresh;
    }
    lastAddress_.clear();
    statusShowsCompletion_ = false;
    passCompleted_ = false;
    window_.setProgress(kProgressRunning);
    (void)launch(fresh);
}

bool CheckPass::launch(const std::shared_ptr<Run>& run) {
    threads_.fetch_add(1);
    const bool started = startWorker_([this, run] {
        runChain(*run);
        threads_.fetch_sub(1);  // the chain's last touch of this object
    });
    if (!started) {
        // The chain ends before it began, without a word; the pass goes on with the others.
        threads_.fetch_sub(1);
        run->live.fetch_sub(1);
    }
    return started;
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
    // Nothing may claim the list was checked: a completion message that another chain has
    // already shown gives way to the last address.
    if (statusShowsCompletion_ && !lastAddress_.empty())
        window_.setStatus(lastAddress_);
    statusShowsCompletion_ = false;
    window_.setProgress(kProgressStopped);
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
        window_.post([this] { deliver(kStepUpdates); });
    if (batch.empty())
        return;
    const std::shared_ptr<Run> run = currentRun();
    const bool showing = run && !run->stopped;

    enum class Status { Unchanged, Address, Completion } status = Status::Unchanged;
    std::string lines;
    std::vector<CheckResult> results;
    std::vector<Update> places;
    for (Update& u : batch) {
        if (u.kind == Update::Kind::Placed) {
            // Its line is already shown, and true, whatever became of its pass since.
            places.push_back(std::move(u));
            continue;
        }
        if (!showing || u.pass != run->id)
            continue;  // a pass that was stopped or replaced says nothing more
        switch (u.kind) {
            case Update::Kind::Checking:
                lastAddress_ = std::move(u.result.address);
                status = Status::Address;
                break;
            case Update::Kind::Result:
                lines += u.result.line;
                results.push_back(std::move(u.result));
                break;
            case Update::Kind::Completed:
                status = Status::Completion;
                passCompleted_ = true;
                break;
            case Update::Kind::Placed:
                break;
        }
    }
    if (!results.empty())
        window_.appendResults(lines, results);
    for (const Update& u : places)
        window_.setPlace(u.result.id, u.result.place);
    if (status == Status::Address) {
        window_.setStatus(lastAddress_);
        statusShowsCompletion_ = false;
    } else if (status == Status::Completion) {
        window_.setStatus(kCompletionMessage);
        statusShowsCompletion_ = true;
    }
    if (status == Status::Completion)
        window_.setProgress(kProgressDone);

    // The batch's buffer goes back for the chains to write into, unless a burst made it big.
    batch.clear();
    if (batch.capacity() <= kStepUpdates) {
        std::lock_guard lock(outboxMutex_);
        if (batch.capacity() > spareOutbox_.capacity())
            spareOutbox_.swap(batch);
    }
}

std::uint64_t CheckPass::postUpdate(Update update, const std::stop_token& stop) {
    bool wake = false;
    std::uint64_t number = 1;
    {
        std::unique_lock lock(outboxMutex_);
        if (!outboxRoom_.wait(lock, stop, [&] { return outbox_.size() < kWaitingUpdates; }))
            return 0;  // stopped: what it would say is dropped anyway
        if (update.kind == Update::Kind::Result)
            number = update.result.id = ++lastResultId_;
        outbox_.push_back(std::move(update));
        wake = !deliverPosted_;
        deliverPosted_ = true;
    }
    if (wake)
        window_.post([this] { deliver(kStepUpdates); });
    return number;
}

bool CheckPass::deferPlace(std::size_t pageBytes) {
    std::lock_guard lock(placeMutex_);
    if (closing_ || placeJobs_.size() + placeReserved_ >= kPlaceJobs ||
        placeBytes_ + pageBytes > kPlaceBytes)
        return false;
    ++placeReserved_;
    placeBytes_ += pageBytes;
    return true;
}

void CheckPass::dropPlace(std::size_t pageBytes) {
    std::lock_guard lock(placeMutex_);
    --placeReserved_;
    placeBytes_ -= pageBytes;
    placeIdle_.notify_all();
}

void CheckPass::queuePlace(PlaceJob job) {
    {
        std::lock_guard lock(placeMutex_);
        --placeReserved_;
        placeJobs_.push_back(std::move(job));
        if (placerRunning_) {
            placeWork_.notify_one();
            return;
        }
        placerRunning_ = true;
    }
    if (!startWorker_([this] { runPlacer(true); }))
        runPlacer(false);  // no thread to spare: the chain places what waits itself
}

void CheckPass::postCompletion(std::uint64_t pass, const std::stop_token& stop) {
    if (placement_ == Placement::Deferred) {
        // The list is exhausted, so at most one more page per chain can still join the queue.
        std::unique_lock lock(placeMutex_);
        if (!placeIdle_.wait(lock, stop, [&] {
                return closing_ || (placeJobs_.empty() && !placerBusy_ && placeReserved_ == 0);
            }))
            return;
    }
    (void)postUpdate({Update::Kind::Completed, pass, {}}, stop);
}

void CheckPass::runPlacer(bool linger) {
    const std::stop_token stop = placerStop_.get_token();
    for (;;) {
        PlaceJob job;
        {
            std::unique_lock lock(placeMutex_);
            if (linger)
                placeWork_.wait_for(lock, kPlacerLinger,
                                    [&] { return closing_ || !placeJobs_.empty(); });
            if (closing_ || placeJobs_.empty()) {
                placerRunning_ = false;
                placerDone_.notify_all();
                return;  // this object may be gone once the lock is released
            }
            job = std::move(placeJobs_.front());
            placeJobs_.pop_front();
            placerBusy_ = true;
        }
        Update placed{Update::Kind::Placed, job.pass, {}};
        placed.result.id = job.resultId;
        placed.result.place =
            placeOfMatch(job.page, job.matchOffset, job.matchLength, job.encoding, job.robotsTag);
        (void)postUpdate(std::move(placed), stop);
        std::lock_guard lock(placeMutex_);
        placeBytes_ -= job.page.size();
        placerBusy_ = false;
        placeIdle_.notify_all();
    }
}

void CheckPass::runChain(Run& run) {
    const std::stop_token stop = run.stop.get_token();
    while (!stop.stop_requested()) {
        std::shared_ptr<const Inputs> inputs = window_.inputs();
        static const std::vector<std::string_view> kNoMembers;
        const auto& members = inputs && inputs->list ? inputs->list->members() : kNoMembers;
        const std::int64_t n = run.cursor.fetch_add(1) + 1;
        if (n > static_cast<std::int64_t>(members.size())) {
            postCompletion(run.id, stop);
            run.live.fetch_sub(1);
            return;
        }
        CheckResult result;
        result.member = n;
        result.address = std::string(members[static_cast<std::size_t>(n) - 1]);
        inputs.reset();  // an edit of the list may free it while the page loads
        CheckResult checking;
        checking.address = result.address;
        postUpdate({Update::Kind::Checking, run.id, std::move(checking)}, stop);

        result.fetch = fetch_(result.address, stop);
        if (result.fetch.stopped || stop.stop_requested())
            break;
        // Read after the fetch, so an edit made while the page loads counts for this check.
        inputs = window_.inputs();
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
            result.line = result.address + kGoneMarker;
        else if (!(inputs && inputs->onlyDropped))
            result.line = result.address + kPresentMarker;

        // Only a found feature has a place, and only a shown line keeps one in the window.
        PlaceJob job;
        const bool place = result.present && placement_ != Placement::None &&
                           !(placement_ == Placement::Deferred && result.line.empty());
        if (place) {
            job.matchOffset = static_cast<std::size_t>(result.position - 1);
            job.matchLength = result.encoding == PageEncoding::Utf8 ? feature.utf8().size()
                                                                    : feature.gbk().size();
            job.encoding = result.encoding;
        }
        inputs.reset();
        result.placePending = place && placement_ == Placement::Deferred && deferPlace(page.size());
        if (place && !result.placePending)
            result.place = placeOfMatch(page, job.matchOffset, job.matchLength, job.encoding,
                                        result.fetch.robotsTag);
        if (result.placePending)
            job.robotsTag = result.fetch.robotsTag;
        const bool pending = result.placePending;
        const std::uint64_t id =
            postUpdate({Update::Kind::Result, run.id, std::move(result)}, stop);
        if (pending) {
            job.pass = run.id;
            job.resultId = id;
            job.page = std::move(page);
            if (id != 0)
                queuePlace(std::move(job));
            else
                dropPlace(job.page.size());
        }
    }
    run.live.fetch_sub(1);
}

}  // namespace tq::check
