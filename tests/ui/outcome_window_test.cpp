// Each result line's outcome through the real window: its tooltip, the details dialog, the
// count on the progress label, and what edits and clearing do to it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QCheckBox>

#include "csvread.h"
#include "net/address.h"
#include "net/fetch.h"
#include "outcome/outcome.h"
#include "outcome/outcometexts.h"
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
#include "verdicttable.h"

namespace tq::ui {
namespace {

constexpr int kWaitMs = 20000;
const bool kNoProxy = (test::clearProxyEnvironment(), true);
const std::string kFeature = "MINE";
// "检测详情..."
const QString kDetailsEntry = text::decode("\xBC\xEC\xB2\xE2\xCF\xEA\xC7\xE9...");

const std::string kLinked = "http://127.0.0.1:1/linked";
const std::string kLinkedPage = "<p><a href=\"/x\" rel=\"nofollow ugc\">MINE</a>";
const std::string kRefused = "http://127.0.0.1:2/refused";
const std::string kMissing = "http://127.0.0.1:3/missing";

check::FetchResult loaded(long status, std::string reason, std::string body) {
    check::FetchResult f;
    f.attempted = true;
    f.status = status;
    f.reason = std::move(reason);
    f.bytesReceived = body.size();
    f.body = std::move(body);
    f.elapsed = std::chrono::milliseconds(12);
    return f;
}

// Answers the checks from a table, without a network.
check::FetchPage fakePages() {
    return [](const std::string& address, std::stop_token) {
        if (address == kLinked) {
            check::FetchResult f = loaded(200, "OK", kLinkedPage);
            f.redirects = 2;
            f.finalAddress = "http://127.0.0.1:1/final";
            f.robotsTag = "noindex";
            return f;
        }
        if (address == kMissing)
            return loaded(404, "Not Found, \"really\"", "<p>nothing</p>");
        check::FetchResult refused;
        refused.attempted = true;
        refused.curlCode = 7;
        refused.error = "Failed to connect to 127.0.0.1 port 2 after 0 ms: Connection refused";
        return refused;
    };
}

class OutcomeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dialogs::resetSeam();
        window_ = std::make_unique<MainWindow>();
        controller_ = Controller::bind(*window_, fakePages());
        ASSERT_TRUE(controller_);
        window_->show();
        window_->tabs()->setCurrentIndex(MainWindow::CheckTab);
        box_ = window_->findChild<QPlainTextEdit*>(names::qt(names::kResultsBox));
        progress_ = window_->findChild<QLabel*>(names::qt(names::kProgressLabel));
        ASSERT_TRUE(box_ && progress_);
        outcomes_ = box_->findChild<ResultOutcomes*>();
        ASSERT_TRUE(outcomes_);
        setBoxText(window_->findChild<QPlainTextEdit*>(names::qt(names::kAddressBox)),
                   kLinked + "\r\n" + kRefused + "\r\n" + kMissing);
        setBoxText(window_->findChild<QLineEdit*>(names::qt(names::kFeatureBox)), kFeature);
    }
    void TearDown() override {
        Dialogs::resetSeam();
        if (controller_) {
            controller_->pass().stop();
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return controller_->pass().chains() == 0; }, kWaitMs));
        }
        controller_.reset();
        window_.reset();
    }

    void runPass() {
        controller_->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return labelText(progress_) == check::kProgressDone &&
                       controller_->pass().chains() == 0;
            },
            kWaitMs));
        controller_->pass().deliver();
    }

    // The tooltip the results box shows when the pointer rests on line `block`.
    QString tooltipOfLine(int block) {
        // Hiding takes a moment; a tip still fading would read as this line's.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs));
        QTextCursor at(box_->document()->findBlockByNumber(block));
        const QPoint pos = box_->cursorRect(at).center() + QPoint(2, 0);
        QHelpEvent help(QEvent::ToolTip, pos, box_->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(box_->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Controller> controller_;
    QPlainTextEdit* box_ = nullptr;
    QLabel* progress_ = nullptr;
    ResultOutcomes* outcomes_ = nullptr;
};

TEST_F(OutcomeWindowTest, EachLineTellsWhyInItsTooltipAndThePassIsCounted) {
    runPass();
    // A page that could not be fetched says so, after its second look, behind the others.
    EXPECT_EQ(boxText(box_), kLinked + check::kPresentMarker + kMissing + check::kGoneMarker +
                                 kRefused + check::kUnreachableMarker);

    const QString linked = tooltipOfLine(0);
    EXPECT_TRUE(linked.startsWith(text::decode(check::outcometexts::kVerdictPresent)))
        << linked.toStdString();
    EXPECT_TRUE(linked.contains(QStringLiteral("HTTP 200"))) << linked.toStdString();
    EXPECT_TRUE(linked.contains(QStringLiteral("nofollow"))) << linked.toStdString();

    const QString refused = tooltipOfLine(2);
    EXPECT_TRUE(
        refused.startsWith(text::decode(std::string(check::outcometexts::kVerdictUnreachable) +
                                        ": " + check::outcometexts::kCauseRefused)))
        << refused.toStdString();

    const QString missing = tooltipOfLine(1);
    EXPECT_TRUE(missing.startsWith(text::decode(check::outcometexts::kVerdictGone)));
    EXPECT_TRUE(missing.contains(QStringLiteral("HTTP 404"))) << missing.toStdString();

    // Below the last line there is nothing to tell.
    EXPECT_EQ(tooltipOfLine(3), QString());

    EXPECT_EQ(progress_->toolTip(), text::decode(check::countText(1, 1, 1)));
    // A new pass counts afresh.
    runPass();
    EXPECT_EQ(progress_->toolTip(), text::decode(check::countText(1, 1, 1)));
    EXPECT_EQ(outcomes_->rows().size(), 6u);
}

// A line keeps its outcome in a packed form: what comes back is what the check found.
TEST_F(OutcomeWindowTest, ALineKeepsItsWholeOutcome) {
    runPass();
    const std::optional<check::Outcome> linked = outcomes_->outcomeAt(0);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->verdict, check::Verdict::Present);
    EXPECT_EQ(linked->status, 200);
    EXPECT_EQ(linked->reason, "OK");
    EXPECT_EQ(linked->redirects, 2);
    EXPECT_EQ(linked->finalAddress, "http://127.0.0.1:1/final");
    EXPECT_EQ(linked->elapsed, std::chrono::milliseconds(12));
    EXPECT_EQ(linked->position, std::int32_t(kLinkedPage.find(kFeature) + 1));
    check::MatchPlace place;
    place.link = check::LinkInfo{"/x", {"nofollow", "ugc"}};
    place.context = check::MatchContext::Link;
    place.noindex = true;
    EXPECT_EQ(linked->place, place);

    const std::optional<check::Outcome> refused = outcomes_->outcomeAt(2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->verdict, check::Verdict::Unreachable);
    EXPECT_EQ(refused->cause, check::outcometexts::kCauseRefused);
    EXPECT_EQ(refused->detail,
              "Failed to connect to 127.0.0.1 port 2 after 0 ms: Connection refused (curl 7)");
    EXPECT_EQ(refused->place, check::MatchPlace{});
    EXPECT_EQ(refused->tries, 2);
    const std::optional<check::Outcome> missing = outcomes_->outcomeAt(1);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->bytes, 14u);
    EXPECT_EQ(missing->position, -1);
}

