#include "ui/program.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <exception>

#include "app/folder.h"
#include "app/process.h"
#include "app/thread.h"
#include "net/fetch.h"
#include "ui/controller.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "ui/startahead.h"
#include "ui/translations.h"

namespace tq::ui {

namespace {

bool envSet(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

[[noreturn]] void fail(const QString& message, int code) {
    std::fprintf(stderr, "tessmoorquarvel: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    app::exitProcess(code);
}

}  // namespace

QString missingDisplayReason() {
#if defined(Q_OS_LINUX)
    if (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY") && !envSet("QT_QPA_PLATFORM"))
        return QStringLiteral(
            "no display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset; "
            "start it under a virtual display with `xvfb-run -a tessmoorquarvel`");
#endif
    return {};
}

void runProgram(int argc, char** argv, WindowFactory makeWindow) {
    // The program takes no arguments: nothing after the program's own name reaches Qt either.
    static int appArgc = 1;
    static char* appArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("tessmoorquarvel"), nullptr};

    // Before anything could start a thread.
    app::initProcess();

    // Critical-error boxes of the system do not exist here; a failing operation simply fails.
    if (QString reason = missingDisplayReason(); !reason.isEmpty())
        fail(reason, 1);

    // Read while the application object below connects to the display.
    if (!qApp)
        startReadingAhead();

    // Left alive to the end on purpose: the process exits without running destructors.
    QApplication* application = qApp ? qApp : new QApplication(appArgc, appArgv);
    installQtTranslations();
    QDir::setCurrent(QString::fromLocal8Bit(app::programFolder().c_str()));

    // "宋体" must resolve to an installed Song face before the first window asks for it.
    installFontSubstitutions();

    // One HTTP client for the whole process, made by the first fetch: a window that checks
    // nothing never loads libcurl, and the first check loads it on its worker, not before the
    // window is shown.
    check::FetchPage fetch = [](const std::string& address, std::stop_token stop) {
        static check::Fetcher* const fetcher = new check::Fetcher();
        return fetcher->get(address, std::move(stop));
    };

    std::unique_ptr<QWidget> window;
    std::unique_ptr<Controller> controller;
    try {
        window = makeWindow ? makeWindow() : std::make_unique<MainWindow>();
        if (auto* main = qobject_cast<MainWindow*>(window.get()))
            controller = Controller::bind(*main, fetch);
    } catch (const std::exception& e) {
        fail(QStringLiteral("the main window could not be built: %1").arg(e.what()), -1);
    }
    if (!window)
        fail(QStringLiteral("the main window could not be built"), -1);
    if (!controller)
        fail(QStringLiteral("the main window could not be built: %1 is not the program's window")
                 .arg(QString::fromLatin1(window->metaObject()->className())),
             -1);

    app::processPendingEvents();
    controller->windowCreated();
    window->show();
    controller->windowShown();
    int code = application->exec();
    // What the history was handed is written before the window goes.
    controller->finishHistory();
    // The pass stops its chains and waits for them: a page in flight is abandoned within a
    // second, the window being hidden already.
    controller.reset();
    window.reset();
    // Still an immediate exit: a name lookup that a stop abandoned goes on in libcurl's resolver
    // thread until the name servers answer, and the application object and the HTTP client are
    // left alive on purpose; no static destructor may run under that thread.
    app::exitProcess(code);
}

}  // namespace tq::ui
