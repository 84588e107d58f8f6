// Two passes through the real window with a history: each line's tooltip, the count on the
// progress label, the details' last result, time of change and filter, and a history that
// cannot be used.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "history/history.h"
#include "outcome/texts.h"
#include "text/cp936.h"
#include "ui/boxtext.h"
#include "ui/controller.h"
#include "ui/controlnames.h"
#include "ui/detailsdialog.h"
#include "ui/dialogs.h"
#include "ui/mainwindow.h"
#include "ui/outcomes.h"
#include "ui/tabcontrol.h"

namespace tq::ui {
namespace {

// Upper bound for every wait in these tests; a condition still unmet after twenty seconds fails
// its assertion.
constexpr int kWaitMs = 20000;
// kFeature is typed into the feature box, so a page counts only if it holds this text: kDofollow
// links it without a rel, kNofollow links it with rel="nofollow", and kNoLink lacks it.
const std::string kFeature = "MINE";
const std::string kDofollow = "<p><a href=\"/x\">MINE</a></p>";
const std::string kNofollow = "<p><a href=\"/x\" rel=\"nofollow\">MINE</a></p>";
const std::string kNoLink = "<p>nothing</p>";
const std::string kRefuse = "";  // the fetch is refused

QString words(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Pages the test changes between passes.
class Pages {
public:
    // Replaces the body an address serves; the lock guards bodies_ against the fetch function
    // reading it at the same time.
    void set(const std::string& address, const std::string& body) {
        std::lock_guard lock(mutex_);
        bodies_[address] = body;
    }
    // The returned function captures this, so Pages must outlive the controller that calls it; the
    // fixture declares pages_ before controller_, so it is destroyed after it.
    check::FetchPage fetch() {
        return [this](const std::string& address, std::stop_token) {
            std::string body;
            {
                std::lock_guard lock(mutex_);
                // operator[] inserts an empty body for an address never set, so such an address is
                // fetched as refused, just like kRefuse.
                body = bodies_[address];
            }
            // An empty body still marks the fetch as attempted, but it gets a curl code and error
            // and no HTTP status.
            check::FetchResult f;
            f.attempted = true;
            if (body.empty()) {
                f.curlCode = 7;
                f.error = "Connection refused";
                return f;
            }
            f.status = 200;
            f.reason = "OK";
            // A non-empty body is a plain 200 whose byte count is the body's length.
            f.bytesReceived = body.size();
            f.body = body;
            return f;
        };
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
};

// Builds the real window, binds a controller to the fake fetch so no network is used, shows the
// Check tab, and finds the results box, the progress label and the ResultOutcomes under the box.
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears answers and recorded texts from earlier tests; TearDown clears them again for
        // later ones.
        Dialogs::resetSeam();
        ASSERT_TRUE(folder_.isValid());
        window_ = std::make_unique<MainWindow>();
        controller_ = Controller::bind(*window_, pages_.fetch());
        window_->show();
        window_->tabs()->setCurrentIndex(MainWindow::CheckTab);
        box_ = window_->findChild<QPlainTextEdit*>(names::qt(names::kResultsBox));
        progress_ = window_->findChild<QLabel*>(names::qt(names::kProgressLabel));
        outcomes_ = box_->findChild<ResultOutcomes*>();
        ASSERT_TRUE(outcomes_);
        setBoxText(window_->findChild<QLineEdit*>(names::qt(names::kFeatureBox)), kFeature);
    }
    void TearDown() override {
        // The pass is stopped and every chain is awaited before the controller and window are
        // destroyed.
        if (controller_) {
            controller_->pass().stop();
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return controller_->pass().chains() == 0; }, kWaitMs));
        }
        controller_.reset();
        window_.reset();
        Dialogs::resetSeam();
    }

    // The history lives in the temporary folder and goes away with it.
    std::string path() const { return (folder_.path() + QStringLiteral("/jilu.db")).toStdString(); }

    // Joins with CRLF and no trailing separator: {a, b} becomes "a\r\nb".
    void list(const std::vector<std::string>& addresses) {
        std::string text;
        for (const std::string& a : addresses)
            text += (text.empty() ? "" : "\r\n") + a;
        setBoxText(window_->findChild<QPlainTextEdit*>(names::qt(names::kAddressBox)), text);
    }

    // Runs a pass and waits until the history has told every line of it.
    void runPass(int lines) {
        // Each written line leaves an empty block after it, so blockCount - 1 is the number of the
        // next line: 0 on an empty box, 5 after a five-line pass.
        const int before = box_->document()->blockCount() - 1;
        controller_->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Both conditions are needed: the label can read done while chains are still
                // running.
                return labelText(progress_) == check::kProgressDone &&
                       controller_->pass().chains() == 0;
            },
            kWaitMs));
        // After delivery, history results arrive later, so each try drains them and succeeds only
        // when every line of this pass, numbered before through before + lines - 1, has a change.
        controller_->pass().deliver();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                outcomes_->drainHistory();
                for (int b = before; b < before + lines; ++b)
                    if (!outcomes_->changeAt(b))
                        return false;
                return true;
            },
            kWaitMs));
    }

    // Any earlier tooltip is hidden first so a stale one is never read; the help event lands just
    // right of the line's start, and an empty string means no tooltip appeared.
    QString tooltipOfLine(int block) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs));
        QTextCursor at(box_->document()->findBlockByNumber(block));
        const QPoint pos = box_->cursorRect(at).center() + QPoint(2, 0);
        QHelpEvent help(QEvent::ToolTip, pos, box_->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(box_->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // Declared before window_ and controller_, folder_ and pages_ are destroyed after them.
    QTemporaryDir folder_;
    Pages pages_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Controller> controller_;
    QPlainTextEdit* box_ = nullptr;
    QLabel* progress_ = nullptr;
    ResultOutcomes* outcomes_ = nullptr;
};

TEST_F(HistoryWindowTest, TwoPassesTellWhatChangedAndSinceWhen) {
    // The history is set before the first pass so both passes are recorded.
    outcomes_->setHistory(path());
    struct Case {
        std::string address;
        std::optional<std::string> first;  // none: added for the second pass
        std::string second;
        QString tip;       // what the line's tooltip says of its history
        bool also;         // and not "(上次"
        QString previous;  // the details' 上次结果
        bool changed;
    };
    const QString present = words(u"存在"), gone = words(u"掉了"), down = words(u"无法访问");
    // For example, "gone" serves kDofollow then kNoLink, so its second tooltip names 掉了 with 存在
    // before it, and its details show 存在 as the last result; "same" serves kDofollow twice and is
    // the only case left unchanged.
    const std::vector<Case> cases = {
        {"http://h.test/gone", kDofollow, kNoLink, words(u"起掉了 (上次 存在)"), true, present,
         true},
        {"http://h.test/back", kNoLink, kDofollow, words(u"起存在 (上次 掉了)"), true, gone, true},
        {"http://h.test/down", kDofollow, kRefuse, words(u"起无法访问 (上次 存在)"), true, present,
         true},
        {"http://h.test/rel", kDofollow, kNofollow, words(u"链接从 dofollow 变为 nofollow"), false,
         present, true},
        {"http://h.test/new", std::nullopt, kDofollow, words(u"第一次检测"), true,
         words(u"第一次检测"), true},
        {"http://h.test/same", kDofollow, kDofollow, words(u"起存在"), false, present, false},
    };
    // first holds the five addresses that have a first body; second holds all six, in case order.
    std::vector<std::string> first, second;
    for (const Case& c : cases) {
        if (c.first) {
            pages_.set(c.address, *c.first);
            first.push_back(c.address);
        }
        second.push_back(c.address);
    }
    list(first);
    // With no history yet, every line of the first pass ends its tooltip with 第一次检测.
    runPass(int(first.size()));
    for (int b = 0; b < int(first.size()); ++b)
        EXPECT_TRUE(tooltipOfLine(b).endsWith(words(u"第一次检测"))) << b;

    for (const Case& c : cases)
        pages_.set(c.address, c.second);
    list(second);
    runPass(int(second.size()));
    // Second-pass lines start right after the first pass's five, at block 5.
    const int firstLine = int(first.size());
    // A page that could not be reached gets a second look after the others, so the lines of a
    // pass need not follow the list.
    auto lineOf = [&](const std::string& address) {
        // Only second-pass blocks are searched, so the same address's first-pass line is never
        // matched.
        const QString start = QString::fromStdString(address) + QStringLiteral("----");
        for (int b = firstLine; b < box_->document()->blockCount(); ++b)
            if (box_->document()->findBlockByNumber(b).text().startsWith(start))
                return b;
        // On a miss the failure is recorded and a valid line is still returned, so later lookups
        // do not index past the box.
        ADD_FAILURE() << "no line for " << address;
        return firstLine;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.address);
        const QString tip = tooltipOfLine(lineOf(c.address));
        EXPECT_TRUE(tip.contains(c.tip)) << tip.toStdString();
        // The new address has no earlier record, so neither the since-date nor the "(上次" checks
        // apply to it.
        if (!c.first)
            continue;
        // Only the first ten characters, the day, are compared, so the minute the assertion runs
        // in need not match the stored one.
        EXPECT_TRUE(
            tip.contains(words(u"自 ") + text::decode(history::minuteTime(std::time(nullptr)))
                                             .left(10)))  // the day of the check
            << tip.toStdString();
        if (!c.also) {
            EXPECT_FALSE(tip.contains(words(u"(上次"))) << tip.toStdString();
        }
    }
    // The count says what this pass changed against the last one.
    EXPECT_EQ(progress_->toolTip().section(QLatin1Char('\n'), 1),
              words(u"比上次: 新掉了 1 · 恢复 1 · 新无法访问 1 · 链接属性变化 1"));

    DetailsDialog* dialog = outcomes_->showDetails();
    const QAbstractItemModel* shown = dialog->table()->model();
    // The details hold every line of both passes: 5 + 6 = 11 rows.
    ASSERT_EQ(shown->rowCount(), int(first.size() + second.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Details rows follow the box's lines, so a line number found by lineOf is also the row
        // number.
        const int row = lineOf(cases[i].address);
        SCOPED_TRACE(cases[i].address);
        EXPECT_EQ(shown->index(row, DetailsModel::Address).data().toString().toStdString(),
                  cases[i].address);
        EXPECT_EQ(shown->index(row, DetailsModel::Previous).data().toString(), cases[i].previous);
        EXPECT_FALSE(shown->index(row, DetailsModel::ChangedAt).data().toString().isEmpty());
    }
    // Only the changed: every first check, and the second pass without the unchanged page.
    dialog->onlyChanged()->setChecked(true);
    // First checks count as changed, so only the unchanged page's second-pass row is hidden: 11 -
    // 1 = 10.
    EXPECT_EQ(shown->rowCount(), int(first.size() + second.size()) - 1);
    for (int row = 0; row < shown->rowCount(); ++row)
        EXPECT_FALSE(shown->index(row, DetailsModel::Address).data().toString() ==
                         QStringLiteral("http://h.test/same") &&
                     row >= int(first.size()));
    const QByteArray csv = dialog->csv();
    EXPECT_TRUE(csv.mid(3).startsWith(
        words(u"地址,结果,原因,HTTP 状态,用时,字节,最终地址,链接属性,上次结果,变化时间").toUtf8()));
    // Unchecking the filter brings all 11 rows back.
    dialog->onlyChanged()->setChecked(false);
    EXPECT_EQ(shown->rowCount(), int(first.size() + second.size()));
    dialog->close();

    // The file holds each change once.
    auto opened = history::History::open(path());
    // open returns a variant; holding the History pointer means the file opened.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<history::History>>(opened));
    history::History& h = *std::get<std::unique_ptr<history::History>>(opened);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Two changes when the two bodies differ, else one: "same" records only its first check
        // and "new" only its single one.
        EXPECT_EQ(h.changesOf(kFeature, c.address).size(),
                  c.first && *c.first != c.second ? 2u : 1u);
    }
    // "rel" changed only its link attribute, and the latest record keeps nofollow.
    EXPECT_EQ(h.changesOf(kFeature, "http://h.test/rel").back().kept.rel, "nofollow");
}