// The packed form shares one byte among the link, the context and the robots flags: every
// context, beside every flag, comes back as it went in, and so do the tries.
TEST_F(OutcomeWindowTest, EveryContextAndFlagSurvivesThePackedForm) {
    std::vector<check::CheckResult> results;
    std::string lines;
    for (int context = 0; context < check::kMatchContextCount; ++context) {
        for (int flags = 0; flags < 8; ++flags) {
            check::CheckResult r;
            r.id = 100 + results.size();
            r.address = "http://127.0.0.1:1/" + std::to_string(results.size());
            r.line = r.address + check::kPresentMarker;
            r.present = true;
            r.position = 1;
            r.fetch = loaded(200, "OK", "MINE");
            r.tries = flags & 1 ? 2 : 1;
            r.place.context = check::MatchContext(context);
            if (flags & 1)
                r.place.link = check::LinkInfo{"/a b", {"sponsored"}};
            r.place.noindex = flags & 2;
            r.place.nofollow = flags & 4;
            lines += r.line;
            results.push_back(std::move(r));
        }
    }
    outcomes_->append(lines, results);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<check::Outcome> o = outcomes_->outcomeAt(int(i));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->place, results[i].place);
        EXPECT_EQ(o->tries, results[i].tries);
    }
}

// Where a request went and a found link's target show in their own characters, also those code
// page 936 lacks; the final address only where the line does not already show it.
TEST_F(OutcomeWindowTest, FinalAddressesAndLinksShowInTheirOwnCharacters) {
    const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국
    const std::string addresses[] = {
        "http://mine.example:18080\\@other.example:18080/",  // not where it went
        "http://\xD6\xD0\xCE\xC4.example/\xD2\xB3",          // where it went, as written
    };
    const std::string finals[] = {
        "http://mine.example:18080/@other.example:18080/" + korean,
        "http://\xE4\xB8\xAD\xE6\x96\x87.example/\xE9\xA1\xB5",
    };
    std::vector<check::CheckResult> results(2);
    std::string lines;
    for (std::size_t i = 0; i < results.size(); ++i) {
        check::CheckResult& r = results[i];
        r.id = 20 + i;
        r.address = addresses[i];
        r.line = r.address + check::kPresentMarker;
        r.present = true;
        r.position = 1;
        r.fetch = loaded(200, "OK", "MINE");
        r.fetch.finalAddress = finals[i];
        r.place.link = check::LinkInfo{"/" + korean + "\xF0\x9F\x98\x80", {}};
        lines += r.line;
    }
    outcomes_->append(lines, results);

    const QString korea = QString::fromUtf8(korean.data(), qsizetype(korean.size()));
    const QString first = tooltipOfLine(0);
    EXPECT_TRUE(first.contains(QStringLiteral("mine.example:18080/@other.example:18080/") + korea))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("/") + korea + QString::fromUtf8("\xF0\x9F\x98\x80")))
        << first.toStdString();
    const QString second = tooltipOfLine(1);
    EXPECT_FALSE(second.contains(QStringLiteral("example/"))) << second.toStdString();

    DetailsDialog* dialog = outcomes_->showDetails();
    ASSERT_NE(dialog, nullptr);
    const QAbstractItemModel* shown = dialog->table()->model();
    ASSERT_EQ(shown->rowCount(), 2);
    EXPECT_EQ(shown->index(0, 6).data().toString(), QString::fromStdString(finals[0]));
    EXPECT_EQ(shown->index(1, 6).data().toString(), QString());
    EXPECT_TRUE(QString::fromUtf8(dialog->csv()).contains(QString::fromStdString(finals[0])));
}

