#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QStringList>
#include <charconv>
#include <string_view>
#include <utility>

namespace tq::cli {

namespace {

// The arguments are bytes in the terminal's encoding, and every value must come back as the very
// bytes typed, valid text or not: they cross the parser one byte to a character.
QString carried(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
std::string bytesOf(const QString& carried) {
    return carried.toLatin1().toStdString();
}

const QList<QCommandLineOption>& optionTable() {
    static const QList<QCommandLineOption> table = {
        QCommandLineOption("list", {}, "FILE"),
        QCommandLineOption("feature", {}, "TEXT"),
        QCommandLineOption("feature-file", {}, "FILE"),
        QCommandLineOption("folder", {}, "DIR"),
        QCommandLineOption("format", {}, "FORMAT"),
        QCommandLineOption({"j", "jobs"}, {}, "N"),
        QCommandLineOption("retries", {}, "N"),
        QCommandLineOption("per-host", {}, "N"),
        QCommandLineOption("state", {}, "FILE"),
        QCommandLineOption("history", {}, "FILE"),
        QCommandLineOption("raw"),
        QCommandLineOption("only-gone"),
        QCommandLineOption("no-history"),
        QCommandLineOption("changes"),
        QCommandLineOption(QStringList{"h", "help"}),
        QCommandLineOption("version"),
    };
    return table;
}

// The option an argument names in the one spelling each has: "-j" and "-h" with one dash and
// nothing attached, every other name with two.
const QCommandLineOption* optionSpelled(std::string_view spelling) {
    QString name;
    if (spelling.size() == 2 && spelling[0] == '-' && spelling[1] != '-')
        name = carried(spelling.substr(1));
    else if (spelling.size() > 3 && spelling.substr(0, 2) == "--")
        name = carried(spelling.substr(2));
    for (const QCommandLineOption& option : optionTable()) {
        if (option.names().contains(name))
            return &option;
    }
    return nullptr;
}

struct Fault {
    std::size_t at;
    std::string message;
};

// The parser would read "-j8" and "-jobs" as -j with a value, "--j" as "-j" and "--" as the end
// of the options, and it judges a line only as a whole. This program takes each option in its one
// spelling and names the first fault from the left as it was typed, so the arguments are first
// walked to the first one that is not an option of ours (or a value one takes); the parser reads
// only those before it, which it cannot refuse.
std::optional<Fault> firstMisspelt(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string name =
            argument.rfind("--", 0) == 0 ? argument.substr(0, argument.find('=')) : argument;
        const bool attached = name.size() != argument.size();
        const QCommandLineOption* option = optionSpelled(name);
        if (!option && name.size() > 1 && name[0] == '-')
            return Fault{i, "unknown option " + name};
        if (!option)
            return Fault{i, "unexpected argument '" + name + "': addresses go in a list file"};
        const bool takesValue = !option->valueName().isEmpty();
        if (!takesValue && attached)
            return Fault{i, name + " takes no value"};
        if (takesValue && !attached && ++i == arguments.size())
            return Fault{i - 1, name + " needs a value"};
    }
    return std::nullopt;
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Bounded {
    const char* name;
    int least;
    int most;
    int Options::*target;
};
constexpr Bounded kBounded[] = {{"jobs", 1, kMaxJobs, &Options::jobs},
                                {"retries", 0, kMaxRetries, &Options::retries},
                                {"per-host", 1, kMaxJobs, &Options::perHost}};

}  // namespace

std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& arguments) {
    const std::optional<Fault> fault = firstMisspelt(arguments);
    QCommandLineParser parser;
    parser.addOptions(optionTable());
    QStringList line{QStringLiteral("tessmoorquarvel-check")};
    for (std::size_t i = 0; i < (fault ? fault->at : arguments.size()); ++i)
        line << carried(arguments[i]);
    parser.parse(line);

    Options o;
    // Values are judged in the order given, so that the first bad one is named as it was typed;
    // one option's values come in their order whichever of its names each was given with.
    QHash<QString, qsizetype> judged;
    for (const QString& found : parser.optionNames()) {
        const std::string name = (found.size() == 1 ? "-" : "--") + bytesOf(found);
        const QString key = optionSpelled(name)->names().constLast();
        if (key == QLatin1String("format")) {
            const std::string v = bytesOf(parser.values(key).at(judged[key]++));
            if (v == "lines")
                o.format = Format::Lines;
            else if (v == "json")
                o.format = Format::Json;
            else if (v == "csv")
                o.format = Format::Csv;
            else
                return UsageError{"--format: expected lines, json or csv, got '" + v + "'"};
        }
        for (const Bounded& b : kBounded) {
            if (key != QLatin1String(b.name))
                continue;
            const std::string v = bytesOf(parser.values(key).at(judged[key]++));
            const std::optional<int> n = wholeNumber(v);
            if (!n || *n < b.least || *n > b.most)
                return UsageError{name + ": expected a whole number from " +
                                  std::to_string(b.least) + " to " + std::to_string(b.most) +
                                  ", got '" + v + "'"};
            o.*b.target = *n;
        }
    }
    if (fault)
        return UsageError{fault->message};
    // A text option given more than once: the last one counts.
    for (const auto& [name, target] : {std::pair{"list", &Options::list},
                                       {"feature", &Options::feature},
                                       {"feature-file", &Options::featureFile},
                                       {"folder", &Options::folder},
                                       {"state", &Options::state},
                                       {"history", &Options::history}}) {
        if (parser.isSet(name))
            o.*target = bytesOf(parser.value(name));
    }
    o.raw = parser.isSet("raw");
    o.onlyGone = parser.isSet("only-gone");
    o.noHistory = parser.isSet("no-history");
    o.changes = parser.isSet("changes");
    o.help = parser.isSet("help");
    o.version = parser.isSet("version");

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
