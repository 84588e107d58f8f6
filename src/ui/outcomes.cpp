#include "ui/outcomes.h"

#include <QAction>
#include <QCoreApplication>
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
#include <cstdint>
#include <ctime>

#include "app/thread.h"
#include "net/address.h"
#include "outcome/outcome.h"
#include "outcome/texts.h"
#include "text/bytes.h"
#include "text/cp936.h"
#include "ui/boxtext.h"
#include "ui/detailsdialog.h"
#include "ui/dialogs.h"

namespace tq::ui {

namespace {

constexpr char16_t kDetailsEntry[] = u"检测详情...";

// Whether `shown`, a final address, is byte for byte the address as written, in printable ASCII
// with nothing a shown address spells otherwise: no escape, credentials, fragment or punycode.
// Such a text is shown as it stands, so it is as written; the common line is told without
// reading the address again on the window's thread.
bool plainlyAsWritten(std::string_view address, std::string_view shown) {
    if (address != shown)
        return false;
    for (char c : address) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '@' || c == '#')
            return false;
    }
    for (std::size_t i = 0; i + 4 <= address.size(); ++i) {
        if (text::asciiLower(address[i]) == 'x' && text::asciiLower(address[i + 1]) == 'n' &&
            address[i + 2] == '-' && address[i + 3] == '-')
            return false;
    }
    return true;
}

// Where a request went is worth a line's room only where the line does not show it already.
bool keepsFinalAddress(std::string_view address, const check::Outcome& o) {
    return o.redirects > 0 ||
           (!o.finalAddress.empty() && !plainlyAsWritten(address, o.finalAddress) &&
            !check::isAsWritten(address, o.finalAddress));
}

// A line's outcome, owned by its block: the block takes it along when lines above it change
// and drops it when the line is deleted. The outcome is kept packed; the history's part comes
// later, by setChange, and its rel before goes into the packed texts' buffer.
class LineOutcome : public QTextBlockUserData {
public:
    LineOutcome(std::uint64_t id, std::string_view address, const check::Outcome& o)
        : packed_(address, o, keepsFinalAddress(address, o)), id_(id) {}

    void setChange(const history::Change& c) {
        packed_.setExtra(c.previousRel ? std::string_view(*c.previousRel) : std::string_view());
        history_ =
            std::uint8_t(1 | (c.first ? 2 : 0) | (c.relChanged ? 4 : 0) | (c.previous ? 8 : 0) |
                         (c.before ? 16 : 0) | (c.previousRel ? 32 : 0));
        previous_ = std::uint8_t(c.previous.value_or(check::Verdict::Present));
        before_ = std::uint8_t(c.before.value_or(check::Verdict::Present));
        since_ = c.since;
        changedAt_ = c.changedAt;
        firstSeen_ = c.firstSeen;
    }

    std::optional<history::Change> change() const {
        if (!(history_ & 1))
            return std::nullopt;
        history::Change c;
        c.first = history_ & 2;
        c.relChanged = history_ & 4;
        if (history_ & 8)
            c.previous = check::Verdict(previous_);
        if (history_ & 16)
            c.before = check::Verdict(before_);
        if (history_ & 32)
            c.previousRel = std::string(packed_.extra());
        c.since = since_;
        c.changedAt = changedAt_;
        c.firstSeen = firstSeen_;
        return c;
    }

    // The number the pass gave the result: increasing down the box.
    std::uint64_t id() const { return id_; }
    std::string address() const { return std::string(packed_.address()); }
    check::Outcome outcome() const { return packed_.outcome(); }

private:
    // The history's bytes first: they fit in the packed outcome's tail padding.
    [[no_unique_address]] check::PackedOutcome packed_;
    // What the history said: 1 known, 2 first, 4 rel changed, 8/16/32 previous, before and
    // previous rel known.
    std::uint8_t history_ = 0;
    std::uint8_t previous_ = 0, before_ = 0;
    std::uint64_t id_ = 0;
    std::int64_t since_ = 0, changedAt_ = 0, firstSeen_ = 0;
};

std::string cp936(const char16_t* text) {
    return text::encode(QStringView(text));
}

// The history's lines of a tooltip: since when the verdict holds and what it was before, or
// that this was the first check; a changed rel.
std::string historyText(const history::Change& c, const check::Outcome& o) {
    if (c.first)
        return cp936(u"第一次检测");
    std::string s = cp936(u"自 ") + history::minuteTime(c.since) + cp936(u" 起") +
                    std::string(check::verdictWords(o.verdict));
    if (c.before)
        s += cp936(u" (上次 ") + std::string(check::verdictWords(*c.before)) + ")";
    if (c.relChanged && c.previousRel)
        s += "\n" + cp936(u"链接从 ") + history::relWords(*c.previousRel) + cp936(u" 变为 ") +
             history::relWords(check::relTokens(o));
    return s;
}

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

ResultOutcomes::~ResultOutcomes() {
    // Records what was handed over while this object can still take the news.
    recorder_.reset();
}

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
        newestResult_ = std::max(newestResult_, r.id);
        if (recorder_)
            toHistory(r.id, r.address, o);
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
    // The history's news for these lines finds no line to give them to.
    forgottenUpTo_ = newestResult_;
}

void ResultOutcomes::passStarted() {
    if (!progress_)
        return;
    counts_[0] = counts_[1] = counts_[2] = 0;
    news_[0] = news_[1] = news_[2] = news_[3] = 0;
    newsKnown_ = false;
    passEnded_ = false;
    passFirstResult_ = newestResult_ + 1;
    progress_->setToolTip(QString());
}