TEST_F(HistoryWindowTest, AHistoryThatCannotBeUsedIsNamedOnceAndTheChecksGoOn) {
    // A directory where the history file should be makes the history unusable.
    std::filesystem::create_directory(path());
    outcomes_->setHistory(path());
    pages_.set("http://h.test/a", kDofollow);
    list({"http://h.test/a"});
    // Answers the notice the unusable history raises.
    Dialogs::setNextAnswer(true);
    // Two passes, yet only one notice is expected below.
    for (int pass = 0; pass < 2; ++pass) {
        controller_->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return labelText(progress_) == check::kProgressDone &&
                       controller_->pass().chains() == 0;
            },
            kWaitMs));
        controller_->pass().deliver();
        outcomes_->drainHistory();
        // A short wait lets queued work finish before the next pass starts.
        QTest::qWait(50);
    }
    EXPECT_EQ(box_->document()->blockCount(), 3);  // both passes wrote their line
    const std::vector<std::string> notices = Dialogs::takeAnsweredTexts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(text::decode(notices[0]),
              words(u"jilu.db 无法使用 (是一个文件夹)，本次检测不记录历史。"));
    // Nothing was written inside the directory.
    EXPECT_TRUE(std::filesystem::is_directory(path()));
    EXPECT_TRUE(std::filesystem::is_empty(path()));
    // No history, no comparison with the last pass.
    EXPECT_EQ(progress_->toolTip().count(QLatin1Char('\n')), 0);
}

