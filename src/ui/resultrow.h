#pragma once
// One line of the results box as the details list it: the address, the outcome of its check and
// what the history said of that check. Its own header, so that the details need nothing of the
// results box that hands the rows over.
#include <functional>
#include <optional>
#include <string>

#include "history/history.h"
#include "outcome/outcome.h"

namespace tq::ui {

struct ResultRow {
    std::string address;
    check::Outcome outcome;
    std::optional<history::Change> change;  // what the history said of the check
};

// Hands over rows one at a time, each to `take`, so that no second copy of a long run is made.
using RowSource = std::function<void(const std::function<void(const ResultRow&)>& take)>;

}  // namespace tq::ui
