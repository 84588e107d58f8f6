#pragma once
// What one check recorded: how the page came and what the search found in it. The pass fills it
// in; the outcome is read from it alone, so this sits below both.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/fetch.h"
#include "page/charset.h"
#include "page/markup.h"

namespace tq::check {

// What one check found, handed to the window with its line.
struct CheckResult {
    std::int64_t member = 0;  // 1-based number of the member in the list the check read
    // Numbers the results of one CheckPass in the order they reach the window.
    std::uint64_t id = 0;
    std::string address;
    std::string line;  // the bytes for the results box; empty when the switch hides the line
    bool present = false;
    PageEncoding encoding = PageEncoding::Gbk;  // how the page was searched
    std::int32_t position = -1;                 // 1-based byte position of the match, or -1
    FetchResult fetch;                          // how the page came, without its body
    // The page as searched (after undoing a coding) and its text up to the first zero byte.
    std::size_t pageBytes = 0;
    std::size_t pageTextBytes = 0;
    MatchPlace place;        // where the match sits; only for a present page
    int tries = 1;           // fetches of the page this result comes from: 2 after a second look
    bool challenge = false;  // the page is a bot-protection challenge, not the page itself
    // A second look was due, but the server asked for more patience than a pass gives it.
    bool retryNotWaited = false;
};

}  // namespace tq::check