// A long run's details: a hundred thousand rows sort, filter, copy and save as they should.
TEST(DetailsModel, AHundredThousandRowsSortCopyAndSave) {
    constexpr int kRows = 100000;
    std::vector<ResultOutcomes::Row> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        ResultOutcomes::Row& r = rows[std::size_t(i)];
        r.address = "http://long.test/" + std::to_string(i);
        // Every third row is Gone, the rest are Present.
        r.outcome.verdict = i % 3 == 0 ? check::Verdict::Gone : check::Verdict::Present;
        r.outcome.status = 200;
        // 7919 shares no factor with 100000, so i * 7919 % 100000 reaches each of 0..99999 exactly
        // once; the largest value, 99999, and the smallest, 0, both exist. The product stays below
        // 2^31.
        r.outcome.elapsed = std::chrono::milliseconds((i * 7919) % 100000);
        r.outcome.bytes = std::uint64_t(i);
        // Every thousandth cause holds a comma and quotes, which the CSV check below expects
        // wrapped in quotes with the inner quotes doubled.
        r.outcome.cause = i % 1000 == 0 ? "a, \"quoted\" cause" : "";
        history::Change c;
        c.first = false;
        // Every tenth row had Gone before; the others repeat their current verdict.
        c.previous = i % 10 == 0 ? check::Verdict::Gone : r.outcome.verdict;
        c.changedAt = 1'800'000'000;
        c.firstSeen = 1'700'000'000;
        r.change = c;
    }
    DetailsDialog dialog;
    dialog.setRows(rows);
    QTableView* table = dialog.table();
    const QAbstractItemModel* shown = table->model();
    ASSERT_EQ(shown->rowCount(), kRows);
    auto cell = [&](int row, int column) { return shown->index(row, column).data().toString(); };
    // Before any sort, rows keep the order they were given in.
    EXPECT_EQ(cell(kRows - 1, DetailsModel::Address), QStringLiteral("http://long.test/99999"));

    // 用时 sorts as a number, with its unit shown.
    table->sortByColumn(DetailsModel::Elapsed, Qt::DescendingOrder);
    EXPECT_EQ(cell(0, DetailsModel::Elapsed), QStringLiteral("99999 ms"));
    EXPECT_EQ(cell(kRows - 1, DetailsModel::Elapsed), QStringLiteral("0 ms"));
    // Even compared as text, no other address extends 99999, so it still comes first.
    table->sortByColumn(DetailsModel::Address, Qt::DescendingOrder);
    EXPECT_EQ(cell(0, DetailsModel::Address), QStringLiteral("http://long.test/99999"));

    // Two rows are selected; the copy is expected to end each row with CRLF and to separate its
    // columns with kColumns - 1 tabs.
    table->selectRow(0);
    table->selectionModel()->select(shown->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString copied = dialog.copySelection();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("http://long.test/99999\t")));
    EXPECT_EQ(copied.count(QStringLiteral("\r\n")), 2);
    EXPECT_EQ(copied.count(QLatin1Char('\t')), 2 * (DetailsModel::kColumns - 1));

    // Changed: the verdict differs from the one before (every tenth that is not gone now).
    dialog.onlyChanged()->setChecked(true);
    // Changed means i % 10 == 0 and Present now: 10000 multiples of ten minus 3334 multiples of
    // thirty gives 6666.
    int changed = 0;
    for (int i = 0; i < kRows; ++i)
        changed += i % 10 == 0 && i % 3 != 0 ? 1 : 0;
    EXPECT_EQ(shown->rowCount(), changed);

    const QByteArray csv = dialog.csv();
    // One header line plus 6666 filtered rows, each ending in CRLF.
    EXPECT_EQ(csv.count("\r\n"), changed + 1);
    EXPECT_TRUE(csv.contains(",\"a, \"\"quoted\"\" cause\","));
    dialog.onlyChanged()->setChecked(false);
    // With the filter off, every row is saved again: 100000 rows plus the header.
    EXPECT_EQ(dialog.csv().count("\r\n"), kRows + 1);
}

