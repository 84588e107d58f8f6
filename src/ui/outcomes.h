#pragma once
// The outcome of every check line in the results box: kept on the line's own block, shown as the
// line's tooltip, listed in the details dialog, and counted per pass on the progress label's
// tooltip. A line the user edits, or a box that is cleared, loses its outcome.
#include <QObject>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/outcome.h"
#include "check/pass.h"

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

    // Appends `lines` to the box (as appendBoxText does) and gives each shown line its outcome.
    void append(std::string_view lines, const std::vector<check::CheckResult>& results);
    // Replaces the box's text; every line loses its outcome.
    void setText(std::string_view text);
    // The pass's progress text was shown: a new pass starts counting, an ended or stopped one
    // shows its count.
    void progressShown(std::string_view text);

    // The outcome of the line at `blockNumber` of the box, or nothing. A line keeps its
    // outcome in a compact form; the final address only when a redirect led elsewhere.
    std::optional<check::Outcome> outcomeAt(int blockNumber) const;
    // The outcomes of the box's lines, top to bottom, with the line's address.
    struct Row {
        std::string address;
        check::Outcome outcome;
    };
    std::vector<Row> rows() const;

    // The box's context menu: "检测详情..." first, then the box's own entries.
    std::unique_ptr<QMenu> contextMenu(QPoint position);
    // Opens the details dialog over this run's lines (non-modal; one at a time).
    DetailsDialog* showDetails();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void contentsChange(int position, int removed, int added);

    QPlainTextEdit* box_;
    QLabel* progress_;
    bool writing_ = false;  // the program, not the user, is changing the box
    std::uint64_t counts_[3] = {0, 0, 0};
    DetailsDialog* dialog_ = nullptr;
};

}  // namespace tq::ui
