/*
 * Records check outcomes per feature string and address in SQLite and tells, for each check, what
 * changed against the stored row. featureId turns the feature text into its row id, creating it
 * only when asked. record looks up each address's target row inside one transaction and derives a
 * Change from the stored verdict, since, prior and changed_at. It then inserts the target, touches
 * only its checked time, or updates it and appends a change row. importOnce seeds targets once per
 * source key, while changesOf and lastChecked only read. The prepared statements are shared in
 * statements_, so each use resets before binding and after stepping, leaving none mid-step for the
 * next user.
 */
#include "history/history.h"

#include <algorithm>

#include "history/statements.h"

namespace tq::history {

namespace {

// Binds an outcome to the parameters from `first` on: verdict, cause, status, rel, place,
// noindex.
void bindKept(Statement& s, int first, const Kept& k) {
    // The parameter order matches the columns keptAt reads back, and a status of 0 is stored as
    // NULL rather than 0.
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

// Reads the six columns bindKept writes, from `first` on; rel stays empty when its column is NULL,
// so a stored outcome outside any link compares equal to a fresh one.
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

}  // namespace

// An unknown feature gives -1 when `create` is false, and callers treat any negative id as "no
// history yet".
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
    // Valid only because the insert just stepped was this connection's last one.
    return std::int64_t(sqlite3_last_insert_rowid(db_));
}

std::variant<std::vector<Change>, Problem> History::record(std::string_view feature,
                                                           const std::vector<Check>& checks,
                                                           const Told& told) {
    Statements& s = *statements_;
    std::vector<Change> out;
    out.reserve(checks.size());
    // A read-only history begins no transaction, and fail then skips the rollback too.
    if (!readOnly_) {
        s.begin.reset();
        if (const int rc = s.begin.step(); rc != SQLITE_DONE) {
            s.begin.reset();
            return problemOf(db_, rc);
        }
        s.begin.reset();
    }
    // Resets every statement record may have left mid-step, then rolls back only when a
    // transaction is really open (autocommit off).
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
    // When read-only, an unknown feature yields -1, so no target is looked up and every check
    // reports as first.
    const auto id = featureId(feature, !readOnly_);
    if (const Problem* p = std::get_if<Problem>(&id)) {
        Problem copy = *p;
        // fail is called only for its resets and rollback; its own problem is dropped and
        // featureId's is returned.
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
                // findTarget's columns are 0 id, 1 first_seen, 2 checked, 3 since, 4 prior, 5
                // changed_at, then the six kept columns from 6.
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
            // For example, stored Present since 100 and now Gone at 200 gives since 200, before
            // Present and changedAt 200. With the same verdict, since stays 100, before stays the
            // stored prior, and changedAt moves only when the rel changed.
            if (old.verdict != now.verdict) {
                change.before = old.verdict;
                change.changedAt = c.at;
            } else {
                change.since = since;
                change.before = prior;
                change.changedAt = change.relChanged ? c.at : changedAt;
            }
        }
        // Every check yields one Change in check order, also when read-only, so callers can match
        // them by position.
        out.push_back(change);
        if (readOnly_)
            continue;

        // A new target gets the check time as first_seen, checked, since and changed_at, with no
        // prior verdict.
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
            // Stores the since, before and changedAt just reported, so the next run derives from
            // the same values.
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
        // Reached for new targets and for changed outcomes, each appending one row timed at the
        // check.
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
    // told runs while the transaction is still open; refusing rolls everything back, yet the
    // changes are returned rather than a problem.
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
    // open sets notice_ whenever it makes the history read-only.
    if (readOnly_)
        return *notice_;
    Statements& s = *statements_;
    // The write lock is taken before the key is looked up, so two processes importing one key
    // cannot both find it missing.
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
    // Already imported: nothing was written, so the rollback only ends the transaction.
    if (rc == SQLITE_ROW) {
        exec(db_, "ROLLBACK");
        return false;
    }
    if (rc != SQLITE_DONE)
        return fail(rc);
    // The key is written in the same transaction as the seeds, so both are kept or neither is.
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
        // An address already known with this feature keeps its own history.
        if (rc == SQLITE_ROW)
            continue;
        if (rc != SQLITE_DONE)
            return fail(rc);
        // For example, since 0 and checked 500 give 500 for both, since 300 and checked 0 give 300
        // for both, and both 0 stay 0.
        const std::int64_t checked = seed.checked != 0 ? seed.checked : seed.since;
        const std::int64_t since = seed.since != 0 ? seed.since : checked;
        // Only the verdict comes from the seed; cause, status, rel, place and noindex keep Kept's
        // defaults.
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
        // Links the change to the target row just inserted, dated at since.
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

// An unknown feature or address, or a failed lookup, gives an empty list.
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
    // Stops at the first step that is not a row, so an error mid-way returns the rows read so far.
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
    // Column 2 of findTarget is the checked time.
    const std::int64_t checked = s.findTarget.step() == SQLITE_ROW ? s.findTarget.integer(2) : 0;
    s.findTarget.reset();
    return checked;
}

}  // namespace tq::history
