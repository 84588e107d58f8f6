/*
 * Shows check results in a sortable, filterable table. detailCells turns a ResultRow into its
 * column texts. DetailsModel packs those texts into one shared byte buffer with per-row offsets,
 * keeping elapsed time and bytes as numbers. DetailsFilter sorts and hides rows through the
 * model's own comparisons and change flags. DetailsDialog copies the selected rows as
 * tab-separated text and saves every shown row as UTF-8 CSV. Cells stay code page 936 bytes until
 * cellString decodes them for display, copy or export, and rows arrive only through setRows, which
 * resets the whole model.
 */
#include "ui/detailsdialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "history/history.h"
#include "settings/files.h"
#include "settings/settings.h"
#include "text/cp936.h"
#include "text/csv.h"
#include "ui/dialogs.h"

namespace tq::ui {

namespace {

constexpr char16_t kTitle[] = u"检测详情";
constexpr char16_t kSaveButton[] = u"保存为CSV...";
constexpr char16_t kOnlyChanged[] = u"只看有变化的";
// 保存失败: <path> (<reason>); the notice keeps code page 936 bytes.
constexpr char16_t kSaveFailed[] = u"保存失败: ";
// Indexed by the model's column numbers; header() encodes the chosen title to code page 936.
constexpr const char16_t* kHeaders[DetailsModel::kColumns] = {
    u"地址", u"结果",     u"原因",     u"HTTP 状态", u"用时",
    u"字节", u"最终地址", u"链接属性", u"上次结果",  u"变化时间"};
constexpr char16_t kFirstCheck[] = u"第一次检测";
constexpr char16_t kMilliseconds[] = u" ms";

// Turns a UTF-16 literal into the code page 936 bytes that the cells and notices hold.
std::string cp936(const char16_t* text) {
    return text::encode(QStringView(text));
}

// Process-wide and shared by every dialog. A name given to setNextSaveFileName is taken by the
// next saveCsv in place of the file dialog. The flag is then cleared, so the name is used once.
std::optional<QString>& nextSaveFileName() {
    static std::optional<QString> name;
    return name;
}
bool& saveSeamSet() {
    static bool set = false;
    return set;
}

// A cell too narrow for its text shows the whole text when the pointer rests on it.
class CutCellTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // Only tooltip requests reach this point; other help events go to the base delegate.
        const QString text = index.data(Qt::DisplayRole).toString();
        // The room the style leaves for the text inside the cell.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget* widget = o.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        // The text's inset on each side is the style's focus-frame margin plus one pixel, or 3
        // when no style is reachable.
        const int margin =
            style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1 : 3;
        // With a 100-pixel cell and a margin of 3, the tip shows only for text wider than 94
        // pixels. Otherwise any earlier tip is hidden. The event counts as handled either way.
        if (!text.isEmpty() && o.fontMetrics.horizontalAdvance(text) > o.rect.width() - 2 * margin)
            QToolTip::showText(event->globalPos(), text, view->viewport(), o.rect);
        else
            QToolTip::hideText();
        return true;
    }
};

// The final address is kept in UTF-8, so that a host or path in any script shows as it is;
// every other cell is code page 936.
QString cellString(int column, std::string_view bytes) {
    return column == DetailsModel::FinalAddress ? text::decodeUtf8(bytes) : text::decode(bytes);
}

}  // namespace

