// The history file's size after a long watch, the cost of recording a pass, and what opening a
// large history costs the thread that asks for it. Run by hand:
//
//   tq_bench_history size [ADDRESSES] [PASSES] [CHANGING_PERCENT] [FULL_EVERY]
//   tq_bench_history record [PAGES] [ROUNDS]
//   tq_bench_history open [MEGABYTES] [ROUNDS]
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/process.h"
#include "history/history.h"
#include "history/recorder.h"

namespace {

using namespace tq::history;
using Clock = std::chrono::steady_clock;

const std::string kFeature =
    "<a href=\"https://mine.example/\">\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</a>";

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "tq-history-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        std::exit(1);
    return pattern;
}

std::uint64_t sizeOf(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? std::uint64_t(s.st_size) : 0;
}

std::unique_ptr<History> open(const std::string& path) {
    auto h = History::open(path);
    if (auto* p = std::get_if<Problem>(&h)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), problemText(*p).c_str());
        std::exit(1);
    }
    return std::move(std::get<std::unique_ptr<History>>(h));
}

std::string address(int i) {
    // As long as a typical forum or blog address.
    return "http://bbs" + std::to_string(i % 97) + ".example.com/thread-" + std::to_string(i) +
           "-1-1.html";
}

Kept kept(bool present) {
    Kept k;
    k.verdict = present ? Verdict::Present : Verdict::Gone;
    k.status = 200;
    if (present)
        k.rel = "";
    return k;
}

// Records `checks` as the window's recorder does: up to 2000 in a transaction.
void recordAll(History& h, const std::vector<Check>& checks) {
    for (std::size_t from = 0; from < checks.size(); from += 2000) {
        const std::vector<Check> batch(
            checks.begin() + std::ptrdiff_t(from),
            checks.begin() + std::ptrdiff_t(std::min(from + 2000, checks.size())));
        if (!std::holds_alternative<std::vector<Change>>(h.record(kFeature, batch)))
            std::exit(1);
    }
}

int size(int addresses, int passes, int percent, int fullEvery) {
    const std::string folder = scratch();
    const std::string path = pathIn(folder);
    std::vector<bool> present(std::size_t(addresses), true);
    const int changing = std::max(1, addresses * percent / 100);
    const auto begin = Clock::now();
    std::int64_t now = 1'800'000'000;
    std::uint64_t checks = 0;
    {
        auto h = open(path);
        for (int pass = 0; pass < passes; ++pass, now += 86'400) {
            std::vector<Check> pending;
            // The addresses that change this pass: a different stretch each time.
            const int first = int((std::int64_t(pass) * changing) % addresses);
            std::vector<bool> changes(std::size_t(addresses), false);
            for (int k = 0; k < changing; ++k) {
                const int i = (first + k) % addresses;
                changes[std::size_t(i)] = true;
                present[std::size_t(i)] = !present[std::size_t(i)];
            }
            // An unchanged check only moves the time of the last check in place: it adds
            // nothing to the file, so only every FULL_EVERY-th pass records all of them.
            const bool full = pass == 0 || pass % fullEvery == 0 || pass == passes - 1;
            for (int i = 0; i < addresses; ++i) {
                if (full || changes[std::size_t(i)])
                    pending.push_back({address(i), kept(present[std::size_t(i)]), now});
            }
            checks += pending.size();
            recordAll(*h, pending);
        }
    }
    // Everything into the file itself: what a user's disk keeps.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const std::uint64_t bytes = sizeOf(path) + sizeOf(path + "-wal") + sizeOf(path + "-shm");
    std::printf(
        "%d addresses x %d passes, %d%% changing per pass (%d changes a pass, %llu checks "
        "recorded, every %d-th pass in full): %.1f MB on disk (target <= 200 MB), %.1f s\n",
        addresses, passes, percent, changing, static_cast<unsigned long long>(checks), fullEvery,
        double(bytes) / 1e6, seconds);
    std::filesystem::remove_all(folder);
    return 0;
}

