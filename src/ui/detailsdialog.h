#pragma once
// The details of a check run: one row per result line with its outcome and what changed since
// the check before, sortable, filterable to the changed ones, copyable as tab-separated text and
// savable as CSV for spreadsheet programs.
//
// A run may leave a hundred thousand lines: the rows are kept packed in one model, their texts
// in one buffer of bytes (code page 936, the final address UTF-8), and a cell becomes a Qt
// string only when it is shown.
#include <QAbstractTableModel>
#include <QDialog>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/resultrow.h"

class QCheckBox;
class QTableView;

namespace tq::ui {

class DetailsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns, in the order shown, copied and saved.
    enum Column {
        Address,
        Verdict,
        Cause,
        Status,
        Elapsed,
        Bytes,
        FinalAddress,
        Rel,
        Previous,
        ChangedAt,
        kColumns
    };

    explicit DetailsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // `each` hands over the rows one at a time, so that no second copy of a long run is made;
    // `expected` is about how many it will.
    void setRows(const RowSource& each, std::size_t expected = 0);
    void setRows(const std::vector<ResultRow>& rows);

    // The column's title and a cell's text as shown, copied and saved (code page 936; the final
    // address UTF-8).
    static std::string header(int column);
    std::string cellText(int row, int column) const;
    // The same without a copy, and the order the column sorts the row in.
    std::string_view cellView(int row, int column) const {
        return text(rows_[std::size_t(row)], column);
    }
    bool sortsBefore(int left, int right, int column) const;
    // Whether the row's check changed anything since the one before, or was the first.
    bool changed(int row) const { return rows_[std::size_t(row)].changed; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Packed {
        std::uint32_t ends[kColumns];  // where each column's text ends in texts_, from `begin`
        std::uint64_t begin;
        std::int64_t ms;
        std::uint64_t bytes;
        bool changed;
    };
    std::string_view text(const Packed& p, int column) const;

    std::string texts_;
    std::vector<Packed> rows_;
};

// Rows filtered to the changed ones when asked.
class DetailsFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setOnlyChanged(bool only);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool onlyChanged_ = false;
};

// Each cell's text in the form the details show it (code page 936; the final address UTF-8, as
// the check keeps it): the one place that says what a row holds, for the table, the copy and
// the CSV alike.
std::vector<std::string> detailCells(const ResultRow& row);

class DetailsDialog : public QDialog {
    Q_OBJECT
public:
    explicit DetailsDialog(QWidget* parent = nullptr);

    void setRows(const std::vector<ResultRow>& rows);
    // The rows `each` hands over one at a time; about `expected` of them.
    void setRows(const RowSource& each, std::size_t expected);
    QTableView* table() const { return table_; }
    DetailsModel* model() const { return model_; }
    QCheckBox* onlyChanged() const { return onlyChanged_; }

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
    void fitColumns();

    DetailsModel* model_;
    DetailsFilter* filter_;
    QTableView* table_;
    QCheckBox* onlyChanged_;
};

}  // namespace tq::ui
