#include "history/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/path.h"

namespace tq::history {

namespace {

// Marks the file as ours, so that another program's SQLite file is never taken for a history.
constexpr int kApplicationId = 0x6A696C75;  // "jilu"
// Long enough for the other writer's pass to commit a batch; a batch takes milliseconds.
constexpr int kBusyMs = 15000;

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

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        code_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int code() const { return code_; }
    sqlite3_stmt* get() { return s_; }
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void bind(int i, std::string_view v) {
        sqlite3_bind_blob(s_, i, v.data(), int(v.size()), SQLITE_STATIC);
    }
    void bindNull(int i) { sqlite3_bind_null(s_, i); }
    void bindText(int i, const std::string& v) {
        if (v.empty())
            bindNull(i);
        else
            bind(i, std::string_view(v));
    }
    void bindOptional(int i, const std::optional<std::string>& v) {
        if (v)
            bind(i, std::string_view(*v));
        else
            bindNull(i);
    }
    int step() { return sqlite3_step(s_); }

    std::int64_t integer(int c) { return sqlite3_column_int64(s_, c); }
    bool isNull(int c) { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    std::string blob(int c) {
        const void* p = sqlite3_column_blob(s_, c);
        return p ? std::string(static_cast<const char*>(p),
                               std::size_t(sqlite3_column_bytes(s_, c)))
                 : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
    int code_ = SQLITE_OK;
};

// Binds an outcome to the parameters from `first` on: verdict, cause, status, rel, place,
// noindex.
void bindKept(Statement& s, int first, const Kept& k) {
    s.bind(first, std::int64_t(k.verdict));
    s.bindText(first + 1, k.cause);
    if (k.status != 0)
        s.bind(first + 2, std::int64_t(k.status));
    else
        s.bindNull(first + 2);
    s.bindOptional(first + 3, k.rel);
    s.bind(first + 4, std::int64_t(k.place));
    s.bind(first + 5, std::int64_t(k.noindex ? 1 : 0));
}

// A verdict as stored; a value no program wrote reads as gone.
Verdict verdictOf(std::int64_t v) {
    return v >= 0 && v <= 2 ? Verdict(v) : Verdict::Gone;
}

Kept keptAt(Statement& s, int first) {
    Kept k;
    k.verdict = verdictOf(s.integer(first));
    k.cause = s.blob(first + 1);
    k.status = long(s.integer(first + 2));
    if (!s.isNull(first + 3))
        k.rel = s.blob(first + 3);
    k.place = int(s.integer(first + 4));
    k.noindex = s.integer(first + 5) != 0;
    return k;
}

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One whole number from a query such as a pragma; -1 when there is none.
std::int64_t single(sqlite3* db, const char* sql, int* code = nullptr) {
    Statement s(db, sql);
    if (s.code() != SQLITE_OK) {
        if (code)
            *code = s.code();
        return -1;
    }
    const int r = s.step();
    if (code)
        *code = r == SQLITE_ROW || r == SQLITE_DONE ? SQLITE_OK : r;
    return r == SQLITE_ROW ? s.integer(0) : -1;
}

}  // namespace

struct History::Statements {
    explicit Statements(sqlite3* db)
        : findFeature(db, "SELECT id FROM feature WHERE text = ?1"),
          addFeature(db, "INSERT INTO feature(text) VALUES (?1)"),
          findTarget(db,
                     "SELECT id, first_seen, checked, since, prior, changed_at, verdict, cause, "
                     "status, rel, place, noindex FROM target WHERE feature = ?1 AND address = ?2"),
          addTarget(db,
                    "INSERT INTO target(feature, address, first_seen, checked, since, prior, "
                    "changed_at, verdict, cause, status, rel, place, noindex) VALUES "
                    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"),
          updateTarget(db,
                       "UPDATE target SET checked = max(checked, ?2), since = ?3, prior = ?4, "
                       "changed_at = ?5, verdict = ?6, cause = ?7, status = ?8, rel = ?9, "
                       "place = ?10, noindex = ?11 WHERE id = ?1"),
          touchTarget(db, "UPDATE target SET checked = max(checked, ?2) WHERE id = ?1"),
          addChange(db,
                    "INSERT INTO change(target, at, verdict, cause, status, rel, place, noindex) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
          changes(db,
                  "SELECT at, verdict, cause, status, rel, place, noindex FROM change WHERE "
                  "target = ?1 ORDER BY at, rowid"),
          findImported(db, "SELECT 1 FROM imported WHERE key = ?1"),
          addImported(db, "INSERT OR IGNORE INTO imported(key, at) VALUES (?1, strftime('%s'))"),
          begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          rollback(db, "ROLLBACK") {}

    int firstError() {
        for (Statement* s :
             {&findFeature, &addFeature, &findTarget, &addTarget, &updateTarget, &touchTarget,
              &addChange, &changes, &findImported, &addImported, &begin, &commit, &rollback})
            if (s->code() != SQLITE_OK)
                return s->code();
        return SQLITE_OK;
    }

    Statement findFeature, addFeature, findTarget, addTarget, updateTarget, touchTarget, addChange,
        changes, findImported, addImported, begin, commit, rollback;
};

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

    int code = SQLITE_OK;
    const std::int64_t version = single(h->db_, "PRAGMA user_version", &code);
    if (code != SQLITE_OK)
        return problemOf(h->db_, code);
    const std::int64_t application = single(h->db_, "PRAGMA application_id", &code);
    const std::int64_t tables = single(h->db_, "SELECT count(*) FROM sqlite_master", &code);
    if (code != SQLITE_OK)
        return problemOf(h->db_, code);
    if (application != kApplicationId && (tables > 0 || version != 0))
        return Problem{Problem::Foreign, {}};

    if (version > kSchemaVersion) {
        h->readOnly_ = true;
        h->notice_ = Problem{Problem::Newer, {}};
        exec(h->db_, "PRAGMA query_only = 1");
    } else {
        // WAL lets the window and a cron run write at once; NORMAL syncs at checkpoints only,
        // which still never leaves a damaged file.
        {
            Statement wal(h->db_, "PRAGMA journal_mode = WAL");
            rc = wal.code() == SQLITE_OK ? wal.step() : wal.code();
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return problemOf(h->db_, rc);
        exec(h->db_, "PRAGMA synchronous = NORMAL");
        if (version < kSchemaVersion) {
            rc = exec(h->db_, "BEGIN IMMEDIATE");
            if (rc == SQLITE_OK)
                rc = exec(h->db_, kSchema);
            if (rc == SQLITE_OK) {
                const std::string set =
                    "PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                    "; PRAGMA application_id = " + std::to_string(kApplicationId);
                rc = exec(h->db_, set.c_str());
            }
            if (rc == SQLITE_OK)
                rc = exec(h->db_, "COMMIT");
            if (rc != SQLITE_OK) {
                const Problem p = problemOf(h->db_, rc);
                exec(h->db_, "ROLLBACK");
                return p;
            }
        }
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

std::variant<std::int64_t, Problem> History::featureId(std::string_view feature, bool create) {
    Statement& find = statements_->findFeature;
    find.reset();
    find.bind(1, feature);
    int rc = find.step();
    if (rc == SQLITE_ROW) {
        const std::int64_t id = find.integer(0);
        find.reset();
        return id;
    }
    find.reset();
    if (rc != SQLITE_DONE)
        return problemOf(db_, rc);
    if (!create)
        return std::int64_t(-1);
    Statement& add = statements_->addFeature;
    add.reset();
    add.bind(1, feature);
    rc = add.step();
    add.reset();
    if (rc != SQLITE_DONE)
        return problemOf(db_, rc);
    return std::int64_t(sqlite3_last_insert_rowid(db_));
}

std::variant<std::vector<Change>, Problem> History::record(std::string_view feature,
                                                           const std::vector<Check>& checks,
                                                           const Told& told) {
    Statements& s = *statements_;
    std::vector<Change> out;
    out.reserve(checks.size());
    if (!readOnly_) {
        s.begin.reset();
        if (const int rc = s.begin.step(); rc != SQLITE_DONE) {
            s.begin.reset();
            return problemOf(db_, rc);
        }
        s.begin.reset();
    }
    auto fail = [&](int rc) -> std::variant<std::vector<Change>, Problem> {
        const Problem p = problemOf(db_, rc);
        for (Statement* st : {&s.findFeature, &s.addFeature, &s.findTarget, &s.addTarget,
                              &s.updateTarget, &s.touchTarget, &s.addChange})
            st->reset();
        if (!readOnly_ && !sqlite3_get_autocommit(db_)) {
            s.rollback.reset();
            s.rollback.step();
            s.rollback.reset();
        }
        return p;
    };
    const auto id = featureId(feature, !readOnly_);
    if (const Problem* p = std::get_if<Problem>(&id)) {
        Problem copy = *p;
        fail(SQLITE_OK);
        return copy;
    }
    const std::int64_t featureNumber = std::get<std::int64_t>(id);

    for (const Check& c : checks) {
        Change change;
        change.since = change.firstSeen = change.changedAt = c.at;
        std::int64_t target = -1;
        Kept old;
        std::int64_t since = 0, changedAt = 0;
        std::optional<Verdict> prior;
        if (featureNumber >= 0) {
            Statement& find = s.findTarget;
            find.reset();
            find.bind(1, featureNumber);
            find.bind(2, std::string_view(c.address));
            const int rc = find.step();
            if (rc == SQLITE_ROW) {
                target = find.integer(0);
                change.firstSeen = find.integer(1);
                since = find.integer(3);
                if (!find.isNull(4))
                    prior = verdictOf(find.integer(4));
                changedAt = find.integer(5);
                old = keptAt(find, 6);
            } else if (rc != SQLITE_DONE) {
                return fail(rc);
            }
            find.reset();
        }
        const Kept& now = c.kept;
        if (target >= 0) {
            change.first = false;
            change.previous = old.verdict;
            change.previousRel = old.rel;
            change.relChanged = old.verdict == Verdict::Present &&
                                now.verdict == Verdict::Present && old.rel && now.rel &&
                                *old.rel != *now.rel;
            if (old.verdict != now.verdict) {
                change.before = old.verdict;
                change.changedAt = c.at;
            } else {
                change.since = since;
                change.before = prior;
                change.changedAt = change.relChanged ? c.at : changedAt;
            }
        }
        out.push_back(change);
        if (readOnly_)
            continue;

        if (target < 0) {
            Statement& add = s.addTarget;
            add.reset();
            add.bind(1, featureNumber);
            add.bind(2, std::string_view(c.address));
            add.bind(3, c.at);
            add.bind(4, c.at);
            add.bind(5, c.at);
            add.bindNull(6);
            add.bind(7, c.at);
            bindKept(add, 8, now);
            const int rc = add.step();
            add.reset();
            if (rc != SQLITE_DONE)
                return fail(rc);
            target = sqlite3_last_insert_rowid(db_);
        } else if (old == now) {
            Statement& touch = s.touchTarget;
            touch.reset();
            touch.bind(1, target);
            touch.bind(2, c.at);
            const int rc = touch.step();
            touch.reset();
            if (rc != SQLITE_DONE)
                return fail(rc);
            continue;
        } else {
            Statement& update = s.updateTarget;
            update.reset();
            update.bind(1, target);
            update.bind(2, c.at);
            update.bind(3, change.since);
            if (change.before)
                update.bind(4, std::int64_t(*change.before));
            else
                update.bindNull(4);
            update.bind(5, change.changedAt);
            bindKept(update, 6, now);
            const int rc = update.step();
            update.reset();
            if (rc != SQLITE_DONE)
                return fail(rc);
        }
        Statement& add = s.addChange;
        add.reset();
        add.bind(1, target);
        add.bind(2, c.at);
        bindKept(add, 3, now);
        const int rc = add.step();
        add.reset();
        if (rc != SQLITE_DONE)
            return fail(rc);
    }
    if (told && !told(out)) {
        fail(SQLITE_OK);
        return out;
    }
    if (!readOnly_) {
        s.commit.reset();
        const int rc = s.commit.step();
        s.commit.reset();
        if (rc != SQLITE_DONE)
            return fail(rc);
    }
    return out;
}

std::variant<bool, Problem> History::importOnce(const std::string& key, std::string_view feature,
                                                const std::vector<Seed>& seeds) {
    if (readOnly_)
        return *notice_;
    Statements& s = *statements_;
    int rc = exec(db_, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return problemOf(db_, rc);
    auto fail = [&](int code) {
        const Problem p = problemOf(db_, code);
        for (Statement* st : {&s.findImported, &s.addImported, &s.findTarget, &s.addTarget,
                              &s.addChange, &s.findFeature, &s.addFeature})
            st->reset();
        exec(db_, "ROLLBACK");
        return p;
    };
    s.findImported.reset();
    s.findImported.bind(1, std::string_view(key));
    rc = s.findImported.step();
    s.findImported.reset();
    if (rc == SQLITE_ROW) {
        exec(db_, "ROLLBACK");
        return false;
    }
    if (rc != SQLITE_DONE)
        return fail(rc);
    s.addImported.bind(1, std::string_view(key));
    rc = s.addImported.step();
    s.addImported.reset();
    if (rc != SQLITE_DONE)
        return fail(rc);
    const auto id = featureId(feature, true);
    if (const Problem* p = std::get_if<Problem>(&id)) {
        const Problem copy = *p;
        exec(db_, "ROLLBACK");
        return copy;
    }
    const std::int64_t featureNumber = std::get<std::int64_t>(id);
    for (const Seed& seed : seeds) {
        Statement& find = s.findTarget;
        find.reset();
        find.bind(1, featureNumber);
        find.bind(2, std::string_view(seed.address));
        rc = find.step();
        find.reset();
        if (rc == SQLITE_ROW)
            continue;
        if (rc != SQLITE_DONE)
            return fail(rc);
        const std::int64_t checked = seed.checked != 0 ? seed.checked : seed.since;
        const std::int64_t since = seed.since != 0 ? seed.since : checked;
        Kept k;
        k.verdict = seed.verdict;
        Statement& add = s.addTarget;
        add.reset();
        add.bind(1, featureNumber);
        add.bind(2, std::string_view(seed.address));
        add.bind(3, since);
        add.bind(4, checked);
        add.bind(5, since);
        add.bindNull(6);
        add.bind(7, since);
        bindKept(add, 8, k);
        rc = add.step();
        add.reset();
        if (rc != SQLITE_DONE)
            return fail(rc);
        Statement& change = s.addChange;
        change.reset();
        change.bind(1, sqlite3_last_insert_rowid(db_));
        change.bind(2, since);
        bindKept(change, 3, k);
        rc = change.step();
        change.reset();
        if (rc != SQLITE_DONE)
            return fail(rc);
    }
    rc = exec(db_, "COMMIT");
    if (rc != SQLITE_OK)
        return fail(rc);
    return true;
}

std::vector<History::Row> History::changesOf(std::string_view feature, std::string_view address) {
    std::vector<Row> rows;
    const auto id = featureId(feature, false);
    if (!std::holds_alternative<std::int64_t>(id) || std::get<std::int64_t>(id) < 0)
        return rows;
    Statements& s = *statements_;
    s.findTarget.reset();
    s.findTarget.bind(1, std::get<std::int64_t>(id));
    s.findTarget.bind(2, address);
    if (s.findTarget.step() != SQLITE_ROW) {
        s.findTarget.reset();
        return rows;
    }
    const std::int64_t target = s.findTarget.integer(0);
    s.findTarget.reset();
    s.changes.reset();
    s.changes.bind(1, target);
    while (s.changes.step() == SQLITE_ROW)
        rows.push_back({s.changes.integer(0), keptAt(s.changes, 1)});
    s.changes.reset();
    return rows;
}

std::int64_t History::lastChecked(std::string_view feature, std::string_view address) {
    const auto id = featureId(feature, false);
    if (!std::holds_alternative<std::int64_t>(id) || std::get<std::int64_t>(id) < 0)
        return 0;
    Statements& s = *statements_;
    s.findTarget.reset();
    s.findTarget.bind(1, std::get<std::int64_t>(id));
    s.findTarget.bind(2, address);
    const std::int64_t checked = s.findTarget.step() == SQLITE_ROW ? s.findTarget.integer(2) : 0;
    s.findTarget.reset();
    return checked;
}

}  // namespace tq::history