std::vector<std::string> detailCells(const ResultRow& row) {
    const check::Outcome& o = row.outcome;
    std::vector<std::string> cells(DetailsModel::kColumns);
    std::string cause = o.cause;
    if (!o.detail.empty())
        cause += cause.empty() ? o.detail : " (" + o.detail + ")";
    std::string status;
    // A status of 0 or below leaves the cell empty; 404 with reason "Not Found" gives "404 Not
    // Found".
    if (o.status > 0) {
        status = std::to_string(o.status);
        if (!o.reason.empty())
            status += " " + o.reason;
    }
    cells[DetailsModel::Address] = row.address;
    cells[DetailsModel::Verdict] = std::string(check::verdictWords(o.verdict));
    cells[DetailsModel::Cause] = std::move(cause);
    cells[DetailsModel::Status] = std::move(status);
    // Callers of detailCells get this text as is. setRows skips this cell and the Bytes cell and
    // rebuilds both from the numbers.
    cells[DetailsModel::Elapsed] = std::to_string(o.elapsed.count()) + cp936(kMilliseconds);
    cells[DetailsModel::Bytes] = std::to_string(o.bytes);
    cells[DetailsModel::FinalAddress] = o.finalAddress;
    cells[DetailsModel::Rel] = check::relText(o);
    // Without a change record, the Previous and ChangedAt cells stay empty.
    if (row.change) {
        const history::Change& c = *row.change;
        cells[DetailsModel::Previous] = c.first      ? cp936(kFirstCheck)
                                        : c.previous ? std::string(check::verdictWords(*c.previous))
                                                     : std::string();
        cells[DetailsModel::ChangedAt] = history::minuteTime(c.changedAt);
    }
    return cells;
}

void DetailsModel::setRows(const std::vector<ResultRow>& rows) {
    // Walks the vector as a row source, so both overloads pack rows the same way.
    setRows([&](const std::function<void(const ResultRow&)>& take) {
        for (const ResultRow& row : rows)
            take(row);
    });
}

void DetailsModel::setRows(const RowSource& each, std::size_t expected) {
    // Texts and rows are rebuilt from nothing inside one reset, so views drop every old index.
    beginResetModel();
    texts_.clear();
    rows_.clear();
    // Room for the usual row at once: growing a long run's buffers by doubling would leave
    // their old copies in the heap.
    texts_.reserve(expected * 64);
    rows_.reserve(expected);
    each([this](const ResultRow& row) {
        Packed p{};
        p.begin = texts_.size();
        const std::vector<std::string> cells = detailCells(row);
        for (int c = 0; c < kColumns; ++c) {
            // The numbers are kept as numbers and written when asked for.
            if (c != Elapsed && c != Bytes)
                texts_ += cells[std::size_t(c)];
            // ends holds each column's end measured from begin, so no separators are needed. Cells
            // "ab" and "ok" give ends 2 and 4, and the numeric columns repeat the previous end
            // because they add no bytes.
            p.ends[c] = std::uint32_t(texts_.size() - p.begin);
        }
        p.ms = row.outcome.elapsed.count();
        p.bytes = row.outcome.bytes;
        // The filter reads this flag instead of consulting the history again.
        p.changed = row.change && row.change->changed(row.outcome.verdict);
        rows_.push_back(p);
    });
    // Memory goes back only when more than a quarter of the buffer is spare. With 1000 bytes used,
    // a capacity of 1300 shrinks, while 1200 stays.
    if (texts_.capacity() > texts_.size() + texts_.size() / 4)
        texts_.shrink_to_fit();
    if (rows_.capacity() > rows_.size() + rows_.size() / 4)
        rows_.shrink_to_fit();
    endResetModel();
}

std::string DetailsModel::header(int column) {
    return column >= 0 && column < kColumns ? cp936(kHeaders[column]) : std::string();
}

std::string_view DetailsModel::text(const Packed& p, int column) const {
    // Column 0 starts at begin and any other column at the previous column's end, so a numeric
    // column's slice is empty.
    const std::uint32_t from = column == 0 ? 0 : p.ends[column - 1];
    return std::string_view(texts_).substr(p.begin + from, p.ends[column] - from);
}

std::string DetailsModel::cellText(int row, int column) const {
    // A row or column out of range yields an empty string rather than failing.
    if (row < 0 || std::size_t(row) >= rows_.size() || column < 0 || column >= kColumns)
        return {};
    const Packed& p = rows_[std::size_t(row)];
    // Numbers are formatted only when asked for, in the same form as detailCells.
    if (column == Elapsed)
        return std::to_string(p.ms) + cp936(kMilliseconds);
    if (column == Bytes)
        return std::to_string(p.bytes);
    return std::string(text(p, column));
}

