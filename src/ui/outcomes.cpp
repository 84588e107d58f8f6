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
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "check/texts.h"
#include "text/cp936.h"
#include "ui/boxtext.h"
#include "ui/detailsdialog.h"

namespace tq::ui {

namespace {

constexpr char16_t kDetailsEntry[] = u"检测详情...";

// A line's outcome, owned by its block: the block takes it along when lines above it change
// and drops it when the line is deleted. A pass may leave a hundred thousand of them, so the
// texts share one buffer and the numbers are cut to what they can hold.
class LineOutcome : public QTextBlockUserData {
public:
    LineOutcome(std::uint64_t id, std::string_view address, const check::Outcome& o) : id_(id) {
        const check::MatchPlace& p = o.place;
        std::string rel;
        if (p.link) {
            for (const std::string& token : p.link->rel)
                rel += (rel.empty() ? "" : " ") + token;
        }
        const std::string_view parts[kTexts] = {
            address,
            o.cause,
            o.detail,
            o.reason,
            o.redirects > 0 ? std::string_view(o.finalAddress) : std::string_view(),
            p.link ? std::string_view(p.link->href) : std::string_view(),
            rel};
        std::size_t size = 0;
        for (std::string_view part : parts)
            size += part.size();
        texts_.reserve(size);
        for (int i = 0; i < kTexts; ++i) {
            texts_ += parts[i];
            ends_[i] = std::uint32_t(texts_.size());
        }
        bytes_ = o.bytes;
        status_ = std::int32_t(std::clamp<long>(o.status, INT32_MIN, INT32_MAX));
        position_ = o.position;
        elapsedMs_ = std::uint32_t(std::clamp<std::int64_t>(o.elapsed.count(), 0, UINT32_MAX));
        redirects_ = std::uint16_t(std::clamp<long>(o.redirects, 0, UINT16_MAX));
        verdict_ = std::uint8_t(o.verdict);
        tries_ = std::uint8_t(std::clamp(o.tries, 0, 255));
        flags_ = std::uint8_t((p.link ? 1 : 0) | (p.inComment ? 2 : 0) | (p.inScript ? 4 : 0) |
                              (p.inStyle ? 8 : 0) | (p.inNoscript ? 16 : 0) | (p.noindex ? 32 : 0) |
                              (p.nofollow ? 64 : 0));
    }

    // The number the pass gave the result: increasing down the box.
    std::uint64_t id() const { return id_; }
    std::string address() const { return std::string(text(0)); }
    check::Outcome outcome() const {
        check::Outcome o;
        o.verdict = check::Verdict(verdict_);
        o.cause = text(1);
        o.detail = text(2);
        o.reason = text(3);
        o.finalAddress = text(4);
        o.status = status_;
        o.redirects = redirects_;
        o.bytes = bytes_;
        o.elapsed = std::chrono::milliseconds(elapsedMs_);
        o.position = position_;
        o.tries = tries_;
        check::MatchPlace& p = o.place;
        if (flags_ & 1) {
            p.link.emplace();
            p.link->href = text(5);
            std::string_view rel = text(6);
            while (!rel.empty()) {
                const std::size_t blank = rel.find(' ');
                p.link->rel.emplace_back(rel.substr(0, blank));
                rel = blank == std::string_view::npos ? std::string_view() : rel.substr(blank + 1);
            }
        }
        p.inComment = flags_ & 2;
        p.inScript = flags_ & 4;
        p.inStyle = flags_ & 8;
        p.inNoscript = flags_ & 16;
        p.noindex = flags_ & 32;
        p.nofollow = flags_ & 64;
        return o;
    }

private:
    // address, cause, detail, reason, final address, link href, rel tokens joined by blanks
    static constexpr int kTexts = 7;
    std::string_view text(int i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(texts_).substr(begin, ends_[i] - begin);
    }

    std::uint64_t id_ = 0;
    std::string texts_;
    std::uint32_t ends_[kTexts] = {};
    std::uint64_t bytes_ = 0;
    std::int32_t status_ = 0;
    std::int32_t position_ = -1;
    std::uint32_t elapsedMs_ = 0;
    std::uint16_t redirects_ = 0;
    std::uint8_t verdict_ = 0;
    std::uint8_t tries_ = 1;
    std::uint8_t flags_ = 0;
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
        const check::Outcome o = check::outcomeOf(r);
        ++counts_[static_cast<int>(o.verdict)];
        if (r.line.empty())
            continue;
        QTextBlock block = doc->findBlockByNumber(number++);
        if (block.isValid())
            block.setUserData(new LineOutcome(r.id, r.address, o));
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

std::optional<check::Outcome> ResultOutcomes::outcomeAt(int blockNumber) const {
    if (const LineOutcome* line = lineOutcome(box_->document()->findBlockByNumber(blockNumber)))
        return line->outcome();
    return std::nullopt;
}

std::vector<ResultOutcomes::Row> ResultOutcomes::rows() const {
    std::vector<Row> rows;
    for (QTextBlock b = box_->document()->begin(); b.isValid(); b = b.next()) {
        if (const LineOutcome* line = lineOutcome(b))
            rows.push_back({line->address(), line->outcome()});
    }
    return rows;
}

std::unique_ptr<QMenu> ResultOutcomes::contextMenu(QPoint position) {
    std::unique_ptr<QMenu> menu(box_->createStandardContextMenu(position));
    auto* details = new QAction(QString::fromUtf16(kDetailsEntry), menu.get());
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
    QToolTip::showText(help->globalPos(), text::decode(check::describe(line->outcome())),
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