// A final address that reads just as the line's address keeps no room of its own, and one that
// reads otherwise is kept; plain ones are told without the address being read again, which must
// come to the same.
TEST_F(OutcomeWindowTest, AFinalAddressIsKeptOnlyWhereItReadsOtherwise) {
    const std::string addresses[] = {"http://a.example/p?q=1",
                                     "http://A.Example/x",
                                     "http://a.example",
                                     "http://a.example:80/",
                                     "http://a.example/%E4%B8%AD",
                                     "http://a.example/%41",
                                     "http://u:p@a.example/",
                                     "http://a.example/#f",
                                     "http://xn--fiq228c.example/",
                                     "http://XN--fiq228c.example/",
                                     "http:\\\\a.example\\x",
                                     "http:a.example/x",
                                     "http://a.example/\xD2\xB3",
                                     "http://a.example/a b",
                                     "http://a.example/~!$&'()*+,;="};
    std::vector<check::CheckResult> results;
    std::string lines;
    for (const std::string& address : addresses) {
        check::CheckResult& r = results.emplace_back();
        r.id = 40 + results.size();
        r.address = address;
        r.line = address + check::kGoneMarker;
        r.fetch = loaded(200, "OK", "page");
        r.fetch.finalAddress = address;
        lines += r.line;
    }
    outcomes_->append(lines, results);
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
        SCOPED_TRACE(addresses[i]);
        const std::optional<check::Outcome> o = outcomes_->outcomeAt(int(i));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->finalAddress.empty(), check::isAsWritten(addresses[i], addresses[i]));
    }
}