bool DetailsModel::sortsBefore(int left, int right, int column) const {
    const Packed& l = rows_[std::size_t(left)];
    const Packed& r = rows_[std::size_t(right)];
    // Numeric columns compare as numbers, so 9 ms sorts before 10 ms, where comparing their bytes
    // would put "10" first.
    if (column == Elapsed)
        return l.ms < r.ms;
    if (column == Bytes)
        return l.bytes < r.bytes;
    // Code page 936 bytes: ASCII first, then the characters in the code page's order.
    return text(l, column) < text(r, column);
}

int DetailsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children, and the top level has one row per packed row.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DetailsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant DetailsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size())
        return {};
    const Packed& p = rows_[std::size_t(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            // Display text is built here straight as UTF-16 for the numeric columns; the other
            // columns decode their slice.
            if (column == Elapsed)
                return QString::number(p.ms) + QString::fromUtf16(kMilliseconds);
            if (column == Bytes)
                return QString::number(p.bytes);
            return cellString(column, text(p, column));
        // Numbers are right-aligned; every other role and column gets an empty value.
        case Qt::TextAlignmentRole:
            if (column == Elapsed || column == Bytes)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

QVariant DetailsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles keep the base behaviour; horizontal titles are decoded from
    // code page 936.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return text::decode(header(section));
}

void DetailsFilter::setOnlyChanged(bool only) {
    // An unchanged setting returns early, so the rows are not filtered again.
    if (only == onlyChanged_)
        return;
    onlyChanged_ = only;
    invalidateFilter();
}

bool DetailsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // QSortFilterProxyModel passes source indexes to lessThan, so their rows go straight to the
    // model. Both sides share the sorted column.
    const auto* model = static_cast<const DetailsModel*>(sourceModel());
    return model->sortsBefore(left.row(), right.row(), left.column());
}

bool DetailsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // With the box unchecked, every row passes.
    if (!onlyChanged_)
        return true;
    const auto* model = static_cast<const DetailsModel*>(sourceModel());
    return model->changed(sourceRow);
}