int record(int pages, int rounds) {
    const std::string folder = scratch();
    const std::string path = pathIn(folder);
    auto h = open(path);
    std::vector<double> fresh, again;
    std::int64_t now = 1'800'000'000;
    for (int round = 0; round < rounds; ++round) {
        // A new feature string is a pass of new addresses; the same one a pass over known ones,
        // a few of which changed.
        const std::string feature = kFeature + std::to_string(round);
        for (int kind = 0; kind < 2; ++kind, now += 60) {
            std::vector<Check> checks;
            for (int i = 0; i < pages; ++i)
                checks.push_back({address(i), kept(kind == 0 || i % 100 != round % 100), now});
            const double cpu = threadCpu();
            for (std::size_t from = 0; from < checks.size(); from += 2000) {
                const std::vector<Check> batch(
                    checks.begin() + std::ptrdiff_t(from),
                    checks.begin() + std::ptrdiff_t(std::min(from + 2000, checks.size())));
                if (!std::holds_alternative<std::vector<Change>>(h->record(feature, batch)))
                    return 1;
            }
            (kind == 0 ? fresh : again).push_back(threadCpu() - cpu);
        }
    }
    std::printf(
        "recording a %d-page pass (medians of %d rounds, cpu of the recording thread): new "
        "addresses %.1f ms (%.1f us a page), known addresses %.1f ms (%.1f us a page)\n",
        pages, rounds, median(fresh) * 1e3, median(fresh) * 1e6 / pages, median(again) * 1e3,
        median(again) * 1e6 / pages);
    h.reset();
    std::filesystem::remove_all(folder);
    return 0;
}

int openCost(int megabytes, int rounds) {
    const std::string folder = scratch();
    const std::string path = pathIn(folder);
    {
        // Filled straight through SQL: the program's own schema, rows as a long watch leaves.
        auto h = open(path);
        std::vector<Check> checks;
        for (int i = 0; i < 20000; ++i)
            checks.push_back({address(i), kept(true), 1'800'000'000});
        recordAll(*h, checks);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO change(target, at, verdict, cause, status, rel, place, noindex) "
        "VALUES (?1, ?2, ?3, NULL, 200, NULL, 0, 0)",
        -1, &add, nullptr);
    for (std::int64_t n = 0;
         sizeOf(path) + sizeOf(path + "-wal") < std::uint64_t(megabytes) * 1000000;) {
        for (int k = 0; k < 100000; ++k, ++n) {
            sqlite3_bind_int64(add, 1, 1 + n % 20000);
            sqlite3_bind_int64(add, 2, 1'800'000'000 + n);
            sqlite3_bind_int64(add, 3, n % 2);
            sqlite3_step(add);
            sqlite3_reset(add);
        }
    }
    sqlite3_finalize(add);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    std::vector<double> handOver, opening, nothing;
    for (int round = 0; round < rounds; ++round) {
        // What the window thread does at start-up: make the recorder; the file is opened on the
        // recorder's own thread when the first check comes.
        auto t0 = Clock::now();
        { Recorder none("", {}, {}); }
        nothing.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        auto recorder = std::make_unique<Recorder>(path, Recorder::Deliver{}, Recorder::Trouble{});
        handOver.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        recorder.reset();
        // What the recorder's thread pays at the first check: the open and its quick check.
        t0 = Clock::now();
        (void)open(path);
        opening.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::printf(
        "a %.0f MB history (medians of %d rounds): the window thread at start-up %.3f ms (an "
        "empty recorder %.3f ms; target <= 20 ms more); opening it with its quick check on the "
        "recorder's thread %.1f ms\n",
        double(sizeOf(path)) / 1e6, rounds, median(handOver) * 1e3, median(nothing) * 1e3,
        median(opening) * 1e3);
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    const std::string mode = argc > 1 ? argv[1] : "";
    auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    if (mode == "size")
        return size(arg(2, 100000), arg(3, 1000), arg(4, 1), arg(5, 100));
    if (mode == "record")
        return record(arg(2, 3000), arg(3, 7));
    if (mode == "open")
        return openCost(arg(2, 100), arg(3, 7));
    std::fprintf(stderr,
                 "usage: %s size [ADDRESSES] [PASSES] [PERCENT] [FULL_EVERY] | record [PAGES] "
                 "[ROUNDS] | open [MEGABYTES] [ROUNDS]\n",
                 argv[0]);
    return 2;
}