TEST_F(OutcomeWindowTest, EditedLinesAndAClearedBoxLoseTheirOutcomes) {
    runPass();
    ASSERT_TRUE(outcomes_->outcomeAt(0));
    ASSERT_TRUE(outcomes_->outcomeAt(1));

    // The user types into the second line.
    box_->setFocus();
    QTextCursor cursor(box_->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    box_->setTextCursor(cursor);
    QTest::keyClicks(box_, QStringLiteral("x"));
    EXPECT_TRUE(outcomes_->outcomeAt(0));
    EXPECT_FALSE(outcomes_->outcomeAt(1));
    EXPECT_TRUE(outcomes_->outcomeAt(2));
    EXPECT_EQ(tooltipOfLine(1), QString());

    // A later pass appends after the edited text; its lines get their own outcomes.
    runPass();
    EXPECT_EQ(outcomes_->rows().size(), 5u);
    EXPECT_TRUE(outcomes_->outcomeAt(3));

    Dialogs::setNextAnswer(true);
    window_->findChild<QPushButton*>(names::qt(names::kClearResultsButton))->click();
    EXPECT_EQ(boxText(box_), "");
    EXPECT_TRUE(outcomes_->rows().empty());
    EXPECT_EQ(tooltipOfLine(0), QString());
}

TEST_F(OutcomeWindowTest, DetailsDialogListsTheLinesAndSavesThemAsCsv) {
    runPass();
    std::unique_ptr<QMenu> menu = outcomes_->contextMenu(QPoint(5, 5));
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), kDetailsEntry);
    EXPECT_GT(menu->actions().size(), 2);  // the box's own entries follow
    menu->actions().first()->trigger();

    auto* dialog = window_->findChild<DetailsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    QTableView* table = dialog->table();
    const QAbstractItemModel* shown = table->model();
    auto cell = [&](int row, int column) { return shown->index(row, column).data().toString(); };
    ASSERT_EQ(shown->rowCount(), 3);
    ASSERT_EQ(shown->columnCount(), 10);
    EXPECT_EQ(cell(0, 0).toStdString(), kLinked);
    EXPECT_EQ(cell(2, 1), text::decode(check::outcometexts::kVerdictUnreachable));
    EXPECT_TRUE(cell(2, 2).startsWith(text::decode(check::outcometexts::kCauseRefused)));
    EXPECT_EQ(cell(1, 3), QStringLiteral("404 Not Found, \"really\""));
    EXPECT_EQ(cell(0, 4), QStringLiteral("12 ms"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("http://127.0.0.1:1/final"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("link rel=nofollow ugc"));
    // Without a history there is nothing to say about the check before.
    EXPECT_EQ(cell(0, 8), QString());
    EXPECT_EQ(cell(0, 9), QString());

    // Sorted by the address, descending.
    table->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(cell(0, 0).toStdString(), kMissing);

    table->selectRow(0);
    table->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(table, QKeySequence::Copy);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QString::fromStdString(kMissing) + QLatin1Char('\t')));
    EXPECT_EQ(copied.count(QLatin1Char('\t')), 9);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("details.csv"));
    DetailsDialog::setNextSaveFileName(path);
    dialog->findChild<QPushButton*>(QStringLiteral("saveCsv"))->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> records = csv.mid(3).split('\n');
    ASSERT_EQ(records.size(), 5);  // header, three rows, the empty rest after the last CR LF
    EXPECT_TRUE(records[0].startsWith(QString::fromUtf8("地址,结果,原因,HTTP 状态").toUtf8()));
    EXPECT_TRUE(records[1].startsWith(QByteArray::fromStdString(kMissing) + ","))
        << records[1].toStdString();
    // A field with a comma or a quote is quoted, its quotes doubled; records end in CR LF.
    EXPECT_TRUE(records[1].contains(",\"404 Not Found, \"\"really\"\"\","))
        << records[1].toStdString();
    EXPECT_TRUE(records[0].endsWith("\r"));
    // Where the match sits comes along in the link attributes column.
    EXPECT_TRUE(csv.contains(",link rel=nofollow ugc,,\r\n")) << csv.toStdString();
}

TEST(DetailsDialogCsv, CellsThatAPageControlsCannotBeFormulas) {
    std::vector<ResultOutcomes::Row> rows;
    for (const std::string hostile : testsupport::kHostileFields) {
        check::Outcome o;
        o.cause = o.finalAddress = hostile;
        rows.push_back({hostile, o, std::nullopt});
    }
    DetailsDialog dialog;
    dialog.setRows(rows);
    const QByteArray csv = dialog.csv();
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const auto records = testsupport::readCsv(csv.mid(3).toStdString());
    ASSERT_EQ(records.size(), rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string guarded = "'" + rows[i].address;
        const std::vector<std::string>& cells = records[i + 1];
        ASSERT_EQ(cells.size(), records[0].size());
        EXPECT_EQ(cells[0], guarded);  // 地址
        EXPECT_EQ(cells[2], guarded);  // 原因
        EXPECT_EQ(cells[6], guarded);  // 最终地址
    }
}

