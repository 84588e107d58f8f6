#include "app/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tq::app {

void postToWindowThread(QObject& context, std::function<void()> work) {
    QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
}

void processPendingEvents() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread())
        return;
    // A quit request met here marks the running loops to end; the main loop ends on it once
    // control is back there.
    QCoreApplication::processEvents();
}

void exitProcess(int code) {
    std::fflush(nullptr);
    // No static destructor may run: detached workers may still be inside the network client.
    std::_Exit(code);
}

}  // namespace tq::app
