#pragma once
// How results go to standard output: the window's lines, JSON Lines or CSV.
#include <optional>
#include <string>

#include "cli/encoding.h"
#include "cli/options.h"
#include "cli/runner.h"
#include "history/history.h"

namespace tq::cli {

class Report {
public:
    Report(Format format, bool raw, Terminal terminal)
        : format_(format), raw_(raw), terminal_(terminal) {}

    // What comes before the first result (the CSV header row), or nothing.
    std::string header() const;
    // One result. `change` is what the history says of it, when there is a history.
    std::string entry(const MemberResult& result, const history::Change* change) const;

private:
    std::string lineEntry(const MemberResult& result) const;
    std::string jsonEntry(const MemberResult& result, const history::Change* change) const;
    std::string csvEntry(const MemberResult& result, const history::Change* change) const;

    Format format_;
    bool raw_;
    Terminal terminal_;
};

}  // namespace tq::cli
