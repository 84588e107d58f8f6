#pragma once
// The command line of tessmoorquarvel-check.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tq::cli {

enum class Format { Lines, Json, Csv };

struct Options {
    std::optional<std::string> list;         // a file, or "-" for standard input
    std::optional<std::string> feature;      // as typed, in the terminal's encoding
    std::optional<std::string> featureFile;  // a file, or "-" for standard input
    std::optional<std::string> folder;       // where dizhi.ini and tezheng.ini are read
    Format format = Format::Lines;
    bool raw = false;
    bool onlyGone = false;
    int jobs = 1;
    int retries = 1;  // second looks at a page that could not be reached for a passing cause
    int perHost = 2;  // requests to one host at once
    std::optional<std::string> state;
    std::optional<std::string> history;  // --history FILE
    bool noHistory = false;
    bool changes = false;
    bool help = false;
    bool version = false;
};

// Why the command line was refused, in one line.
struct UsageError {
    std::string message;
};

inline constexpr int kMaxJobs = 256;
inline constexpr int kMaxRetries = 5;

std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usageText();

}  // namespace tq::cli
