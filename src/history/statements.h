/*
 * Wraps SQLite prepared statements for the history code. Statement owns one sqlite3_stmt, prepared
 * persistent and finalized in its destructor, and keeps the prepare result code instead of
 * throwing. History::Statements prepares the whole fixed set of queries on one connection when it
 * is built, and firstError tells whether any of them failed, so it is checked before use. Each use
 * follows the order reset, bind, step, then read columns while a row is current.
 */
#pragma once
// The SQLite statements the history runs, shared by the file's opening (open.cpp) and its
// records (history.cpp). Only those two include this.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"

namespace tq::history {

// What an SQLite result code means for the user.
Problem problemOf(sqlite3* db, int code);

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        // The length -1 makes SQLite read the SQL up to its terminating zero; on failure s_ stays
        // null and code_ keeps the error.
        code_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int code() const { return code_; }
    sqlite3_stmt* get() { return s_; }
    void reset() {
        sqlite3_reset(s_);
        // Clearing the bindings sets every parameter back to NULL, so a value bound for one use
        // cannot carry over into the next.
        sqlite3_clear_bindings(s_);
    }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void bind(int i, std::string_view v) {
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so the bytes must stay
        // alive until the statement is stepped and reset.
        sqlite3_bind_blob(s_, i, v.data(), int(v.size()), SQLITE_STATIC);
    }
    void bindNull(int i) { sqlite3_bind_null(s_, i); }
    void bindText(int i, const std::string& v) {
        // An empty string is stored as NULL, so an empty text and a missing one read back the same
        // way.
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
        // A NULL column and a zero-length blob both give a null pointer, and both come back as an
        // empty string.
        return p ? std::string(static_cast<const char*>(p),
                               std::size_t(sqlite3_column_bytes(s_, c)))
                 : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
    int code_ = SQLITE_OK;
};

inline int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One whole number from a query such as a pragma; -1 when there is none.
inline std::int64_t single(sqlite3* db, const char* sql, int* code = nullptr) {
    Statement s(db, sql);
    if (s.code() != SQLITE_OK) {
        if (code)
            *code = s.code();
        return -1;
    }
    const int r = s.step();
    if (code)
        *code = r == SQLITE_ROW || r == SQLITE_DONE ? SQLITE_OK : r;
    // A query that yields no row gives -1, which cannot be told apart from a stored value of -1.
    return r == SQLITE_ROW ? s.integer(0) : -1;
}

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

    // Checks the statements in declaration order and returns the code of the first one that failed
    // to prepare.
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

}  // namespace tq::history