// A cell too narrow for its text shows the whole text on hover; one that fits shows none. The
// address takes the width left and is cut in its middle.
TEST(DetailsModel, ACutCellShowsItsWholeTextOnHover) {
    ResultOutcomes::Row row;
    // Over three hundred characters, the address cannot fit in a 700-pixel dialog, so its cell
    // must be cut.
    row.address = "http://blog.utf8.test/" + std::string(300, 'a') + "/end";
    row.outcome.verdict = check::Verdict::Present;
    DetailsDialog dialog;
    dialog.setRows({row});
    dialog.resize(700, 300);
    dialog.show();
    // Cell geometry and tooltips depend on the dialog actually being on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTableView* table = dialog.table();
    EXPECT_EQ(table->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(DetailsModel::Address),
              QHeaderView::Stretch);
    // Same method as tooltipOfLine, aimed at the middle of the first row's cell in the given
    // column.
    auto tipAt = [&](int column) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs));
        const QPoint pos = table->visualRect(table->model()->index(0, column)).center();
        QHelpEvent help(QEvent::ToolTip, pos, table->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The cut address shows its whole text on hover.
    EXPECT_EQ(tipAt(DetailsModel::Address).toStdString(), row.address);
    // A verdict that fits its cell gets no tooltip.
    EXPECT_EQ(tipAt(DetailsModel::Verdict), QString());
}

}  // namespace
}  // namespace tq::ui
