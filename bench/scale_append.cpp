// tq_bench_scale append: appends to the results box as it fills.
#include "scale.h"

namespace tq::bench::scale {

// Fills the box in 1000-line chunks up to each level, then times 2000 single-line appends. Each
// append is followed by event handling, and the cost per line is printed against the empty box.
int benchAppend(int argc, char** argv, int lines) {
    QApplication app(argc, argv);
    tq::ui::MainWindow window;
    window.show();
    QPlainTextEdit* box = resultsBoxOf(window);
    if (!box)
        return 1;
    const std::string line =
        "http://www.example.com/forum/thread-12345-1-1.html" + std::string(tq::check::kGoneMarker);
    std::string chunk;
    for (int i = 0; i < 1000; ++i)
        chunk += line;
    QApplication::processEvents();

    std::printf("results box: one result line appended (and the window's events handled)\n");
    std::vector<int> levels = {0, 100000, 500000, 1000000};
    // Levels above `lines` are dropped, so the default of 1000000 keeps all four.
    levels.erase(std::remove_if(levels.begin(), levels.end(), [&](int l) { return l > lines; }),
                 levels.end());
    int have = 0;
    double first = 0;
    for (int level : levels) {
        while (have < level) {
            tq::ui::appendBoxText(box, chunk);
            have += 1000;
            // Handles events every 50000 lines while filling.
            if (have % 50000 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        constexpr int kSamples = 2000;
        const auto start = Clock::now();
        for (int i = 0; i < kSamples; ++i) {
            tq::ui::appendBoxText(box, line);
            QApplication::processEvents();
        }
        const double each = msSince(start) * 1000 / kSamples;
        // Counts the sampled lines, so each fill continues from where the samples left off. After
        // level 0, `have` is 2000, and the fill adds 98 chunks to reach 100000.
        have += kSamples;
        if (level == 0)
            first = each;
        std::printf("  at %8d lines  %8.1f us per line  (%.2fx the empty box)  RSS %.0f MiB\n",
                    level, each, each / first, residentKiB() / 1024.0);
        std::fflush(stdout);
    }
    std::_Exit(0);
}

}  // namespace tq::bench::scale
