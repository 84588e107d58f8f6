// What start-up reads ahead, in a process of its own with no application object yet, as the
// program starts: the window thread stays Qt's main thread, and the pictures are the icon's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/startahead.h"

namespace {

QStringList& messages() {
    static QStringList all;
    return all;
}

std::size_t virtualBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// Reads ahead with room for the pictures but none for another thread's stack, and ends the
// process with 0 when the fonts and icons were read all the same.
[[noreturn]] void readAheadWithoutThreads() {
    const rlim_t room = virtualBytes() + (2u << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    tq::ui::startReadingAhead();
    tq::ui::awaitFontConfiguration();
    const bool read = tq::ui::windowIconImage(16).size() == QSize(16, 16) &&
                      tq::ui::windowIconImage(256).size() == QSize(256, 256);
    std::_Exit(read ? 0 : 1);
}

// Death tests run first, so the child starts with nothing read ahead yet.
TEST(StartAheadDeathTest, WithoutAThreadToSpareTheFontsAndIconsAreReadOnThisThread) {
    EXPECT_EXIT(readAheadWithoutThreads(), ::testing::ExitedWithCode(0), "");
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
