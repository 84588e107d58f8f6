#include "ui/outcomes.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include "check/texts.h"
#include "text/cp936.h"
#include "ui/boxtext.h"
#include "ui/detailsdialog.h"

namespace tq::ui {

namespace {

// "检测详情..."
constexpr char kDetailsEntry[] = "\xBC\xEC\xB2\xE2\xCF\xEA\xC7\xE9...";

// A line's outcome, owned by its block: the block takes it along when lines above it change
// and drops it when the line is deleted.
struct LineOutcome : QTextBlockUserData {
    LineOutcome(std::string a, check::Outcome o) : address(std::move(a)), outcome(std::move(o)) {}
    std::string address;
    check::Outcome outcome;
};

const LineOutcome* lineOutcome(const QTextBlock& block) {
    return block.isValid() ? dynamic_cast<const LineOutcome*>(block.userData()) : nullptr;
}

}  // namespace

ResultOutcomes::ResultOutcomes(QPlainTextEdit* resultsBox, QLabel* progressLabel)
    : QObject(resultsBox), box_(resultsBox), progress_(progressLabel) {
    setObjectName(QStringLiteral("resultOutcomes"));
    box_->viewport()->installEventFilter(this);
    box_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box_, &QPlainTextEdit::customContextMenuRequested, this, [this](QPoint at) {
        std::unique_ptr<QMenu> menu = contextMenu(at);
        menu->exec(box_->viewport()->mapToGlobal(at));
    });
    // The document is replaced only by setDocument, which this window never calls.
    connect(box_->document(), &QTextDocument::contentsChange, this,
            &ResultOutcomes::contentsChange);
}

ResultOutcomes::~ResultOutcomes() = default;

void ResultOutcomes::append(std::string_view lines,
                            const std::vector<check::CheckResult>& results) {
    QTextDocument* doc = box_->document();
    writing_ = true;
    appendBoxText(box_, lines);
    writing_ = false;
    // Every shown line ends in CR LF, so the lines of this append end in the blocks just before
    // the last, empty one, whatever the box held before them.
    std::size_t shown = 0;
    for (const check::CheckResult& r : results)
        shown += r.line.empty() ? 0 : 1;
    int number = doc->blockCount() - 1 - int(shown);
    for (const check::CheckResult& r : results) {
        check::Outcome o = check::outcomeOf(r);
        ++counts_[static_cast<int>(o.verdict)];
        if (r.line.empty())
            continue;
        QTextBlock block = doc->findBlockByNumber(number++);
        if (block.isValid())
            block.setUserData(new LineOutcome(r.address, std::move(o)));
    }
}

void ResultOutcomes::setText(std::string_view text) {
    writing_ = true;
    setBoxText(box_, text);
    writing_ = false;
    // setPlainText keeps the first block: its outcome must go too.
    for (QTextBlock b = box_->document()->begin(); b.isValid(); b = b.next())
        b.setUserData(nullptr);
}

void ResultOutcomes::progressShown(std::string_view text) {
    if (!progress_)
        return;
    if (text == check::kProgressRunning) {
        counts_[0] = counts_[1] = counts_[2] = 0;
        progress_->setToolTip(QString());
    } else if (text == check::kProgressDone || text == check::kProgressStopped) {
        // A stopped pass counts what it had shown.
        progress_->setToolTip(text::decode(check::countText(
            counts_[int(check::Verdict::Present)], counts_[int(check::Verdict::Gone)],
            counts_[int(check::Verdict::Unreachable)])));
    }
}

const check::Outcome* ResultOutcomes::outcomeAt(int blockNumber) const {
    const LineOutcome* line = lineOutcome(box_->document()->findBlockByNumber(blockNumber));
    return line ? &line->outcome : nullptr;
}

std::vector<ResultOutcomes::Row> ResultOutcomes::rows() const {
    std::vector<Row> rows;
    for (QTextBlock b = box_->document()->begin(); b.isValid(); b = b.next()) {
        if (const LineOutcome* line = lineOutcome(b))
            rows.push_back({line->address, &line->outcome});
    }
    return rows;
}

std::unique_ptr<QMenu> ResultOutcomes::contextMenu(QPoint position) {
    std::unique_ptr<QMenu> menu(box_->createStandardContextMenu(position));
    auto* details = new QAction(text::decode(kDetailsEntry), menu.get());
    connect(details, &QAction::triggered, this, [this] { showDetails(); });
    const QList<QAction*> own = menu->actions();
    QAction* first = own.isEmpty() ? nullptr : own.first();
    menu->insertAction(first, details);
    if (first)
        menu->insertSeparator(first);
    return menu;
}

DetailsDialog* ResultOutcomes::showDetails() {
    if (!dialog_) {
        dialog_ = new DetailsDialog(box_->window());
        connect(dialog_, &QObject::destroyed, this, [this] { dialog_ = nullptr; });
    }
    dialog_->setRows(rows());
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return dialog_;
}

bool ResultOutcomes::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_->viewport() || event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QTextCursor at = box_->cursorForPosition(help->pos());
    const LineOutcome* line = lineOutcome(at.block());
    if (!line) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), text::decode(check::describe(line->outcome)),
                       box_->viewport());
    return true;
}

void ResultOutcomes::contentsChange(int position, int removed, int added) {
    (void)removed;
    if (writing_)
        return;
    // A line the user touched no longer says what the check found.
    QTextDocument* doc = box_->document();
    QTextBlock block = doc->findBlock(position);
    const QTextBlock last = doc->findBlock(position + added);
    while (block.isValid()) {
        block.setUserData(nullptr);
        if (block == last)
            break;
        block = block.next();
    }
}

}  // namespace tq::ui
