#include <gtest/gtest.h>
#include <QApplication>

#include "app/process.h"

int main(int argc, char** argv) {
    // As the program does, before the application could start a thread.
    tq::app::initProcess();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
