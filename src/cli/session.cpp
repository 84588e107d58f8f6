#include "cli/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tq::cli {

namespace {

// A pass records in a few transactions: this many results, or what a second brought.
constexpr std::size_t kBatch = 1000;
constexpr auto kBatchTime = std::chrono::seconds(1);

}  // namespace

Session::Session(const Options& options, Terminal terminal, std::int64_t members,
                 SessionHistory history, SessionOutput output)
    : options_(options),
      history_(std::move(history)),
      output_(output),
      report_(options.format, options.raw, terminal),
      progress_(output.messages, output.progress, members),
      resultsOnTerminal_(::isatty(::fileno(output.results)) == 1) {}

void Session::interrupt() {
    interrupted_.store(true);
    std::lock_guard lock(runnerMutex_);
    if (runner_)
        runner_->stop();
}

void Session::message(const std::string& text) {
    progress_.clear();
    const std::string line = "tessmoorquarvel-check: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), output_.messages);
    std::fflush(output_.messages);
}

void Session::write(const std::string& text) {
    if (text.empty() || outputFailed_)
        return;
    // The bar makes way for results that go to the same screen.
    if (resultsOnTerminal_)
        progress_.clear();
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), output_.results) == text.size() &&
                         std::fflush(output_.results) == 0;
    if (written)
        return;
    outputFailed_ = true;
    // A reader that has seen enough (| head) needs no word about it.
    if (errno != EPIPE)
        message(std::string("cannot write the results: ") +
                (errno != 0 ? std::strerror(errno) : "write failed"));
    std::lock_guard lock(runnerMutex_);
    if (runner_)
        runner_->stop();
}

void Session::tell(const MemberResult& r, const history::Change* change, std::string& text) {
    // Without a history to compare with (it failed part-way), every result counts as news.
    const bool changed = !options_.changes || !change || change->changed(r.outcome.verdict);
    const bool shown = !(options_.onlyGone && r.outcome.verdict == Verdict::Present);
    if (changed && shown)
        text += report_.entry(r, change);
}

void Session::take(std::vector<MemberResult>&& finished) {
    for (const MemberResult& r : finished) {
        if (r.outcome.verdict == Verdict::Gone)
            verdictBits_ |= kExitSomeGone;
        else if (r.outcome.verdict == Verdict::Unreachable)
            verdictBits_ |= kExitSomeUnreachable;
    }
    if (history_.history && !historyFailed_) {
        // Told once recorded: what changed is known only then.
        pending_.insert(pending_.end(), std::make_move_iterator(finished.begin()),
                        std::make_move_iterator(finished.end()));
        if (pending_.size() >= kBatch ||
            std::chrono::steady_clock::now() - lastFlush_ >= kBatchTime)
            flush();
    } else {
        std::string text;
        for (const MemberResult& r : finished)
            tell(r, nullptr, text);
        write(text);
    }
    progress_.advance(std::int64_t(finished.size()));
    progress_.draw();
}

void Session::flush() {
    lastFlush_ = std::chrono::steady_clock::now();
    if (pending_.empty())
        return;
    std::string text;
    if (outputFailed_) {
        // Results that cannot be told are not recorded either: the next run tells them.
        pending_.clear();
        return;
    }
    const std::int64_t now = std::int64_t(std::time(nullptr));
    std::vector<history::Check> checks;
    checks.reserve(pending_.size());
    for (const MemberResult& r : pending_)
        checks.push_back({r.address, history::keptOf(r.outcome), now});
    // Told before the record is committed: results that could not be told are not recorded,
    // so the next run tells them.
    bool told = false;
    auto recorded = history_.history->record(history_.feature, checks,
                                             [&](const std::vector<history::Change>& changes) {
                                                 for (std::size_t i = 0; i < pending_.size(); ++i)
                                                     tell(pending_[i], &changes[i], text);
                                                 write(text);
                                                 told = true;
                                                 return !outputFailed_;
                                             });
    if (const auto* problem = std::get_if<history::Problem>(&recorded)) {
        historyFailed_ = true;
        message("cannot record the history " + history_.path + ": " +
                history::problemText(*problem) + "; the rest of this run is not recorded");
        if (!told) {
            text.clear();
            for (const MemberResult& r : pending_)
                tell(r, nullptr, text);
            write(text);
        }
    }
    pending_.clear();
}

int Session::run(Runner& runner) {
    {
        std::lock_guard lock(runnerMutex_);
        runner_ = &runner;
    }
    write(report_.header());
    if (!interrupted_.load() && !outputFailed_) {
        progress_.draw(true);
        noThread_ = !runner.run(
            options_.jobs, [this](std::vector<MemberResult>&& f) { take(std::move(f)); },
            [this] {
                if (!pending_.empty() &&
                    std::chrono::steady_clock::now() - lastFlush_ >= kBatchTime)
                    flush();
                progress_.draw();
            });
    }
    // What was checked before an interruption is recorded and told all the same.
    flush();
    {
        std::lock_guard lock(runnerMutex_);
        runner_ = nullptr;
    }
    progress_.clear();
    if (noThread_) {
        message("cannot start any check: the system refused to start a thread");
        return kExitNoThread;
    }

    int status = verdictBits_;
    if (history_.unusable || historyFailed_)
        status |= kExitNoHistory;
    if (outputFailed_)
        status = kExitOutputFailed;
    if (interrupted_.load())
        status = kExitInterrupted;
    return status;
}

}  // namespace tq::cli
