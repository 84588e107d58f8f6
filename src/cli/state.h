#pragma once
// The old state file: each address's verdict at its last check. A run now reads it only once,
// into the history, which tells what changed.
//
//   {"format":"tessmoorquarvel-check state","version":1,"addresses":{
//   "http://a.example/":{"verdict":"present","since":"2024-05-01T03:00:00Z",
//                        "checked":"2024-05-02T03:00:00Z"},
//   ...}}
//
// Addresses are JSON strings as the JSON output writes them, so bytes that are not valid code
// page 936 survive as \udcXX escapes. "since" is when the address first had its verdict.
//
// A list may hold hundreds of thousands of addresses: the state keeps a few bytes per member of
// the list, and reads the file piece by piece, never whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/memberindex.h"
#include "cli/runner.h"

namespace tq::cli {

class State {
public:
    // `members` is the list of this run, split as the window splits it, and `index` its index,
    // which must stay valid while the state is used.
    State(const std::vector<std::string_view>& members, const MemberIndex& index);

    // Takes from the file what it remembers of this list's addresses; the others are forgotten.
    // A missing file is the first run. The reason in words when the file exists but cannot be
    // read or is no state file.
    std::optional<std::string> load(const std::string& path);

    // The verdict the file remembered for member `index` (from 1).
    std::optional<Verdict> previous(std::int64_t index) const;
    // All the file remembered of member `index`: its verdict, since when and when last checked
    // (seconds, 0 when unknown).
    struct Remembered {
        Verdict verdict;
        std::int64_t since, checked;
    };
    std::optional<Remembered> remembered(std::int64_t index) const;

private:
    struct Slot {
        // Seconds since the epoch (enough until 2106); 0 when unknown.
        std::uint32_t sinceBefore = 0, checkedBefore = 0;
        std::int8_t before = -1;  // a Verdict, -1 when none
    };

    const MemberIndex& index_;
    std::vector<Slot> slots_;  // by member; members that repeat an address use the first's
};

// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SSZ", and back (0 when the text is no such time).
std::string timeStamp(std::int64_t seconds);
std::int64_t secondsOf(std::string_view stamp);

// Whether `path` holds a state file of this program's JSON kind (rather than a history). Reads
// a few bytes without waiting: a FIFO is no state file.
bool isJsonState(const std::string& path);

}  // namespace tq::cli
