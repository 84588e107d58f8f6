// tq_bench_scale memory: resident memory around a large pass.
#include "scale.h"

namespace tq::bench::scale {

// Measures resident memory in stages (Qt alone, Qt with a bare shown widget, the bound main window
// after a small warm-up, then after a pass over `addresses` loopback pages) and prints each figure
// against the bare-widget baseline or against idle.
int benchMemory(int argc, char** argv, int addresses) {
    pid_t serverPid = -1;
    // Forked before QApplication exists, so the child process holds no Qt application of its own.
    const int port = startServerProcess(serverPid);
    const auto url = [port](const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    };
    QApplication app(argc, argv);
    // Read before any widget exists; it is printed as the first figure.
    const long bareStart = residentKiB();
    long bareQt;
    {
        // Scoped so this widget is destroyed before the program's window is made; bareQt is read
        // while it is still shown.
        QWidget w;
        w.resize(640, 480);
        w.show();
        QApplication::processEvents();
        bareQt = residentKiB();
    }

    tq::check::Fetcher fetcher;
    auto window = std::make_unique<tq::ui::MainWindow>();
    auto controller = tq::ui::Controller::bind(
        *window, [&](const std::string& a, std::stop_token stop) { return fetcher.get(a, stop); });
    if (!controller)
        return 1;
    tq::ui::setBoxText(window->controls().featureBox, kFeature);
    window->show();
    QApplication::processEvents();
    // A few checks, so that the network client exists as it would after a first use.
    tq::ui::setBoxText(window->controls().addressBox, url("/warm1") + "\r\n" + url("/warm2"));
    controller->start();
    // A finished pass leaves the cursor one past its address count, so two warm-up addresses end
    // at 3, just as end is addresses + 1 below.
    runUntil([&] { return controller->pass().cursor() == 3; });
    // The pause and event processing let results posted by workers arrive before the box is
    // cleared and memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QApplication::processEvents();
    tq::ui::setBoxText(resultsBoxOf(*window), "");
    // Returns freed heap to the system so residentKiB reflects live memory rather than the
    // allocator's cache.
    malloc_trim(0);
    const long idle = residentKiB();

    std::string list;
    for (int i = 0; i < addresses; ++i)
        list += url("/page" + std::to_string(i)) + "\r\n";
    tq::ui::setBoxText(window->controls().addressBox, list);
    // The address string is released so its copy does not count in the figures taken after the
    // pass.
    list.clear();
    list.shrink_to_fit();
    const std::int64_t end = addresses + 1;
    const auto start = Clock::now();
    controller->start();
    // A chain that stops short (a worker that could not start) would leave the cursor still.
    std::int64_t seen = -1;
    auto lastMove = Clock::now();
    // Ends when the cursor reaches end or has not moved for 20 seconds; seen then tells which of
    // the two happened.
    runUntil([&] {
        const std::int64_t now = controller->pass().cursor();
        if (now != seen) {
            seen = now;
            lastMove = Clock::now();
        }
        return now == end || msSince(lastMove) > 20000;
    });
    const double took = msSince(start);
    if (seen != end)
        std::printf("the pass stopped at cursor %lld of %lld after %.1f s\n", (long long)seen,
                    (long long)end, took / 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QApplication::processEvents();
    const long afterPass = residentKiB();
    malloc_trim(0);
    const long afterTrim = residentKiB();
    // The lines stay; only the outcomes kept on them go: what keeping them costs.
    std::size_t kept = 0;
    // Counts the blocks that carry user data, and setting it to nullptr deletes the previous data,
    // which a QTextBlock owns.
    for (QTextBlock b = resultsBoxOf(*window)->document()->begin(); b.isValid(); b = b.next()) {
        kept += b.userData() != nullptr;
        b.setUserData(nullptr);
    }
    malloc_trim(0);
    const long withoutOutcomes = residentKiB();
    tq::ui::setBoxText(resultsBoxOf(*window), "");
    malloc_trim(0);
    const long boxCleared = residentKiB();

    std::printf("resident memory (VmRSS), one process:\n");
    std::printf("  QApplication only                       %7.1f MiB\n", bareStart / 1024.0);
    std::printf("  bare QApplication + empty QWidget shown %7.1f MiB  (baseline)\n",
                bareQt / 1024.0);
    std::printf("  main window idle, bound, client made    %7.1f MiB  (+%.1f)\n", idle / 1024.0,
                (idle - bareQt) / 1024.0);
    std::printf("  after a %d-address pass (%.1f s)    %7.1f MiB  (+%.1f over idle)\n", addresses,
                took / 1000, afterPass / 1024.0, (afterPass - idle) / 1024.0);
    std::printf("    the same after malloc_trim           %7.1f MiB  (+%.1f)\n", afterTrim / 1024.0,
                (afterTrim - idle) / 1024.0);
    // Bytes a line is the KiB difference times 1024 over kept, e.g. 1000 KiB over 10000 outcomes
    // gives about 102; a kept of zero prints 0 instead of dividing.
    std::printf("    %zu line outcomes dropped, trimmed %7.1f MiB  (-%.1f: %.0f bytes a line)\n",
                kept, withoutOutcomes / 1024.0, (afterTrim - withoutOutcomes) / 1024.0,
                kept ? (afterTrim - withoutOutcomes) * 1024.0 / double(kept) : 0.0);
    std::printf("    results box cleared, trimmed         %7.1f MiB  (+%.1f)\n",
                boxCleared / 1024.0, (boxCleared - idle) / 1024.0);
    std::fflush(stdout);
    ::kill(serverPid, SIGTERM);
    ::waitpid(serverPid, nullptr, 0);
    std::_Exit(0);  // detached workers may still be returning from their last check
}

}  // namespace tq::bench::scale
