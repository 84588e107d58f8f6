// tq_bench_scale responsive: the window thread while two chains write at full speed.
#include "scale.h"

namespace tq::bench::scale {

// Posts a no-op to the window thread every 2 ms from a thread of its own and records how long
// each one waited before it ran, while `busy` runs the window thread's loop.
struct LatencyProbe {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<double> waits;
    std::thread poster;

    void start() {
        poster = std::thread([this] {
            while (!stop) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    qApp,
                    [this, posted] {
                        std::lock_guard lock(mutex);
                        waits.push_back(msSince(posted));
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    std::pair<double, double> finish() {
        stop = true;
        poster.join();
        QApplication::processEvents();
        std::lock_guard lock(mutex);
        std::vector<double> sorted = waits;
        std::sort(sorted.begin(), sorted.end());
        return {sorted.empty() ? 0 : sorted[sorted.size() / 2], sorted.empty() ? 0 : sorted.back()};
    }
};

struct PassFigures {
    double median = 0;  // of the probe's waits, ms
    double worst = 0;
    double windowCpuPerCheck = 0;  // us
    double seconds = 0;
};

// Two chains at full speed over `checks` addresses, every page answered at once and every line
// written, with the probe running.
PassFigures busyPass(const tq::ui::MainWindow& window, tq::ui::Controller& controller, int checks) {
    QLabel* progress = window.controls().progressLabel;
    LatencyProbe probe;
    probe.start();
    const auto start = Clock::now();
    const double cpu = tq::bench::threadCpuSeconds();
    controller.start();
    controller.start();
    runUntil([&] {
        return controller.pass().chains() == 0 &&
               tq::ui::labelText(progress) == tq::check::kProgressDone;
    });
    PassFigures f;
    f.windowCpuPerCheck = (tq::bench::threadCpuSeconds() - cpu) * 1e6 / checks;
    f.seconds = msSince(start) / 1000;
    std::tie(f.median, f.worst) = probe.finish();
    return f;
}

// Microseconds per append of a batch of `lines` result lines, as one delivery writes them.
double appendCost(QPlainTextEdit* box, int lines) {
    const std::string line =
        "http://www.example.com/forum/thread-12345-1-1.html" + std::string(tq::check::kGoneMarker);
    std::string batch;
    for (int i = 0; i < lines; ++i)
        batch += line;
    constexpr int kSamples = 200;
    double total = 0;
    for (int i = 0; i < kSamples; ++i) {
        const auto start = Clock::now();
        tq::ui::appendBoxText(box, batch);
        total += msSince(start);
        QApplication::processEvents();  // the paint that follows, outside the figure
    }
    return total * 1000 / kSamples;
}

// The window thread while two chains write at full speed: into a results box that starts empty,
// and into one that holds a million lines, in turns.
int benchResponsive(int argc, char** argv, int checks, int rounds) {
    QApplication app(argc, argv);
    auto [empty, emptyController] = fixedPageWindow(listOf(checks), "absent");
    auto [full, fullController] = fixedPageWindow(listOf(checks), "absent");
    if (!emptyController || !fullController)
        return 1;
    QPlainTextEdit* emptyBox = resultsBoxOf(*empty);
    QPlainTextEdit* fullBox = resultsBoxOf(*full);
    {
        const std::string line = "http://www.example.com/forum/thread-12345-1-1.html" +
                                 std::string(tq::check::kGoneMarker);
        std::string chunk;
        for (int i = 0; i < 1000; ++i)
            chunk += line;
        for (int i = 0; i < 1000; ++i)
            tq::ui::appendBoxText(fullBox, chunk);
    }
    empty->show();
    full->show();
    QApplication::processEvents();

    // Baseline: the same probe while the windows sit idle for a second.
    LatencyProbe idle;
    idle.start();
    runUntil([start = Clock::now()] { return msSince(start) > 1000; });
    const auto [idleMedian, idleWorst] = idle.finish();

    std::printf("posted no-op on the window thread, two chains at full speed, %d checks a pass:\n",
                checks);
    std::printf("  idle windows (baseline)               median %6.2f ms  worst %6.2f ms\n",
                idleMedian, idleWorst);
    std::vector<double> emptyWorst, fullWorst, emptyCpu, fullCpu, emptyAppend, fullAppend;
    for (int round = 1; round <= rounds; ++round) {
        tq::ui::setBoxText(emptyBox, "");
        const PassFigures e = busyPass(*empty, *emptyController, checks);
        const int fullLines = fullBox->blockCount();
        const PassFigures f = busyPass(*full, *fullController, checks);
        tq::ui::setBoxText(emptyBox, "");
        const double ea = appendCost(emptyBox, 100);
        const double fa = appendCost(fullBox, 100);
        std::printf(
            "  round %d  empty box:  median %6.2f ms  worst %6.2f ms  window cpu %5.2f us/check"
            "  (%.2f s)  append of 100 lines %7.1f us\n",
            round, e.median, e.worst, e.windowCpuPerCheck, e.seconds, ea);
        std::printf(
            "           %7d lines: median %6.2f ms  worst %6.2f ms  window cpu %5.2f us/check"
            "  (%.2f s)  append of 100 lines %7.1f us\n",
            fullLines, f.median, f.worst, f.windowCpuPerCheck, f.seconds, fa);
        std::fflush(stdout);
        emptyWorst.push_back(e.worst);
        fullWorst.push_back(f.worst);
        emptyCpu.push_back(e.windowCpuPerCheck);
        fullCpu.push_back(f.windowCpuPerCheck);
        emptyAppend.push_back(ea);
        fullAppend.push_back(fa);
    }
    std::printf(
        "medians: worst wait (the window thread's longest stand-still) %.2f ms into an "
        "empty box, %.2f ms into a million lines\n",
        median(emptyWorst), median(fullWorst));
    std::printf(
        "         window cpu per check %.2f us / %.2f us; append of 100 lines %.1f us / "
        "%.1f us (%.2fx)\n",
        median(emptyCpu), median(fullCpu), median(emptyAppend), median(fullAppend),
        median(fullAppend) / median(emptyAppend));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace tq::bench::scale
