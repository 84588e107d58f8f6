#pragma once
// The details of a check run: one row per result line with its outcome, sortable, copyable as
// tab-separated text and savable as CSV for spreadsheet programs.
#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ui/outcomes.h"

class QTableWidget;

namespace tq::ui {

class DetailsDialog : public QDialog {
    Q_OBJECT
public:
    explicit DetailsDialog(QWidget* parent = nullptr);

    void setRows(const std::vector<ResultOutcomes::Row>& rows);
    QTableWidget* table() const { return table_; }

    // The selected rows (all columns) as tab-separated lines, also put on the clipboard.
    QString copySelection();
    // Asks for a file name (or takes the seam's) and writes the table there; false when
    // cancelled or the file could not be written.
    bool saveCsv();
    // The table in the order shown: UTF-8 with a byte-order mark, fields quoted as RFC 4180
    // asks, CR LF between records.
    QByteArray csv() const;

    // Test seam: the next save dialog returns this instead of showing; nothing means
    // "cancelled".
    static void setNextSaveFileName(std::optional<QString> fileName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* table_;
};

}  // namespace tq::ui
