#pragma once
// One run of the twin: results from a Runner to standard output, the state file and the exit
// status.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "cli/state.h"

namespace tq::cli {

inline constexpr int kExitSomeGone = 1;
inline constexpr int kExitSomeUnreachable = 2;
inline constexpr int kExitNoThread = 71;
inline constexpr int kExitStateNotWritable = 73;
inline constexpr int kExitOutputFailed = 74;
inline constexpr int kExitInterrupted = 130;

struct SessionOutput {
    std::FILE* results = stdout;
    std::FILE* messages = stderr;
    bool progress = false;  // draw the bar on `messages`
};

class Session {
public:
    // `members` is the number of members the runner checks; `state` the state file of the
    // options, loaded, if they name one.
    Session(const Options& options, Terminal terminal, std::int64_t members, State* state,
            SessionOutput output);

    // Runs the checks through `runner` and returns the exit status.
    int run(Runner& runner);
    // From any thread, a signal handler's thread included: ends the run, which then reports
    // what was done and returns 130.
    void interrupt();

private:
    void take(std::vector<MemberResult>&& finished);
    void write(const std::string& text);
    void message(const std::string& text);

    const Options& options_;
    State* state_;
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
