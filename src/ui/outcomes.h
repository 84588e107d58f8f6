#pragma once
// The outcome of every check line in the results box: kept on the line's own block, shown as the
// line's tooltip, listed in the details dialog, and counted per pass on the progress label's
// tooltip. A line the user edits, or a box that is cleared, loses its outcome.
#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/recorder.h"
#include "outcome/checkresult.h"
#include "outcome/outcome.h"
#include "ui/resultrow.h"

class QLabel;
class QMenu;
class QPlainTextEdit;

namespace tq::ui {

class DetailsDialog;

class ResultOutcomes : public QObject {
    Q_OBJECT
public:
    // Lives as a child of `resultsBox`; `progressLabel` gets the count of each pass.
    ResultOutcomes(QPlainTextEdit* resultsBox, QLabel* progressLabel);
    ~ResultOutcomes() override;

    // Records every check into the history file at `path` from now on; the file is opened on a
    // thread of its own when the first check comes. A history that cannot be used is named once
    // in a notice, and the checks go on without it. An empty path records nothing.
    void setHistory(const std::string& path);
    // The feature string of the checks appended next (code page 936): the history keeps each
    // address's outcome per feature string.
    void setFeature(std::string feature) { feature_ = std::move(feature); }
    // Waits until every check handed to the history is recorded and its news reached the lines
    // and the count (tests and benchmarks).
    void drainHistory();
    // Records what was handed over and stops recording; the window thread waits for the disk
    // this once, at the end.
    void finishHistory();

    // Appends `lines` to the box (as appendBoxText does) and gives each shown line its outcome.
    void append(std::string_view lines, const std::vector<check::CheckResult>& results);
    // Replaces the box's text; every line loses its outcome.
    void setText(std::string_view text);
    // A new pass starts counting; one that ended, however it ended, shows its count.
    void passStarted();
    void passEnded();

    // The outcome of the line at `blockNumber` of the box, or nothing. A line keeps its
    // outcome in a compact form; the final address only when the request went elsewhere than
    // the line shows (a redirect, or an address a browser reads otherwise than it looks).
    std::optional<check::Outcome> outcomeAt(int blockNumber) const;
    // The outcomes of the box's lines, top to bottom, with the line's address.
    using Row = ResultRow;
    // What the history said of the line at `blockNumber`, once it has.
    std::optional<history::Change> changeAt(int blockNumber) const;
    std::vector<Row> rows() const;
    // The same, one row at a time; there are at most rowsAtMost() of them.
    void forEachRow(const std::function<void(const Row&)>& each) const;
    std::size_t rowsAtMost() const;

    // The box's context menu: "检测详情..." first, then the box's own entries.
    std::unique_ptr<QMenu> contextMenu(QPoint position);
    // Opens the details dialog over this run's lines (non-modal; one at a time).
    DetailsDialog* showDetails();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void contentsChange(int position, int removed, int added);
    void toHistory(std::uint64_t id, const std::string& address, const check::Outcome& outcome);
    void historyArrived(std::vector<history::Recorder::Recorded>&& recorded);
    void showCount();

    QPlainTextEdit* box_;
    QLabel* progress_;
    bool writing_ = false;  // the program, not the user, is changing the box
    std::uint64_t counts_[3] = {0, 0, 0};
    DetailsDialog* dialog_ = nullptr;

    // The history, recorded on a thread of its own.
    std::unique_ptr<history::Recorder> recorder_;
    std::string feature_;
    bool historyNoticed_ = false;
    // This pass against the last: newly gone, back, newly unreachable, rel changed.
    std::uint64_t news_[4] = {0, 0, 0, 0};
    bool newsKnown_ = false;
    std::uint64_t newestResult_ = 0;   // the newest result id appended, shown or not
    std::uint64_t forgottenUpTo_ = 0;  // results whose lines a replaced text took away
    std::uint64_t passFirstResult_ = 1;
    bool passEnded_ = false;
};

}  // namespace tq::ui
