#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/thread.h"
#include "eventloop.h"

namespace tq::app {
namespace {

bool isWindowThread() {
    return QThread::currentThread() == qApp->thread();
}

// Several workers posting at once: each work runs once, on the window thread, in the order its
// worker posted it; no worker waits for the window thread to get there.
TEST(PostToWindowThread, EveryWorkRunsOnceInItsWorkersOrder) {
    QObject context;
    constexpr int kWorkers = 4;
    constexpr int kPosts = 5000;
    std::vector<int> next(kWorkers, 0);  // touched on the window thread only
    std::atomic<int> wrong{0};
    std::atomic<int> posted{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPosts; ++i)
                postToWindowThread(context, [&, w, i] {
                    if (!isWindowThread() || next[std::size_t(w)] != i)
                        ++wrong;
                    next[std::size_t(w)] = i + 1;
                });
            ++posted;
        });
    }
    // Every worker is done posting before the window thread has run any of it.
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(posted.load(), kWorkers);
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return std::all_of(next.begin(), next.end(), [](int n) { return n == kPosts; }); },
        std::chrono::minutes(1), std::chrono::milliseconds(1)));
    EXPECT_EQ(wrong.load(), 0);
}

// Work that waits for an object that dies first is dropped, never run into the dead object.
TEST(PostToWindowThread, DroppedWhenItsContextDies) {
    bool ran = false;
    {
        QObject context;
        std::thread([&] { postToWindowThread(context, [&] { ran = true; }); }).join();
    }
    processPendingEvents();
    EXPECT_FALSE(ran);
}

// A command's modal box must not hold up what workers post.
TEST(PostToWindowThread, ServedInsideModalLoops) {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
        [] {
            return std::make_unique<QMessageBox>(QMessageBox::Question, "t", "q",
                                                 QMessageBox::Ok | QMessageBox::Cancel);
        },
        [] { return std::make_unique<QFileDialog>(); },
    };
    for (const auto& makeDialog : dialogs) {
        const auto dialog = makeDialog();
        bool servedInModalLoop = false;
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), dialog.get());
            std::thread([&] {
                postToWindowThread(*dialog, [&] {
                    servedInModalLoop =
                        isWindowThread() && QApplication::activeModalWidget() == dialog.get();
                    dialog->close();
                });
            }).detach();
        });
        // Only there to turn a lost post into a failure instead of a hang.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dialog->close(); });
        guard.start(30000);
        dialog->exec();
        EXPECT_TRUE(servedInModalLoop) << dialog->metaObject()->className();
    }
}

TEST(ProcessPendingEvents, DispatchesOnTheWindowThreadOnly) {
    bool dispatched = false;
    QMetaObject::invokeMethod(
        qApp, [&] { dispatched = true; }, Qt::QueuedConnection);

    // Waits without dispatching, so the worker has no way to get the event run for it.
    std::thread(processPendingEvents).join();
    EXPECT_FALSE(dispatched);

    processPendingEvents();
    EXPECT_TRUE(dispatched);
}

// A quit request that comes in while pending events are dispatched still ends the main loop.
TEST(ProcessPendingEvents, LeavesAQuitForTheMainLoop) {
    const std::function<void()> quitRequests[] = {
        [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); },
        [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); },
    };
    for (const auto& requestQuit : quitRequests) {
        bool returned = false;
        QTimer::singleShot(0, [&] {
            requestQuit();
            processPendingEvents();
            returned = true;
        });
        // Only there to turn a lost quit into a failure instead of a hang.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(30000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(returned);
    }
}

// The process leaves at once with the given code, whatever its workers do, and without
// running exit handlers or static destructors that could race them.
TEST(ExitProcessDeathTest, EndsAtOnceWhileWorkersWait) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(3); });
            static struct Guard {
                ~Guard() { std::_Exit(4); }
            } guard;
            (void)guard;
            std::promise<void> posted;
            std::promise<void> sleeping;
            std::thread([&] {
                // The window thread never serves this: it is about to end the process.
                postToWindowThread(*qApp, [] { std::_Exit(5); });
                posted.set_value();
            }).detach();
            std::thread([&] {
                sleeping.set_value();
                std::this_thread::sleep_for(std::chrono::hours(1));
            }).detach();
            posted.get_future().wait();
            sleeping.get_future().wait();
            exitProcess(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tq::app
