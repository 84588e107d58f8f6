#pragma once
// What the twin reports of one member, and the seam between the report and the checks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome/outcome.h"

namespace tq::cli {

using check::Verdict;
using check::verdictName;
// The verdict a machine-read name (verdictName) stands for.
std::optional<Verdict> verdictNamed(std::string_view name);

// One member's check: what is the twin's own beside the outcome, which the report and the
// history read as the window does.
struct MemberResult {
    std::int64_t index = 0;  // member number, from 1
    std::string address;
    std::string line;  // the window's result line, also when the only-gone switch would hide it
    check::Outcome outcome;
};

// Runs the checks of one list. Results come to the thread that called run().
class Runner {
public:
    virtual ~Runner() = default;

    using Sink = std::function<void(std::vector<MemberResult>&& finished)>;

    // Checks every member with `jobs` chains sharing one cursor and returns when all are done or
    // stop() was called; false at once when not a single chain could start. `sink` gets each batch
    // of finished checks in the order they finished; `tick` is called at least every tenth of a
    // second while checks run.
    virtual bool run(int jobs, const Sink& sink, const std::function<void()>& tick) = 0;
    // From any thread: ends run() soon; what finished before is still handed to the sink, a check
    // in flight is abandoned and reports nothing.
    virtual void stop() = 0;
};

}  // namespace tq::cli
