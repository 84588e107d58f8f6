// The history file: what two passes leave in it, files it must not use or touch, and two
// processes writing it at once.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/recorder.h"

namespace tq::history {
namespace {

class Scratch {
public:
    Scratch() {
        std::string pattern = std::filesystem::temp_directory_path() / "tq-history-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        ::chmod(path_.c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::unique_ptr<History> opened(const std::string& path) {
    auto h = History::open(path);
    if (auto* p = std::get_if<Problem>(&h)) {
        ADD_FAILURE() << path << ": " << problemText(*p);
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<History>>(h));
}

Kept present(std::optional<std::string> rel = std::string()) {
    Kept k;
    k.verdict = Verdict::Present;
    k.status = 200;
    k.rel = std::move(rel);
    return k;
}
Kept gone() {
    Kept k;
    k.verdict = Verdict::Gone;
    k.status = 200;
    return k;
}
Kept unreachable() {
    Kept k;
    k.verdict = Verdict::Unreachable;
    k.cause = "timeout";
    return k;
}

std::vector<Change> recorded(History& h, std::vector<Check> checks) {
    auto r = h.record("<a href=\"https://mine.example/\">", checks);
    if (auto* p = std::get_if<Problem>(&r)) {
        ADD_FAILURE() << problemText(*p);
        return {};
    }
    return std::get<std::vector<Change>>(r);
}

TEST(History, TwoPassesSayWhatChangedAndSinceWhen) {
    Scratch folder;
    const std::string path = pathIn(folder.path());
    struct Case {
        std::string address;
        std::optional<Kept> first;  // none: new in the second pass
        Kept second;
        bool changed;
        std::optional<Verdict> previous;
        std::int64_t since;
        std::optional<Verdict> before;
        bool relChanged;
        std::size_t rows;
    };
    const std::int64_t day1 = 1'800'000'000, day2 = day1 + 86'400;
    const std::vector<Case> cases = {
        {"http://a.test/gone", present(), gone(), true, Verdict::Present, day2, Verdict::Present,
         false, 2},
        {"http://a.test/back", gone(), present(), true, Verdict::Gone, day2, Verdict::Gone, false,
         2},
        {"http://a.test/down", present(), unreachable(), true, Verdict::Present, day2,
         Verdict::Present, false, 2},
        {"http://a.test/nofollow", present(""), present("nofollow"), true, Verdict::Present, day1,
         std::nullopt, true, 2},
        {"http://a.test/new", std::nullopt, present(), true, std::nullopt, day2, std::nullopt,
         false, 1},
        {"http://a.test/same", present(), present(), false, Verdict::Present, day1, std::nullopt,
         false, 1},
    };
    {
        auto h = opened(path);
        ASSERT_TRUE(h);
        std::vector<Check> pass1;
        for (const Case& c : cases)
            if (c.first)
                pass1.push_back({c.address, *c.first, day1});
        for (const Change& change : recorded(*h, pass1))
            EXPECT_TRUE(change.first);
    }
    auto h = opened(path);
    ASSERT_TRUE(h);
    std::vector<Check> pass2;
    for (const Case& c : cases)
        pass2.push_back({c.address, c.second, day2});
    const std::vector<Change> changes = recorded(*h, pass2);
    ASSERT_EQ(changes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Change& got = changes[i];
        SCOPED_TRACE(c.address);
        EXPECT_EQ(got.changed(c.second.verdict), c.changed);
        EXPECT_EQ(got.first, !c.first.has_value());
        EXPECT_EQ(got.previous, c.previous);
        EXPECT_EQ(got.since, c.since);
        EXPECT_EQ(got.before, c.before);
        EXPECT_EQ(got.relChanged, c.relChanged);
        EXPECT_EQ(got.firstSeen, c.first ? day1 : day2);
        EXPECT_EQ(got.changedAt, c.changed ? day2 : day1);
        const auto rows = h->changesOf("<a href=\"https://mine.example/\">", c.address);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.back().kept, c.second);
        EXPECT_EQ(h->lastChecked("<a href=\"https://mine.example/\">", c.address), day2);
    }
    // Another feature string is another history.
    auto other = h->record("other", {{"http://a.test/gone", present(), day2}});
    ASSERT_TRUE(std::holds_alternative<std::vector<Change>>(other));
    EXPECT_TRUE(std::get<std::vector<Change>>(other)[0].first);
}

TEST(History, AStreakKeepsItsStartAndTheVerdictBeforeIt) {
    Scratch folder;
    auto h = opened(pathIn(folder.path()));
    ASSERT_TRUE(h);
    recorded(*h, {{"http://a.test/", present(), 100}});
    recorded(*h, {{"http://a.test/", gone(), 200}});
    const auto third = recorded(*h, {{"http://a.test/", gone(), 300}});
    ASSERT_EQ(third.size(), 1u);
    EXPECT_FALSE(third[0].changed(Verdict::Gone));
    EXPECT_EQ(third[0].since, 200);
    EXPECT_EQ(third[0].before, Verdict::Present);
    // A different cause inside one unreachable streak is kept, but is no change of verdict.
    recorded(*h, {{"http://a.test/", unreachable(), 400}});
    Kept refused = unreachable();
    refused.cause = "refused";
    const auto fifth = recorded(*h, {{"http://a.test/", refused, 500}});
    EXPECT_FALSE(fifth[0].changed(Verdict::Unreachable));
    EXPECT_EQ(fifth[0].since, 400);
    EXPECT_EQ(h->changesOf("<a href=\"https://mine.example/\">", "http://a.test/").size(), 4u);
}

// A history made by the program, for the cases that damage one.
std::string madeHistory(const std::string& path, int addresses = 300) {
    {
        auto h = opened(path);
        std::vector<Check> pass;
        for (int i = 0; i < addresses; ++i)
            pass.push_back({"http://a.test/" + std::to_string(i), present(), 100});
        recorded(*h, pass);
    }
    // Everything into the file itself, so that its bytes are the whole history.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return bytesOf(path);
}

TEST(History, ABadFileIsNeitherUsedNorTouched) {
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> make;
        Problem::Kind kind;
    };
    const std::vector<Case> cases = {
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         Problem::Folder},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, Problem::NotAFile},
        {"foreign text", [](const std::string& p) { putBytes(p, std::string(5000, 'x')); },
         Problem::Foreign},
        {"foreign database",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1)", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         },
         Problem::Foreign},
        {"truncated",
         [](const std::string& p) {
             const std::string whole = madeHistory(p);
             putBytes(p, whole.substr(0, whole.size() / 2 + 100));
         },
         Problem::Corrupt},
        {"cut in its header",
         [](const std::string& p) { putBytes(p, madeHistory(p).substr(0, 40)); }, Problem::Corrupt},
        {"corrupt",
         [](const std::string& p) {
             std::string whole = madeHistory(p, 2000);
             for (std::size_t i = 4096; i < whole.size(); i += 7)
                 whole[i] = char(0xA5);
             putBytes(p, whole);
         },
         Problem::Corrupt},
        {"read-only",
         [](const std::string& p) {
             madeHistory(p);
             ::chmod(p.c_str(), 0444);
         },
         Problem::ReadOnly},
        {"unreadable",
         [](const std::string& p) {
             madeHistory(p);
             ::chmod(p.c_str(), 0200);
         },
         Problem::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch folder;
        const std::string path = pathIn(folder.path());
        c.make(path);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        const std::string bytes = S_ISREG(before.st_mode) ? bytesOf(path) : std::string();
        auto h = History::open(path);
        ASSERT_TRUE(std::holds_alternative<Problem>(h));
        EXPECT_EQ(std::get<Problem>(h).kind, c.kind) << problemText(std::get<Problem>(h));
        struct stat after {};
        ::lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (S_ISREG(after.st_mode)) {
            ::chmod(path.c_str(), 0644);
            EXPECT_EQ(bytesOf(path), bytes);
        }
    }
}

