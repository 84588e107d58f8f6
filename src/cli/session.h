#pragma once
// One run of the twin: results from a Runner to standard output, the history and the exit
// status.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "history/history.h"

namespace tq::cli {

inline constexpr int kExitSomeGone = 1;
inline constexpr int kExitSomeUnreachable = 2;
// Added to the status when the history could not be used; the checks ran all the same.
inline constexpr int kExitNoHistory = 8;
inline constexpr int kExitNoThread = 71;
inline constexpr int kExitOutputFailed = 74;
inline constexpr int kExitInterrupted = 130;

struct SessionOutput {
    std::FILE* results = stdout;
    std::FILE* messages = stderr;
    bool progress = false;  // draw the bar on `messages`
};

// The history a run records into.
struct SessionHistory {
    history::History* history = nullptr;  // none: this run records nothing
    std::string path;                     // for messages
    std::string feature;                  // code page 936
    bool unusable = false;                // one was asked for and could not be used (already said)
};

class Session {
public:
    // `members` is the number of members the runner checks.
    Session(const Options& options, Terminal terminal, std::int64_t members, SessionHistory history,
            SessionOutput output);

    // Runs the checks through `runner` and returns the exit status.
    int run(Runner& runner);
    // From any thread, a signal handler's thread included: ends the run, which then reports
    // what was done and returns 130.
    void interrupt();

private:
    void take(std::vector<MemberResult>&& finished);
    // Records the results held back for the history in one transaction and tells them.
    void flush();
    void tell(const MemberResult& result, const history::Change* change, std::string& text);
    void write(const std::string& text);
    void message(const std::string& text);

    const Options& options_;
    SessionHistory history_;
    bool historyFailed_ = false;
    std::vector<MemberResult> pending_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
    SessionOutput output_;
    Report report_;
    ProgressBar progress_;
    const bool resultsOnTerminal_;
    int verdictBits_ = 0;

    std::mutex runnerMutex_;
    Runner* runner_ = nullptr;
    std::atomic<bool> interrupted_{false};
    bool outputFailed_ = false;
    bool noThread_ = false;
};

}  // namespace tq::cli
