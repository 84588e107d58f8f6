#include "ui/detailsdialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "settings/files.h"
#include "settings/settings.h"
#include "text/cp936.h"
#include "text/csv.h"
#include "ui/dialogs.h"

namespace tq::ui {

namespace {

constexpr char16_t kTitle[] = u"检测详情";
constexpr char16_t kSaveButton[] = u"保存为CSV...";
// 保存失败: <path> (<reason>); the notice keeps code page 936 bytes.
constexpr char16_t kSaveFailed[] = u"保存失败: ";
constexpr const char16_t* kColumns[] = {u"地址", u"结果", u"原因",     u"HTTP 状态",
                                        u"用时", u"字节", u"最终地址", u"链接属性"};
constexpr int kColumnCount = int(std::size(kColumns));

std::optional<QString>& nextSaveFileName() {
    static std::optional<QString> name;
    return name;
}
bool& saveSeamSet() {
    static bool set = false;
    return set;
}

QTableWidgetItem* textItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QTableWidgetItem* textItem(const std::string& bytes) {
    return textItem(text::decode(bytes));
}

QTableWidgetItem* numberItem(qlonglong n) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, n);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

DetailsDialog::DetailsDialog(QWidget* parent) : QDialog(parent), table_(new QTableWidget(this)) {
    setObjectName(QStringLiteral("detailsDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf16(kTitle));
    table_->setColumnCount(kColumnCount);
    QStringList headers;
    for (const char16_t* column : kColumns)
        headers << QString::fromUtf16(column);
    table_->setHorizontalHeaderLabels(headers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);

    // The view's own copy takes the current cell only; whole rows are what a spreadsheet wants.
    table_->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* save =
        buttons->addButton(QString::fromUtf16(kSaveButton), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("saveCsv"));
    connect(save, &QPushButton::clicked, this, [this] { saveCsv(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(900, 420);
}

void DetailsDialog::setRows(const std::vector<ResultOutcomes::Row>& rows) {
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(int(rows.size()));
    int r = 0;
    for (const ResultOutcomes::Row& row : rows) {
        const check::Outcome& o = row.outcome;
        std::string cause = o.cause;
        if (!o.detail.empty())
            cause += cause.empty() ? o.detail : " (" + o.detail + ")";
        std::string status;
        if (o.status > 0) {
            status = std::to_string(o.status);
            if (!o.reason.empty())
                status += " " + o.reason;
        }
        table_->setItem(r, 0, textItem(row.address));
        table_->setItem(r, 1, textItem(std::string(check::verdictWords(o.verdict))));
        table_->setItem(r, 2, textItem(cause));
        table_->setItem(r, 3, textItem(status));
        table_->setItem(r, 4, numberItem(qlonglong(o.elapsed.count())));
        table_->setItem(r, 5, numberItem(qlonglong(o.bytes)));
        table_->setItem(r, 6, textItem(text::decodeUtf8(o.finalAddress)));
        table_->setItem(r, 7, textItem(check::relText(o)));
        ++r;
    }
    table_->setSortingEnabled(true);
}

bool DetailsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString DetailsDialog::copySelection() {
    std::set<int> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        selected.insert(index.row());
    QString copied;
    for (int row : selected) {
        for (int column = 0; column < kColumnCount; ++column) {
            if (column > 0)
                copied += QLatin1Char('\t');
            if (const QTableWidgetItem* item = table_->item(row, column))
                copied += item->text();
        }
        copied += QLatin1String("\r\n");
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(copied);
    return copied;
}

QByteArray DetailsDialog::csv() const {
    std::string out = "\xEF\xBB\xBF";
    auto record = [&](auto field) {
        for (int column = 0; column < kColumnCount; ++column) {
            if (column > 0)
                out += ',';
            const QByteArray utf8 = field(column).toUtf8();
            text::appendCsvField(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
        }
        out += "\r\n";
    };
    record([&](int column) { return table_->horizontalHeaderItem(column)->text(); });
    for (int row = 0; row < table_->rowCount(); ++row) {
        record([&](int column) {
            const QTableWidgetItem* item = table_->item(row, column);
            return item ? item->text() : QString();
        });
    }
    return QByteArray::fromStdString(out);
}

bool DetailsDialog::saveCsv() {
    std::optional<QString> name;
    if (saveSeamSet()) {
        name = nextSaveFileName();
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
    const QByteArray path = QFile::encodeName(*name);
    const std::string file(path.constData(), std::size_t(path.size()));
    const QByteArray bytes = csv();
    // Replaced in one step, so a failed export leaves an older file whole.
    settings::WriteFailure failure;
    if (!settings::writeFile(file, std::string_view(bytes.constData(), std::size_t(bytes.size())),
                             settings::Backup::None, &failure)) {
        Dialogs::notice(text::encode(QStringView(kSaveFailed)) + text::encode(*name) + " (" +
                        settings::writeFailureText(failure.error) + ")");
        return false;
    }
    return true;
}

void DetailsDialog::setNextSaveFileName(std::optional<QString> fileName) {
    nextSaveFileName() = std::move(fileName);
    saveSeamSet() = true;
}

}  // namespace tq::ui