TEST(History, AFileOfAnotherUserIsNotTakenOver) {
    Scratch folder;
    const std::string path = pathIn(folder.path());
    const std::string bytes = madeHistory(path);
    if (::chown(path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "only an administrator can give the file away";
    auto h = History::open(path);
    ASSERT_TRUE(std::holds_alternative<Problem>(h));
    EXPECT_EQ(std::get<Problem>(h).kind, Problem::OtherOwner);
    EXPECT_EQ(bytesOf(path), bytes);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_uid, 65534u);
}

TEST(History, ANewerFileIsOnlyRead) {
    Scratch folder;
    const std::string path = pathIn(folder.path());
    madeHistory(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string bytes = bytesOf(path);
    auto h = opened(path);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->readOnly());
    ASSERT_TRUE(h->notice());
    EXPECT_EQ(h->notice()->kind, Problem::Newer);
    const auto changes = recorded(*h, {{"http://a.test/1", gone(), 200}});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].previous, Verdict::Present);  // told from the file, not written
    h.reset();
    EXPECT_EQ(bytesOf(path), bytes);
}

TEST(History, AFullDiskLosesNothingThatWasRecorded) {
    Scratch folder;
    const std::string path = pathIn(folder.path());
    madeHistory(path, 50);
    const pid_t child = ::fork();
    if (child == 0) {
        // Writes past this size fail as on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto opened = History::open(path);
        if (!std::holds_alternative<std::unique_ptr<History>>(opened))
            ::_exit(2);
        History& h = *std::get<std::unique_ptr<History>>(opened);
        std::vector<Check> pass;
        for (int i = 0; i < 20000; ++i)
            pass.push_back(
                {"http://b.test/" + std::string(200, 'x') + std::to_string(i), gone(), 300});
        auto r = h.record("<a href=\"https://mine.example/\">", pass);
        const Problem* p = std::get_if<Problem>(&r);
        ::_exit(p && (p->kind == Problem::Full || p->kind == Problem::Failed) ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto h = opened(path);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->changesOf("<a href=\"https://mine.example/\">", "http://a.test/49").size(), 1u);
    EXPECT_EQ(h->lastChecked("<a href=\"https://mine.example/\">", "http://b.test/1"), 0);
}

// The window and its timer-run twin may both open a history that is not there yet at the same
// moment; each round is a new file, opened by every process as soon as all are ready.
TEST(History, ProcessesOpeningAndWritingAtOnceLoseNoRow) {
    constexpr int kRounds = 8, kProcesses = 3, kBatches = 20, kPerBatch = 50;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Scratch folder;
        const std::string path = pathIn(folder.path());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::vector<pid_t> children;
        for (int who = 0; who < kProcesses; ++who) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Released all at once when the parent closes its end.
                ::close(ready[1]);
                char ignored;
                while (::read(ready[0], &ignored, 1) < 0 && errno == EINTR) {
                }
                auto opened = History::open(path);
                if (!std::holds_alternative<std::unique_ptr<History>>(opened))
                    ::_exit(2);
                History& h = *std::get<std::unique_ptr<History>>(opened);
                for (int b = 0; b < kBatches; ++b) {
                    std::vector<Check> batch;
                    for (int i = 0; i < kPerBatch; ++i) {
                        // Each writes its own addresses and all write the shared one, whose
                        // verdict flips from process to process.
                        batch.push_back({"http://own" + std::to_string(who) + ".test/" +
                                             std::to_string(b * kPerBatch + i),
                                         present(), 1000 + b});
                    }
                    batch.push_back({"http://shared.test/", who == 0 ? present() : gone(),
                                     1000 + b * kProcesses + who});
                    if (!std::holds_alternative<std::vector<Change>>(
                            h.record("<a href=\"https://mine.example/\">", batch)))
                        ::_exit(3);
                }
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(ready[0]);
        ::close(ready[1]);
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM target), (SELECT count(*) FROM change)",
                           -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), kProcesses * kBatches * kPerBatch + 1);
        const int changes = sqlite3_column_int(s, 1);
        sqlite3_finalize(s);
        sqlite3_close(db);
        auto h = opened(path);
        ASSERT_TRUE(h);
        const auto shared =
            h->changesOf("<a href=\"https://mine.example/\">", "http://shared.test/");
        // Every own address once, and the shared one at least at its first check and each time
        // a process of the other verdict flipped it.
        EXPECT_EQ(changes, kProcesses * kBatches * kPerBatch + int(shared.size()));
        EXPECT_GE(shared.size(), 2u);
        if (HasFailure())
            return;
    }
}

// The window posts its checks: a thread the system refuses must end the history with one word
// of trouble, never the program, and nothing waits for checks that will not be recorded.
TEST(Recorder, AThreadTheSystemRefusesEndsTheHistoryNotTheProgram) {
    Scratch dir;
    std::vector<Problem> troubles;
    int delivered = 0;
    int starts = 0;
    Recorder recorder(
        dir / kFileName, [&](std::vector<Recorder::Recorded>&&) { ++delivered; },
        [&](const Problem& p) { troubles.push_back(p); },
        [&](std::function<void()>) -> std::thread {
            ++starts;
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    for (std::uint64_t id = 1; id <= 3; ++id)
        recorder.post("feature", id, Check{"http://a/", present(), 1'800'000'000});
    recorder.drain();
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(troubles.size(), 1u);
    EXPECT_EQ(troubles[0].kind, Problem::Failed);
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / kFileName));
}

}  // namespace
}  // namespace tq::history
