#include "cli/options.h"

#include <charconv>
#include <string_view>

namespace tq::cli {

namespace {

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& arguments) {
    Options o;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> attached;
        if (name.rfind("--", 0) == 0) {
            if (const auto eq = name.find('='); eq != std::string::npos) {
                attached = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        auto value = [&]() -> std::optional<std::string> {
            if (attached)
                return attached;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        auto flag = [&](bool& target) -> std::optional<UsageError> {
            if (attached)
                return UsageError{name + " takes no value"};
            target = true;
            return std::nullopt;
        };
        std::optional<UsageError> error;
        if (name == "--list" || name == "--feature" || name == "--feature-file" ||
            name == "--folder" || name == "--format" || name == "--jobs" || name == "-j" ||
            name == "--state" || name == "--history" || name == "--retries" ||
            name == "--per-host") {
            std::optional<std::string> v = value();
            if (!v)
                return UsageError{name + " needs a value"};
            if (name == "--list") {
                o.list = *v;
            } else if (name == "--feature") {
                o.feature = *v;
            } else if (name == "--feature-file") {
                o.featureFile = *v;
            } else if (name == "--folder") {
                o.folder = *v;
            } else if (name == "--state") {
                o.state = *v;
            } else if (name == "--history") {
                o.history = *v;
            } else if (name == "--format") {
                if (*v == "lines")
                    o.format = Format::Lines;
                else if (*v == "json")
                    o.format = Format::Json;
                else if (*v == "csv")
                    o.format = Format::Csv;
                else
                    return UsageError{"--format: expected lines, json or csv, got '" + *v + "'"};
            } else if (name == "--retries" || name == "--per-host") {
                const bool retries = name == "--retries";
                const int least = retries ? 0 : 1;
                const int most = retries ? kMaxRetries : kMaxJobs;
                const std::optional<int> n = wholeNumber(*v);
                if (!n || *n < least || *n > most)
                    return UsageError{name + ": expected a whole number from " +
                                      std::to_string(least) + " to " + std::to_string(most) +
                                      ", got '" + *v + "'"};
                (retries ? o.retries : o.perHost) = *n;
            } else {
                const std::optional<int> n = wholeNumber(*v);
                if (!n || *n < 1 || *n > kMaxJobs)
                    return UsageError{name + ": expected a whole number from 1 to " +
                                      std::to_string(kMaxJobs) + ", got '" + *v + "'"};
                o.jobs = *n;
            }
        } else if (name == "--raw") {
            error = flag(o.raw);
        } else if (name == "--only-gone") {
            error = flag(o.onlyGone);
        } else if (name == "--no-history") {
            error = flag(o.noHistory);
        } else if (name == "--changes") {
            error = flag(o.changes);
        } else if (name == "--help" || name == "-h") {
            error = flag(o.help);
        } else if (name == "--version") {
            error = flag(o.version);
        } else if (name.size() > 1 && name[0] == '-') {
            return UsageError{"unknown option " + name};
        } else {
            return UsageError{"unexpected argument '" + name + "': addresses go in a list file"};
        }
        if (error)
            return *error;
    }
    if (o.help || o.version)
        return o;
    if (o.feature && o.featureFile)
        return UsageError{"--feature and --feature-file name the feature twice"};
    if (o.list == "-" && o.featureFile == "-")
        return UsageError{"--list and --feature-file cannot both read standard input"};
    if (o.raw && o.format != Format::Lines)
        return UsageError{"--raw writes result lines; it does not go with --format json or csv"};
    if (o.noHistory && (o.history || o.state))
        return UsageError{"--no-history and --history or --state contradict each other"};
    // The program folder's lists have a history beside them; other lists name theirs.
    const bool folderLists = !o.list && !o.feature && !o.featureFile;
    if (o.changes && (o.noHistory || (!o.history && !o.state && !folderLists)))
        return UsageError{
            "--changes needs a history to compare with: --history FILE, --state FILE or the "
            "lists of a --folder"};
    if (o.feature && o.feature->empty())
        return UsageError{"--feature is empty; an empty feature string goes in a file"};
    return o;
}

std::string usageText() {
    return R"(Usage: tessmoorquarvel-check [OPTIONS]

Checks every address of the list for the feature string, as the window's check pass does,
and prints one result per address as its check finishes.

Input (by default dizhi.ini and tezheng.ini where the window keeps them: beside this program,
or in ~/.local/share/tessmoorquarvel when it is installed):
  --list FILE          one address a line (LF or CR LF; UTF-8 or code page 936); - reads stdin
  --feature TEXT       the feature string, in the terminal's encoding
  --feature-file FILE  the feature string from a file (as --list; one final line end dropped)
  --folder DIR         read dizhi.ini and tezheng.ini from DIR instead

Output on standard output:
  --format lines       the window's result lines in the terminal's encoding (default)
  --format json        JSON Lines, one object per address
  --format csv         the same fields as JSON, with a header row
  --raw                the window's exact bytes: code page 936, CR LF
  --only-gone          leave out the addresses whose feature is present

Runs:
  -j, --jobs N         N chains share the list, as pressing Start N times (default 1)
  --retries N          look again N times at a page that could not be reached for a cause
                       that may pass (time-out, refused, 408, 429, 5xx), after the rest of
                       the list (default 1; 0 never)
  --per-host N         at most N requests to one host at once (default 2)
  --changes            print only addresses whose outcome changed since their last check

History (by default jilu.db beside dizhi.ini and tezheng.ini, when those are the lists read):
  --history FILE       record every check in FILE instead
  --no-history         record nothing
  --state FILE         FILE is the history; a JSON state file of earlier versions is read
                       into the history once and left as it was

Exit status: 0 all present; 1 some gone; 2 some unreachable; 3 both;
+8 when the history cannot be used (the checks run all the same); 64 bad usage;
66 unreadable input; 71 no check could start (no thread); 74 output failed;
130 interrupted.
)";
}

}  // namespace tq::cli
