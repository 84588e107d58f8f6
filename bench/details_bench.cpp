// Opening the details of a long run: the time from the command to a painted dialog and the
// memory the open dialog holds, beside the table of item objects the dialog used to fill (its
// code kept below as the baseline), in interleaved rounds. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen tq_bench_details [LINES] [ROUNDS]
#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/process.h"
#include "outcome/outcome.h"
#include "outcome/texts.h"
#include "text/cp936.h"
#include "ui/detailsdialog.h"
#include "ui/outcomes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the VmRSS line of /proc/self/status, whose figure is in kB after the six-character prefix;
// atof skips the blanks and stops at the unit, and dividing by 1024 gives MiB. Where the file or
// the line is missing it returns 0, so every memory delta then reads 0.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Pending events run first so posted work such as painting finishes. On glibc, malloc_trim then
// hands freed heap back to the system, so the next VmRSS reading counts what is still held, not
// what was freed.
void settle() {
    QApplication::processEvents();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Sorts a copy and takes the upper middle, e.g. four values give index 2. An empty vector, as with
// zero rounds, yields 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The dialog as it was: one item object per cell, filled from a copy of every row.
QTableWidget* oldDetails(const tq::ui::ResultOutcomes& outcomes) {
    // The baseline copies every row before building anything; that copy is part of the memory it
    // is charged with.
    const std::vector<tq::ui::ResultOutcomes::Row> rows = outcomes.rows();
    auto* table = new QTableWidget;
    table->setColumnCount(8);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // The row count is set before any setItem, and sorting is enabled only at the end. With
    // sorting already on, each inserted item could re-sort rows so that later setItem(r, ...)
    // calls would land in the wrong rows.
    table->setRowCount(int(rows.size()));
    auto textItem = [](const std::string& bytes) {
        auto* item = new QTableWidgetItem(tq::text::decode(bytes));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };
    auto numberItem = [](qlonglong n) {
        auto* item = new QTableWidgetItem;
        // Numbers go in as qlonglong under DisplayRole, so sorting those columns compares values
        // rather than text.
        item->setData(Qt::DisplayRole, n);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };
    int r = 0;
    using Column = tq::ui::DetailsModel::Column;
    for (const tq::ui::ResultOutcomes::Row& row : rows) {
        // The texts as the dialog words them; what is weighed is the item per cell.
        const std::vector<std::string> cells = tq::ui::detailCells(row);
        // Columns 4, 5 and 6 come straight from the outcome; the others are the dialog's worded
        // cells, indexed by DetailsModel::Column.
        table->setItem(r, 0, textItem(cells[Column::Address]));
        table->setItem(r, 1, textItem(cells[Column::Verdict]));
        table->setItem(r, 2, textItem(cells[Column::Cause]));
        table->setItem(r, 3, textItem(cells[Column::Status]));
        table->setItem(r, 4, numberItem(qlonglong(row.outcome.elapsed.count())));
        table->setItem(r, 5, numberItem(qlonglong(row.outcome.bytes)));
        table->setItem(r, 6, textItem(row.outcome.finalAddress));
        table->setItem(r, 7, textItem(cells[Column::Rel]));
        ++r;
    }
    table->setSortingEnabled(true);
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    // atoi turns a non-number into 0, which means no lines or no rounds; with no rounds every
    // median prints 0.
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Qt sees only the program name, so LINES and ROUNDS are never parsed as Qt options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    // A results box with a long run's lines and their outcomes, as a pass leaves them.
    QPlainTextEdit box;
    auto* outcomes = new tq::ui::ResultOutcomes(&box, nullptr);
    // Lines go in batches of 1000; with 2500 lines the batches are 0–999, 1000–1999 and 2000–2499,
    // the last one bounded by std::min.
    for (int from = 0; from < lines; from += 1000) {
        std::string text;
        std::vector<tq::check::CheckResult> results;
        for (int i = from; i < std::min(lines, from + 1000); ++i) {
            tq::check::CheckResult r;
            r.id = std::uint64_t(i + 1);
            r.member = i + 1;
            r.address = "http://bbs" + std::to_string(i % 97) + ".example.com/thread-" +
                        std::to_string(i) + "-1-1.html";
            // Even lines are present at position 120 and odd ones gone with -1. Hosts cycle over
            // 97 names, and ids are 1-based.
            r.present = i % 2 == 0;
            r.position = r.present ? 120 : -1;
            r.line = r.address + (r.present ? tq::check::kPresentMarker : tq::check::kGoneMarker);
            r.fetch.attempted = true;
            r.fetch.status = 200;
            r.fetch.reason = "OK";
            r.fetch.bytesReceived = 16000;
            r.fetch.elapsed = std::chrono::milliseconds(i % 900);
            r.pageBytes = r.pageTextBytes = 16000;
            text += r.line;
            results.push_back(std::move(r));
        }
        outcomes->append(text, results);
    }
    settle();

    std::vector<double> oldMs, newMs, oldMiB, newMiB;
    for (int round = 1; round <= rounds; ++round) {
        // Kind 0 is the item table and kind 1 the model dialog. Both run in every round, so
        // neither always meets a warmer or fuller heap.
        for (int kind = 0; kind < 2; ++kind) {
            settle();
            const double before = residentMiB();
            const auto t0 = Clock::now();
            QWidget* shown = nullptr;
            if (kind == 0) {
                shown = oldDetails(*outcomes);
            } else {
                auto* dialog = new tq::ui::DetailsDialog;
                // The bench owns the dialog and deletes it itself after measuring.
                dialog->setAttribute(Qt::WA_DeleteOnClose, false);
                dialog->setRows(
                    [&](const std::function<void(const tq::ui::ResultRow&)>& take) {
                        outcomes->forEachRow(take);
                    },
                    outcomes->rowsAtMost());
                shown = dialog;
            }
            shown->resize(1000, 460);
            shown->show();
            // The timing stops only after the queued layout and paint events have run.
            QApplication::processEvents();  // laid out and painted
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            settle();  // what the open dialog keeps, not what it passed through
            const double mib = residentMiB() - before;
            (kind == 0 ? oldMs : newMs).push_back(ms);
            (kind == 0 ? oldMiB : newMiB).push_back(mib);
            delete shown;
            settle();
        }
        std::printf("  round %d  item table %7.1f ms %+7.1f MiB | model %7.1f ms %+7.1f MiB\n",
                    round, oldMs.back(), oldMiB.back(), newMs.back(), newMiB.back());
        std::fflush(stdout);
    }
    std::printf(
        "details of %d lines, platform %s, medians of %d rounds: item table (before) %.1f ms "
        "%+.1f MiB; model (now) %.1f ms %+.1f MiB (targets <= 200 ms, <= 30 MiB)\n",
        lines, qPrintable(QApplication::platformName()), rounds, median(oldMs), median(oldMiB),
        median(newMs), median(newMiB));
    // The flush is needed because _Exit below does not flush stdio buffers.
    std::fflush(stdout);
    // Ends the process without running destructors or atexit handlers, so the application, the box
    // and the outcomes are never torn down.
    std::_Exit(0);
}