DetailsDialog::DetailsDialog(QWidget* parent)
    : QDialog(parent),
      model_(new DetailsModel(this)),
      filter_(new DetailsFilter(this)),
      table_(new QTableView(this)),
      onlyChanged_(new QCheckBox(QString::fromUtf16(kOnlyChanged), this)) {
    setObjectName(QStringLiteral("detailsDialog"));
    // The dialog deletes itself once closed, so the caller keeps no owner for it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf16(kTitle));
    filter_->setSourceModel(model_);
    table_->setModel(filter_);
    table_->setItemDelegate(new CutCellTips(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* rows = table_->verticalHeader();
    rows->setVisible(false);
    // One height for every row: a long run is laid out without measuring each.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // One text line plus 6 pixels of padding.
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // resizeColumnToContents measures about the first 200 rows instead of all of them.
    columns->setResizeContentsPrecision(200);
    // The box's order until a column is clicked.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the current indicator, which is why the indicator is
    // cleared first.
    table_->setSortingEnabled(true);
    onlyChanged_->setObjectName(QStringLiteral("onlyChanged"));
    connect(onlyChanged_, &QCheckBox::toggled, this,
            [this](bool on) { filter_->setOnlyChanged(on); });

    // The view's own copy takes the current cell only; whole rows are what a spreadsheet wants.
    table_->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* save =
        buttons->addButton(QString::fromUtf16(kSaveButton), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("saveCsv"));
    connect(save, &QPushButton::clicked, this, [this] { saveCsv(); });
    // The Close button rejects the dialog, which closes it and, with delete-on-close, deletes it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(onlyChanged_);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(1000, 460);
}

void DetailsDialog::setRows(const std::vector<ResultRow>& rows) {
    model_->setRows(rows);
    fitColumns();
}

void DetailsDialog::setRows(const RowSource& each, std::size_t expected) {
    model_->setRows(each, expected);
    fitColumns();
}

void DetailsDialog::fitColumns() {
    // Every column as wide as its title and the first rows need; the address takes the rest.
    QHeaderView* columns = table_->horizontalHeader();
    // For example, a column wanting 300 pixels gets 220, and one wanting 80 keeps 80.
    for (int c = 0; c < DetailsModel::kColumns; ++c) {
        if (c == DetailsModel::Address)
            continue;
        table_->resizeColumnToContents(c);
        // A long cause or final address gets a fair share, not the whole width.
        columns->resizeSection(c, std::min(columns->sectionSize(c), 220));
    }
    // The address column is never measured. Set to stretch, it takes whatever width the others
    // leave.
    columns->setSectionResizeMode(DetailsModel::Address, QHeaderView::Stretch);
}

bool DetailsDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only the Copy shortcut on the table is taken. Returning true keeps the view's own
    // single-cell copy from running.
    if (watched == table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString DetailsDialog::copySelection() {
    // A set sorts the view rows in ascending order and drops the duplicates that selectedRows may
    // repeat per column.
    std::set<int> selected;  // in the order shown
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        selected.insert(index.row());
    QString copied;
    for (int row : selected) {
        // View rows are mapped through the filter, so sorted and hidden rows copy as shown.
        const int source = filter_->mapToSource(filter_->index(row, 0)).row();
        for (int column = 0; column < DetailsModel::kColumns; ++column) {
            if (column > 0)
                copied += QLatin1Char('\t');
            copied += cellString(column, model_->cellText(source, column));
        }
        copied += QLatin1String("\r\n");
    }
    // The text is returned even when there is no clipboard to write it to.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(copied);
    return copied;
}

QByteArray DetailsDialog::csv() const {
    // The UTF-8 byte order mark comes first, marking the file as UTF-8 for readers that look for
    // it.
    std::string out = "\xEF\xBB\xBF";
    auto record = [&](auto field) {
        for (int column = 0; column < DetailsModel::kColumns; ++column) {
            if (column > 0)
                out += ',';
            // Each cell is decoded from its stored encoding and re-encoded as UTF-8 before the CSV
            // rules apply.
            const QByteArray utf8 = field(column).toUtf8();
            text::appendCsvField(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
        }
        out += "\r\n";
    };
    record([&](int column) { return text::decode(DetailsModel::header(column)); });
    // Rows follow the filter's order, so the file holds what the table shows, sorted and filtered
    // as it is.
    for (int row = 0; row < filter_->rowCount(); ++row) {
        const int source = filter_->mapToSource(filter_->index(row, 0)).row();
        record([&](int column) { return cellString(column, model_->cellText(source, column)); });
    }
    return QByteArray::fromStdString(out);
}

bool DetailsDialog::saveCsv() {
    std::optional<QString> name;
    if (saveSeamSet()) {
        name = nextSaveFileName();
        // A seam name that was set as empty means a cancelled save, without a dialog.
        nextSaveFileName().reset();
        saveSeamSet() = false;
    } else {
        const QString chosen =
            QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("CSV (*.csv)"));
        if (!chosen.isEmpty())
            name = chosen;
    }
    if (!name)
        return false;
    // The path is converted to the file system's encoding, not to code page 936.
    const QByteArray path = QFile::encodeName(*name);
    const std::string file(path.constData(), std::size_t(path.size()));
    const QByteArray bytes = csv();
    // Replaced in one step, so a failed export leaves an older file whole.
    settings::WriteFailure failure;
    if (!settings::writeFile(file, std::string_view(bytes.constData(), std::size_t(bytes.size())),
                             settings::Backup::None, &failure)) {
        // The notice is code page 936 bytes: the prefix, then the chosen name, then the reason in
        // parentheses.
        Dialogs::notice(text::encode(QStringView(kSaveFailed)) + text::encode(*name) + " (" +
                        settings::writeFailureText(failure.error) + ")");
        return false;
    }
    return true;
}

void DetailsDialog::setNextSaveFileName(std::optional<QString> fileName) {
    nextSaveFileName() = std::move(fileName);
    // The flag is set even for an empty optional, so the next save is then cancelled instead of
    // asking.
    saveSeamSet() = true;
}

}  // namespace tq::ui
