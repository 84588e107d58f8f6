// The two processes tq_bench_scale start times: the program as main() runs it
// (tq_bench_start_program), and a bare QApplication with an empty QWidget (tq_bench_start_bare),
// an executable of its own that links Qt Widgets only, so that the baseline pays for nothing of
// the program's: not its libraries, not its static data. Each reports on fd 3 once a top-level
// window has been painted for the first time, then leaves.
// The program's start-up makes its own application object, after what it does first; the
// reporter joins it from inside the application object's construction, so that the program
// starts exactly as main() starts it.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#if !defined(TQ_START_BARE)
#include "ui/program.h"
#endif

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Paint && w && w->isWindow() && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                (void)!::write(3, "shown\n", 6);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

#if !defined(TQ_START_BARE)
void reportFirstPaint() {
    qApp->installEventFilter(new FirstPaint);
}
Q_COREAPP_STARTUP_FUNCTION(reportFirstPaint)
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(TQ_START_BARE)
    QApplication app(argc, argv);
    app.installEventFilter(new FirstPaint);
    QWidget w;
    w.resize(640, 480);
    w.show();
    return app.exec();
#else
    tq::ui::runProgram(argc, argv);
#endif
}