void ResultOutcomes::passEnded() {
    if (!progress_)
        return;
    // A stopped pass counts what it had shown.
    passEnded_ = true;
    showCount();
}

void ResultOutcomes::showCount() {
    QString tip = text::decode(check::countText(counts_[int(check::Verdict::Present)],
                                                counts_[int(check::Verdict::Gone)],
                                                counts_[int(check::Verdict::Unreachable)]));
    if (newsKnown_) {
        const std::string news = cp936(u"比上次: 新掉了 ") + std::to_string(news_[0]) +
                                 cp936(u" · 恢复 ") + std::to_string(news_[1]) +
                                 cp936(u" · 新无法访问 ") + std::to_string(news_[2]) +
                                 cp936(u" · 链接属性变化 ") + std::to_string(news_[3]);
        tip += QLatin1Char('\n') + text::decode(news);
    }
    progress_->setToolTip(tip);
}

void ResultOutcomes::setHistory(const std::string& path) {
    recorder_.reset();
    if (path.empty())
        return;
    recorder_ = std::make_unique<history::Recorder>(
        path,
        [this](std::vector<history::Recorder::Recorded>&& recorded) {
            app::postToWindowThread(*this, [this, recorded = std::move(recorded)]() mutable {
                historyArrived(std::move(recorded));
            });
        },
        [this](const history::Problem& problem) {
            app::postToWindowThread(*this, [this, problem] {
                if (historyNoticed_)
                    return;
                historyNoticed_ = true;
                Dialogs::notice(std::string(history::kFileName) + cp936(u" 无法使用 (") +
                                history::problemWords(problem) + cp936(u")，本次检测不记录历史。"));
            });
        });
}

void ResultOutcomes::drainHistory() {
    if (recorder_)
        recorder_->drain();
    // What the recorder delivered waits on the window thread's queue.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void ResultOutcomes::finishHistory() {
    if (!recorder_)
        return;
    recorder_.reset();
}

void ResultOutcomes::toHistory(std::uint64_t id, const std::string& address,
                               const check::Outcome& outcome) {
    recorder_->post(
        feature_, id,
        history::Check{address, history::keptOf(outcome), std::int64_t(std::time(nullptr))});
}

void ResultOutcomes::historyArrived(std::vector<history::Recorder::Recorded>&& recorded) {
    using check::Verdict;
    bool counted = false;
    for (const history::Recorder::Recorded& r : recorded) {
        if (r.id < passFirstResult_)
            continue;
        counted = true;
        const history::Change& c = r.change;
        const Verdict now = r.kept.verdict;
        if (c.first || !c.previous)
            continue;
        if (now == Verdict::Gone && *c.previous != Verdict::Gone)
            ++news_[0];
        if (now == Verdict::Present && *c.previous != Verdict::Present)
            ++news_[1];
        if (now == Verdict::Unreachable && *c.previous != Verdict::Unreachable)
            ++news_[2];
        if (c.relChanged)
            ++news_[3];
    }
    if (counted)
        newsKnown_ = true;
    if (counted && passEnded_ && progress_)
        showCount();
    // The lines of these checks are among the last ones, in the order of their ids; one walk
    // up the box finds them all.
    std::vector<const history::Recorder::Recorded*> byId;
    byId.reserve(recorded.size());
    for (const auto& r : recorded)
        if (r.id > forgottenUpTo_)
            byId.push_back(&r);
    std::sort(byId.begin(), byId.end(), [](auto* a, auto* b) { return a->id > b->id; });
    auto next = byId.begin();
    for (QTextBlock b = box_->document()->lastBlock(); b.isValid() && next != byId.end();
         b = b.previous()) {
        const LineOutcome* line = lineOutcome(b);
        if (!line)
            continue;
        while (next != byId.end() && (*next)->id > line->id())
            ++next;  // a hidden or edited line
        if (next == byId.end())
            break;
        if ((*next)->id == line->id()) {
            // The block owns its outcome; only the history's part of it changes.
            static_cast<LineOutcome*>(b.userData())->setChange((*next)->change);
            ++next;
        }
    }
}

std::optional<history::Change> ResultOutcomes::changeAt(int blockNumber) const {
    if (const LineOutcome* line = lineOutcome(box_->document()->findBlockByNumber(blockNumber)))
        return line->change();
    return std::nullopt;
}

std::optional<check::Outcome> ResultOutcomes::outcomeAt(int blockNumber) const {
    if (const LineOutcome* line = lineOutcome(box_->document()->findBlockByNumber(blockNumber)))
        return line->outcome();
    return std::nullopt;
}

std::vector<ResultOutcomes::Row> ResultOutcomes::rows() const {
    std::vector<Row> rows;
    forEachRow([&](const Row& row) { rows.push_back(row); });
    return rows;
}

std::size_t ResultOutcomes::rowsAtMost() const {
    return std::size_t(box_->document()->blockCount());
}

void ResultOutcomes::forEachRow(const std::function<void(const Row&)>& each) const {
    for (QTextBlock b = box_->document()->begin(); b.isValid(); b = b.next()) {
        if (const LineOutcome* line = lineOutcome(b))
            each({line->address(), line->outcome(), line->change()});
    }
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
    dialog_->setRows([this](const std::function<void(const Row&)>& take) { forEachRow(take); },
                     rowsAtMost());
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
    const check::Outcome outcome = line->outcome();
    // What the check says is UTF-8 (its addresses may be in any script); the history's words are
    // code page 936.
    QString tip = text::decodeUtf8(check::describe(outcome));
    if (const std::optional<history::Change> change = line->change())
        tip += QLatin1Char('\n') + text::decode(historyText(*change, outcome));
    QToolTip::showText(help->globalPos(), tip, box_->viewport());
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
