#pragma once
// How results go to standard output: the window's lines, JSON Lines or CSV.
#include <optional>
#include <string>

#include "cli/encoding.h"
#include "cli/options.h"
#include "cli/runner.h"
#include "history/history.h"

namespace tq::cli {

// The result markers in UTF-8, without their CR LF: "----外链存在!√√√" and "----外链掉了×××".
inline constexpr char kPresentMarkerUtf8[] =
    "----\xE5\xA4\x96\xE9\x93\xBE\xE5\xAD\x98\xE5\x9C\xA8!\xE2\x88\x9A\xE2\x88\x9A\xE2\x88\x9A";
inline constexpr char kGoneMarkerUtf8[] =
    "----\xE5\xA4\x96\xE9\x93\xBE\xE6\x8E\x89\xE4\xBA\x86\xC3\x97\xC3\x97\xC3\x97";
// "----无法访问!???"
inline constexpr char kUnreachableMarkerUtf8[] =
    "----\xE6\x97\xA0\xE6\xB3\x95\xE8\xAE\xBF\xE9\x97\xAE!???";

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
