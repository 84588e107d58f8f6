#pragma once
// The state file: each address's verdict at its last check, so a run can tell what changed.
//
//   {"format":"tessmoorquarvel-check state","version":1,"addresses":{
//    "http://a.example/":{"verdict":"present","since":"2024-05-01T03:00:00Z",
//                         "checked":"2024-05-02T03:00:00Z"},
//    ...}}
//
// Addresses are JSON strings as the JSON output writes them, so bytes that are not valid code
// page 936 survive as \udcXX escapes. "since" is when the address first had its verdict.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "cli/runner.h"

namespace tq::cli {

class State {
public:
    // A missing file is an empty state: the first run. The reason in words when the file
    // exists but cannot be read or is no state file.
    static std::variant<State, std::string> load(const std::string& path);

    // The verdict the file remembered for this address.
    std::optional<Verdict> previous(std::string_view address) const;
    // `now` is the time of the check, in seconds since the epoch.
    void record(std::string_view address, Verdict verdict, std::int64_t now);

    // The file for the members of `list` (code page 936, split as the window splits it): this
    // run's verdict where a member was checked, the remembered one otherwise. Addresses that
    // have left the list are forgotten.
    std::string serialize(std::string_view list) const;

private:
    // Kept small: a state may remember hundreds of thousands of addresses. Times are seconds
    // since the epoch, 0 when unknown.
    struct Entry {
        std::optional<Verdict> before;  // from the file
        std::optional<Verdict> now;     // from this run
        std::int64_t sinceBefore = 0, checkedBefore = 0;
        std::int64_t since = 0, checked = 0;
    };
    std::unordered_map<std::string, Entry> entries_;
};

// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SSZ", and back (0 when the text is no such time).
std::string timeStamp(std::int64_t seconds);
std::int64_t secondsOf(std::string_view stamp);

// Why the state file could not be replaced (its folder or the file not writable), or nothing.
std::optional<std::string> whyNotWritable(const std::string& path);

}  // namespace tq::cli
