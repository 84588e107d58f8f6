// Opening the history file: what it must be before SQLite may touch it, its schema, and the
// problems a user is told of.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "history/statements.h"
#include "text/path.h"

namespace tq::history {

namespace {

// Marks the file as ours, so that another program's SQLite file is never taken for a history.
constexpr int kApplicationId = 0x6A696C75;  // "jilu"
// Long enough for the other writer's pass to commit a batch; a batch takes milliseconds.
constexpr int kBusyMs = 15000;
// Bounds the retries of the one step SQLite will not wait for on its own (see toWal).
constexpr std::chrono::seconds kJournalWait{5};

constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS feature(id INTEGER PRIMARY KEY, text BLOB NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS target(
    id INTEGER PRIMARY KEY,
    feature INTEGER NOT NULL REFERENCES feature(id),
    address BLOB NOT NULL,
    first_seen INTEGER NOT NULL,
    checked INTEGER NOT NULL,
    since INTEGER NOT NULL,
    prior INTEGER,
    changed_at INTEGER NOT NULL,
    verdict INTEGER NOT NULL,
    cause BLOB,
    status INTEGER,
    rel BLOB,
    place INTEGER,
    noindex INTEGER,
    UNIQUE(feature, address));
CREATE TABLE IF NOT EXISTS change(
    target INTEGER NOT NULL REFERENCES target(id),
    at INTEGER NOT NULL,
    verdict INTEGER NOT NULL,
    cause BLOB,
    status INTEGER,
    rel BLOB,
    place INTEGER,
    noindex INTEGER);
CREATE INDEX IF NOT EXISTS change_of_target ON change(target, at);
CREATE TABLE IF NOT EXISTS imported(key BLOB PRIMARY KEY, at INTEGER NOT NULL);
)";

// What the file's first bytes and size say, read without SQLite and without waiting: a FIFO
// swapped in after the type check still cannot block the open.
std::optional<Problem> looksLikeHistory(const std::string& path, const struct stat& seen) {
    if (seen.st_size == 0)
        return std::nullopt;  // created but never written: nothing to lose
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Problem{Problem::Unreadable, std::strerror(errno)};
    struct stat now {};
    unsigned char header[100];
    ssize_t got = -1;
    if (::fstat(fd, &now) == 0 && S_ISREG(now.st_mode)) {
        do
            got = ::pread(fd, header, sizeof header, 0);
        while (got < 0 && errno == EINTR);
    } else {
        ::close(fd);
        return Problem{Problem::NotAFile, {}};
    }
    const int error = errno;
    ::close(fd);
    if (got < 0)
        return Problem{Problem::Unreadable, std::strerror(error)};
    static constexpr char kMagic[] = "SQLite format 3";  // with its zero byte: 16 bytes
    if (got < 100) {
        // The start of a history cut short, or something else altogether.
        const bool ours = std::memcmp(header, kMagic, std::size_t(std::min<ssize_t>(got, 16))) == 0;
        return Problem{ours && got > 0 ? Problem::Corrupt : Problem::Foreign, {}};
    }
    if (std::memcmp(header, kMagic, 16) != 0)
        return Problem{Problem::Foreign, {}};
    const unsigned pageSize = header[16] << 8 | header[17];
    const std::uint64_t page = pageSize == 1 ? 65536 : pageSize;
    const std::uint32_t pages =
        std::uint32_t(header[28]) << 24 | header[29] << 16 | header[30] << 8 | header[31];
    const bool pagesValid = std::memcmp(header + 24, header + 92, 4) == 0 && pages > 0;
    if (page < 512 || (page & (page - 1)) != 0)
        return Problem{Problem::Corrupt, "page size"};
    if (std::uint64_t(now.st_size) % page != 0 ||
        (pagesValid && std::uint64_t(now.st_size) < page * pages))
        return Problem{Problem::Corrupt, "cut short"};
    return std::nullopt;
}

// What the file says about itself. Read in one transaction: read one by one, the schema another
// process commits in between would show as tables without the mark, that is, a foreign file.
struct Marks {
    std::int64_t version = 0;
    std::int64_t application = 0;
    std::int64_t tables = 0;
};

int readMarks(sqlite3* db, Marks* marks) {
    int code = SQLITE_OK;
    marks->version = single(db, "PRAGMA user_version", &code);
    if (code == SQLITE_OK)
        marks->application = single(db, "PRAGMA application_id", &code);
    if (code == SQLITE_OK)
        marks->tables = single(db, "SELECT count(*) FROM sqlite_master", &code);
    return code;
}

bool foreign(const Marks& marks) {
    return marks.application != kApplicationId && (marks.tables > 0 || marks.version != 0);
}

// Turning to WAL takes a write lock while already holding a read lock, and SQLite answers
// "busy" at once there instead of calling the busy handler: when the other process opens the
// same new file at this moment, the step is tried again until it lets go, within a bound.
int toWal(sqlite3* db) {
    const auto until = std::chrono::steady_clock::now() + kJournalWait;
    for (;;) {
        int rc = SQLITE_OK;
        {
            Statement wal(db, "PRAGMA journal_mode = WAL");
            rc = wal.code() == SQLITE_OK ? wal.step() : wal.code();
        }
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return SQLITE_OK;
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= until)
            return rc;
        sqlite3_sleep(10);
    }
}

// Ends the transaction begun: committed when `rc`, what it did so far, is SQLITE_OK; otherwise,
// or when the commit fails, rolled back, with what went wrong.
std::optional<Problem> commit(sqlite3* db, int rc) {
    if (rc == SQLITE_OK)
        rc = exec(db, "COMMIT");
    if (rc == SQLITE_OK)
        return std::nullopt;
    const Problem p = problemOf(db, rc);
    exec(db, "ROLLBACK");
    return p;
}

}  // namespace

