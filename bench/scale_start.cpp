// tq_bench_scale start: process start to the window shown.
#include "scale.h"

namespace tq::bench::scale {

// Reports on fd 3 once a top-level window has been painted for the first time, then leaves.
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

int childProgram(int argc, char** argv) {
    auto* app = new QApplication(argc, argv);
    app->installEventFilter(new FirstPaint);
    tq::ui::runProgram(argc, argv);
}

int childBare(int argc, char** argv) {
    QApplication app(argc, argv);
    app.installEventFilter(new FirstPaint);
    QWidget w;
    w.resize(640, 480);
    w.show();
    return app.exec();
}

// Wall time from just before the process is spawned to its report of the first paint.
double timeChild(const char* self, const char* mode) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Close the reading end first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0)
        std::exit(1);
    ::close(fds[1]);
    char buf[16];
    const bool shown = ::read(fds[0], buf, sizeof buf) > 0;
    const double took = msSince(start);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return shown ? took : -1;
}

int benchStart(const char* self, int runs) {
    std::vector<double> program, bare;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(timeChild(self, "child-bare"));
        program.push_back(timeChild(self, "child-program"));
    }
    std::printf("start to window shown, median of %d runs:\n", runs);
    std::printf("  bare QApplication + empty QWidget  %8.1f ms\n", median(bare));
    std::printf("  the program's main window          %8.1f ms  (+%.1f ms)\n", median(program),
                median(program) - median(bare));
    return 0;
}

}  // namespace tq::bench::scale
