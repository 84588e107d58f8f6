#pragma once
// The history of every check: one SQLite file (jilu.db beside the two settings files) that keeps,
// per address and feature string, each change of outcome with its time and the time of the last
// check, so that a pass can say what changed since the last one and since when. The window and
// the terminal twin write the same file, also at the same time.
//
// A history that cannot be used never stops a check: opening or writing it says why, and the
// caller goes on without it. The file is never replaced, emptied or deleted.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "outcome/outcome.h"

namespace tq::history {

using check::Verdict;

// The file's name in its folder.
inline constexpr char kFileName[] = "jilu.db";
// `folder` as the settings files get it.
std::string pathIn(const std::string& folder);

// What the history keeps of one check's outcome.
struct Kept {
    Verdict verdict = Verdict::Gone;
    std::string cause;               // code page 936; empty when nothing went wrong
    long status = 0;                 // the final HTTP status, 0 when none
    std::optional<std::string> rel;  // the link's rel tokens joined by blanks; none when the
                                     // match sits in no link
    int place = 0;                   // what the match is part of: a check::MatchContext
    bool noindex = false;

    bool operator==(const Kept&) const = default;
};
Kept keptOf(const check::Outcome& outcome);

// A rel as people read it: "dofollow" for a link without rel tokens, the tokens otherwise
// ("nofollow", "sponsored ugc").
std::string relWords(const std::string& rel);

struct Check {
    std::string address;  // code page 936
    Kept kept;
    std::int64_t at = 0;  // seconds since the epoch
};

// What the history says of one check, against the checks before it.
struct Change {
    bool first = true;                       // no earlier check of this address with this feature
    std::optional<Verdict> previous;         // the verdict at the last check
    std::optional<std::string> previousRel;  // the rel at the last check, when it was in a link
    bool relChanged = false;        // present at both checks, in a link both times, another rel now
    std::int64_t since = 0;         // when the verdict of this check began to hold
    std::optional<Verdict> before;  // the verdict before that, if any
    std::int64_t firstSeen = 0;
    std::int64_t changedAt = 0;  // when the last change of verdict or rel happened

    // New, a verdict that is not the last one (an unreachable streak starting or ending
    // included), or another rel.
    bool changed(Verdict now) const { return first || previous != now || relChanged; }
};

// Why a history cannot be used (or only read).
struct Problem {
    enum Kind {
        Folder,      // the name is a folder
        NotAFile,    // a FIFO, socket or device
        OtherOwner,  // belongs to another user: not taken over
        Unreadable,  // no permission to read it, or reading failed
        ReadOnly,    // no permission to write it or its folder
        Foreign,     // not a history file
        Corrupt,     // a history file that is damaged or cut short
        Newer,       // written by a newer program: read, not written
        Full,        // the disk is full
        Failed,      // any other error of the file or the database
    };
    Kind kind = Failed;
    std::string detail;  // SQLite's or the system's words, when there are any
};

// The problem in the window's words (code page 936), e.g. "文件已损坏".
std::string problemWords(const Problem& problem);
// The problem in English, for the terminal.
std::string problemText(const Problem& problem);

class History {
public:
    // Opens the file, creating it (and its folder entry only) when missing. A file written by a
    // newer program opens read-only: `notice()` then says so.
    static std::variant<std::unique_ptr<History>, Problem> open(const std::string& path);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    bool readOnly() const { return readOnly_; }
    // Why the history is only read, when it is.
    const std::optional<Problem>& notice() const { return notice_; }

    // Records the checks of one feature string in one transaction and says what each changed.
    // A read-only history only tells. Nothing is recorded when it fails, nor when `told`,
    // called before the transaction ends, returns false (what could not be told to anyone is
    // told again next time).
    using Told = std::function<bool(const std::vector<Change>&)>;
    std::variant<std::vector<Change>, Problem> record(std::string_view feature,
                                                      const std::vector<Check>& checks,
                                                      const Told& told = {});

    // Verdicts known from elsewhere (an old state file), taken in once: `key` names the source,
    // and a source taken in before is not taken in again (false then). An address that already
    // has a history with this feature keeps it.
    struct Seed {
        std::string address;
        Verdict verdict = Verdict::Gone;
        std::int64_t since = 0, checked = 0;  // seconds; 0 when unknown
    };
    std::variant<bool, Problem> importOnce(const std::string& key, std::string_view feature,
                                           const std::vector<Seed>& seeds);

    // Every recorded change of one address with one feature, oldest first (for tests and tools).
    struct Row {
        std::int64_t at = 0;
        Kept kept;
    };
    std::vector<Row> changesOf(std::string_view feature, std::string_view address);
    // The time of the last check, 0 when none.
    std::int64_t lastChecked(std::string_view feature, std::string_view address);

private:
    History() = default;
    struct Statements;
    std::optional<Problem> prepare();
    std::variant<std::int64_t, Problem> featureId(std::string_view feature, bool create);

    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    std::optional<Problem> notice_;
    std::unique_ptr<Statements> statements_;
};

// Seconds since the epoch in local time: "2026-12-05T10:12:00+08:00" for machines,
// "2026-12-05 10:12" for people.
std::string isoTime(std::int64_t seconds);
std::string minuteTime(std::int64_t seconds);

// The schema version this program writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 1;

}  // namespace tq::history
