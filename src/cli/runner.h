#pragma once
// What the twin reports of one member, and the seam between the report and the checks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/outcome.h"

namespace tq::cli {

using check::Verdict;
using check::verdictName;
// The verdict a machine-read name (verdictName) stands for.
std::optional<Verdict> verdictNamed(std::string_view name);

struct LinkFound {
    std::string href;  // UTF-8, as the check keeps it
    std::vector<std::string> rel;
};

// One member's check. Texts are code page 936 bytes, but for the final address and the link's
// href, which are UTF-8 (as check::Outcome keeps them).
struct MemberResult {
    std::int64_t index = 0;  // member number, from 1
    std::string address;
    std::string line;  // the window's result line, also when the only-gone switch would hide it
    Verdict verdict = Verdict::Gone;
    std::optional<std::string> reason;  // what went wrong, in plain words
    std::optional<std::string> detail;  // the technical words behind it
    long status = 0;                    // the final HTTP status; 0 when no response came
    std::int64_t ms = 0;
    std::uint64_t bytes = 0;
    std::string finalAddress;
    std::optional<std::int32_t> position;  // 1-based byte position of the match
    std::optional<LinkFound> link;
    std::optional<std::string_view> context;  // what the match is part of: "link", "comment", ...
    std::optional<bool> noindex;
    int place = 0;  // what the match is part of, for the history: a check::MatchContext
    int tries = 1;  // 2 when the verdict is that of a second look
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