Problem problemOf(sqlite3* db, int code) {
    const int primary = code & 0xFF;
    const std::string words = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    switch (primary) {
        case SQLITE_FULL:
            return {Problem::Full, words};
        case SQLITE_CORRUPT:
            return {Problem::Corrupt, words};
        case SQLITE_NOTADB:
            return {Problem::Foreign, words};
        case SQLITE_READONLY:
            return {Problem::ReadOnly, words};
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return {Problem::Unreadable, words};
        default:
            return {Problem::Failed, words};
    }
}

std::variant<std::unique_ptr<History>, Problem> History::open(const std::string& path) {
    struct stat seen {};
    bool exists = true;
    if (::stat(path.c_str(), &seen) != 0) {
        if (errno != ENOENT)
            return Problem{Problem::Unreadable, std::strerror(errno)};
        exists = false;
    }
    if (exists) {
        if (S_ISDIR(seen.st_mode))
            return Problem{Problem::Folder, {}};
        if (!S_ISREG(seen.st_mode))
            return Problem{Problem::NotAFile, {}};
        if (seen.st_uid != ::geteuid())
            return Problem{Problem::OtherOwner, {}};
        // The owner's bits as well as access(): an administrator may read and write anything,
        // yet a file the user made read-only stays as it is.
        if ((seen.st_mode & S_IRUSR) == 0)
            return Problem{Problem::Unreadable, {}};
        if (::access(path.c_str(), R_OK) != 0)
            return Problem{Problem::Unreadable, std::strerror(errno)};
        if ((seen.st_mode & S_IWUSR) == 0)
            return Problem{Problem::ReadOnly, {}};
        if (auto bad = looksLikeHistory(path, seen))
            return *bad;
    }
    // The journal and the shared-memory file go beside the history: without a writable folder
    // even reading a history in WAL mode can fail, so both are asked for up front.
    const bool writable = (!exists || ::access(path.c_str(), W_OK) == 0) &&
                          ::access(text::folderOf(path).c_str(), W_OK | X_OK) == 0;
    if (!writable)
        return Problem{Problem::ReadOnly, std::strerror(errno)};

    std::unique_ptr<History> h(new History);
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(path.c_str(), &h->db_, flags, nullptr);
    if (rc != SQLITE_OK)
        return problemOf(h->db_, rc);
    // Before the first statement: any of them may meet the other process's lock.
    sqlite3_busy_timeout(h->db_, kBusyMs);
    sqlite3_extended_result_codes(h->db_, 1);

    // Every page once: a damaged file is found now rather than half-way through a pass.
    {
        Statement check(h->db_, "PRAGMA quick_check(1)");
        if (check.code() != SQLITE_OK)
            return problemOf(h->db_, check.code());
        rc = check.step();
        if (rc != SQLITE_ROW)
            return problemOf(h->db_, rc);
        const std::string verdict = check.blob(0);
        if (verdict != "ok")
            return Problem{Problem::Corrupt, verdict};
    }

    Marks marks;
    rc = exec(h->db_, "BEGIN");
    if (rc == SQLITE_OK)
        rc = readMarks(h->db_, &marks);
    if (auto problem = commit(h->db_, rc))
        return *problem;
    if (foreign(marks))
        return Problem{Problem::Foreign, {}};

    if (marks.version <= kSchemaVersion) {
        // WAL lets the window and a cron run write at once; NORMAL syncs at checkpoints only,
        // which still never leaves a damaged file.
        rc = toWal(h->db_);
        if (rc != SQLITE_OK)
            return problemOf(h->db_, rc);
        exec(h->db_, "PRAGMA synchronous = NORMAL");
    }
    if (marks.version < kSchemaVersion) {
        // The marks again under the write lock: the other process may have made the schema,
        // or (a newer program) a later one, since they were read.
        rc = exec(h->db_, "BEGIN IMMEDIATE");
        if (rc == SQLITE_OK)
            rc = readMarks(h->db_, &marks);
        if (rc == SQLITE_OK && foreign(marks)) {
            exec(h->db_, "ROLLBACK");
            return Problem{Problem::Foreign, {}};
        }
        if (rc == SQLITE_OK && marks.version < kSchemaVersion) {
            rc = exec(h->db_, kSchema);
            if (rc == SQLITE_OK) {
                const std::string set =
                    "PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                    "; PRAGMA application_id = " + std::to_string(kApplicationId);
                rc = exec(h->db_, set.c_str());
            }
        }
        if (auto problem = commit(h->db_, rc))
            return *problem;
    }
    if (marks.version > kSchemaVersion) {
        h->readOnly_ = true;
        h->notice_ = Problem{Problem::Newer, {}};
        exec(h->db_, "PRAGMA query_only = 1");
    }
    if (auto p = h->prepare()) {
        if (!h->readOnly_)
            return *p;
        // A newer schema that no longer has what this program reads: nothing to tell.
        return Problem{Problem::Newer, p->detail};
    }
    return h;
}

History::~History() {
    statements_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

std::optional<Problem> History::prepare() {
    statements_ = std::make_unique<Statements>(db_);
    if (const int rc = statements_->firstError(); rc != SQLITE_OK)
        return problemOf(db_, rc);
    return std::nullopt;
}

}  // namespace tq::history