// A CSV that cannot be saved says why, in the system's words, and leaves what was there.
TEST(DetailsDialogCsv, AFailedSaveSaysWhy) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("a folder.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        QString path;
        const char* reason;
    } cases[] = {
        {folder, "是一个文件夹"},
        {dir.filePath(QStringLiteral("no such folder/details.csv")), "所在的文件夹不存在"},
    };
    DetailsDialog dialog;
    dialog.setRows({});
    for (const Case& c : cases) {
        Dialogs::resetSeam();
        Dialogs::setNextAnswer(true);
        DetailsDialog::setNextSaveFileName(c.path);
        EXPECT_FALSE(dialog.saveCsv());
        EXPECT_EQ(Dialogs::takeAnsweredTexts(),
                  std::vector<std::string>{
                      text::encode(QStringLiteral("保存失败: ") + c.path + QStringLiteral(" (") +
                                   QString::fromUtf8(c.reason) + QStringLiteral(")"))});
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The verdict table through the window's real pass and fetcher, with two chains: every line
// ends in its row's marker and carries its outcome, the count adds up to the list, and the
// completion comes after the last line. With "只列出掉了的链接" only present lines are left out.
TEST(OutcomeWindowTable, TheBoxTheOutcomesAndTheCountAgreeOnEveryRow) {
    test::VerdictTable table;
    check::Fetcher fetcher(table.options());
    for (const bool onlyDropped : {false, true}) {
        SCOPED_TRACE(onlyDropped ? "only dropped" : "all");
        MainWindow window;
        std::unique_ptr<Controller> controller =
            Controller::bind(window, [&](const std::string& address, std::stop_token stop) {
                return fetcher.get(address, std::move(stop));
            });
        auto* box = window.findChild<QPlainTextEdit*>(names::qt(names::kResultsBox));
        auto* progress = window.findChild<QLabel*>(names::qt(names::kProgressLabel));
        auto* status = window.findChild<QLabel*>(names::qt(names::kStatusLabel));
        ASSERT_TRUE(box && progress && status);
        auto* outcomes = box->findChild<ResultOutcomes*>();
        setBoxText(window.findChild<QPlainTextEdit*>(names::qt(names::kAddressBox)),
                   table.list(true));
        setBoxText(window.findChild<QLineEdit*>(names::qt(names::kFeatureBox)),
                   test::VerdictTable::kFeature);
        window.findChild<QCheckBox*>(names::qt(names::kOnlyDroppedBox))->setChecked(onlyDropped);

        std::size_t linesWhenDone = 0;
        controller->start();
        controller->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (labelText(progress) == check::kProgressDone && linesWhenDone == 0)
                    linesWhenDone = std::size_t(box->document()->blockCount() - 1);
                return labelText(progress) == check::kProgressDone &&
                       controller->pass().chains() == 0;
            },
            60000));
        controller->pass().deliver();
        EXPECT_EQ(labelText(status), check::kCompletionMessage);

        std::map<std::string, std::pair<std::string, std::optional<check::Outcome>>> lines;
        const std::string text = boxText(box);
        int block = 0;
        for (std::size_t at = 0; at < text.size(); ++block) {
            const std::size_t end = text.find("\r\n", at) + 2;
            const std::string line = text.substr(at, end - at);
            std::string address = line;
            for (check::Verdict v :
                 {check::Verdict::Present, check::Verdict::Gone, check::Verdict::Unreachable}) {
                const std::string& m = test::VerdictTable::marker(v);
                if (line.size() > m.size() && line.ends_with(m))
                    address = line.substr(0, line.size() - m.size());
            }
            lines[address] = {line, outcomes->outcomeAt(block)};
            at = end;
        }
        std::size_t shown = 0;
        for (const test::VerdictRow& row : table.rows) {
            SCOPED_TRACE(row.address);
            const bool hidden = onlyDropped && row.verdict == check::Verdict::Present;
            ASSERT_EQ(lines.count(row.address), hidden ? 0u : 1u);
            if (hidden)
                continue;
            ++shown;
            const auto& [line, outcome] = lines[row.address];
            EXPECT_EQ(line, row.address + test::VerdictTable::marker(row.verdict));
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->verdict, row.verdict);
            EXPECT_EQ(outcome->cause.substr(0, row.cause.size()), row.cause);
            EXPECT_EQ(outcome->tries, row.tries);
        }
        EXPECT_EQ(linesWhenDone, shown) << "the completion came before the last line";
        std::uint64_t counts[3] = {};
        for (const test::VerdictRow& row : table.rows)
            ++counts[int(row.verdict)];
        EXPECT_EQ(progress->toolTip(),
                  text::decode(check::countText(counts[0], counts[1], counts[2])));
    }
}

}  // namespace
}  // namespace tq::ui
