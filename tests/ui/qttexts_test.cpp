// Qt's own texts read in Chinese, and the message boxes are wide enough for their titles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/dialogs.h"
#include "ui/program.h"
#include "ui/translations.h"

namespace tq::ui {
namespace {

using ::testing::HasSubstr;

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// The texts of a line edit's context menu, separators left out.
std::vector<std::string> contextMenuTexts() {
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.push_back(utf8(action->text()));
    return texts;
}

TEST(QtTexts, TheCatalogueIsWhereQtLooksAndLoadsOnce) {
    // The set-up command installs it, so its absence is a fault of the machine, not a skip.
    const QString file =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    ASSERT_TRUE(QFile::exists(file)) << utf8(file) << ": install qt6-translations-l10n";

    EXPECT_TRUE(installQtTranslations());
    EXPECT_TRUE(installQtTranslations());
    EXPECT_EQ(qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

// The tests run with LC_ALL=C.UTF-8: the texts are Chinese whatever the user's locale.
TEST(QtTexts, TheOpenDialogAndTheEditMenusReadChinese) {
    ASSERT_TRUE(installQtTranslations());

    EXPECT_THAT(contextMenuTexts(),
                ::testing::ElementsAre(HasSubstr("撤消"), HasSubstr("重做"), HasSubstr("剪切"),
                                       HasSubstr("复制"), HasSubstr("粘贴"), HasSubstr("删除"),
                                       HasSubstr("全选")));

    // The dialog as the import command shows it.
    Dialogs::resetSeam();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(utf8(dialog->windowTitle()), "打开");
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Open), nullptr);
        EXPECT_THAT(utf8(buttons->button(QDialogButtonBox::Open)->text()), HasSubstr("打开"));
        ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        EXPECT_EQ(utf8(buttons->button(QDialogButtonBox::Cancel)->text()), "取消");
        const std::pair<const char*, const char*> labels[] = {{"lookInLabel", "查找范围"},
                                                              {"fileNameLabel", "文件名"},
                                                              {"fileTypeLabel", "文件类型"}};
        for (const auto& [name, text] : labels) {
            auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(label, nullptr) << name;
            EXPECT_THAT(utf8(label->text()), HasSubstr(text)) << name;
        }
        dialog->reject();
    });
    OpenDialog openDialog;
    EXPECT_EQ(openDialog.choose(), std::nullopt);
    EXPECT_TRUE(seen);
}

// The program loads the catalogue itself, before its window exists.
void startAndReadTheEditMenu() {
    if (qApp->findChild<QTranslator*>())
        std::_Exit(8);  // loaded before the program ran: the test would prove nothing
    QTimer::singleShot(0, [] {
        const std::vector<std::string> texts = contextMenuTexts();
        std::_Exit(!texts.empty() && texts.front().find("撤消") != std::string::npos ? 0 : 7);
    });
    char name[] = "tessmoorquarvel";
    char* argv[] = {name, nullptr};
    runProgram(1, argv, nullptr);
}

TEST(QtTextsDeathTest, TheProgramSpeaksChineseFromTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startAndReadTheEditMenu(), ::testing::ExitedWithCode(0), "");
}

// The window manager cuts a title that does not fit beside its buttons down to "…". The
// boxes' titles are three characters; give them the room of three 24-pixel buttons on either
// side, as desktops that centre the title need.
TEST(MessageBoxes, AreWideEnoughForTheirTitle) {
    struct Case {
        const char* name;
        bool question;
        int fontPixels;  // 0 for the application's own font
    };
    const Case cases[] = {
        {"notice", false, 0},
        {"question", true, 0},
        {"notice, large font", false, 40},
        {"question, large font", true, 40},
    };
    Dialogs::resetSeam();
    const QFont saved = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fontPixels) {
            QFont large = saved;
            large.setPixelSize(c.fontPixels);
            QApplication::setFont(large);
        }
        int width = 0;
        int titleRoom = 0;
        int least = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            width = box->width();
            QFont bold = QApplication::font();
            bold.setBold(true);
            titleRoom = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 6 * 24;
            least = Dialogs::minimumBoxWidth(box->windowTitle());
            box->accept();
        });
        // "好"
        if (c.question)
            Dialogs::question("\xBA\xC3");
        else
            Dialogs::notice("\xBA\xC3");
        QApplication::setFont(saved);
        EXPECT_GE(width, titleRoom);
        EXPECT_GE(width, least);
    }
}

}  // namespace
}  // namespace tq::ui
