// What start-up reads ahead, in a process of its own with no application object yet, as the
// program starts: the window thread stays Qt's main thread, and the pictures are the icon's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>

#include "ui/startahead.h"

namespace {

QStringList& messages() {
    static QStringList all;
    return all;
}

TEST(StartAhead, TheWindowThreadStaysQtsMainThreadAndTheIconsAreRead) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        messages().append(message);
    });
    tq::ui::startReadingAhead();
    // Waits for the reading thread, which has made Qt objects by then, before the application
    // object exists.
    for (int size : {16, 32, 48, 256})
        EXPECT_EQ(tq::ui::windowIconImage(size).size(), QSize(size, size)) << size;
    EXPECT_TRUE(tq::ui::windowIconImage(24).isNull());
    tq::ui::awaitFontConfiguration();

    static int argc = 1;
    static char name[] = "tq_startahead_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    EXPECT_EQ(messages().filter(QStringLiteral("main() thread")), QStringList());
    qInstallMessageHandler(nullptr);
}

}  // namespace
