#include "cli/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tq::cli {

Session::Session(const Options& options, Terminal terminal, std::int64_t members, State* state,
                 SessionOutput output)
    : options_(options),
      state_(state),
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

void Session::take(std::vector<MemberResult>&& finished) {
    const std::int64_t now = std::int64_t(std::time(nullptr));
    std::string text;
    for (const MemberResult& r : finished) {
        if (r.verdict == Verdict::Gone)
            verdictBits_ |= kExitSomeGone;
        else if (r.verdict == Verdict::Unreachable)
            verdictBits_ |= kExitSomeUnreachable;
        std::optional<Verdict> previous;
        if (state_) {
            previous = state_->previous(r.index);
            state_->record(r.index, r.verdict, now);
        }
        const bool changed = !options_.changes || previous != r.verdict;
        const bool shown = !(options_.onlyGone && r.verdict == Verdict::Present);
        if (changed && shown)
            text += report_.entry(r, previous);
    }
    write(text);
    progress_.advance(std::int64_t(finished.size()));
    progress_.draw();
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
            [this] { progress_.draw(); });
    }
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
    // What was checked before an interruption is remembered all the same; results that could
    // not be told are not, so the next run tells them.
    if (state_ && options_.state && !outputFailed_) {
        if (auto why = state_->save(*options_.state)) {
            message("cannot write the state file " + *why);
            status = kExitStateNotWritable;
        }
    }
    if (outputFailed_)
        status = kExitOutputFailed;
    if (interrupted_.load())
        status = kExitInterrupted;
    return status;
}

}  // namespace tq::cli
