// tq_bench_scale check: the cost of one check besides the network.
#include "scale.h"

namespace tq::bench::scale {

int benchCheck(int argc, char** argv, int checks) {
    // Baseline: what a check cannot do without, the page made a text and searched, in a loop.
    const std::string list = listOf(checks);
    auto start = Clock::now();
    int found = 0;
    for (int i = 0; i < checks; ++i)
        found += tq::check::isPresent(tq::check::findText(
            tq::check::pageText(fixedPage({}, {}).body), i % 2 ? kFeature : "absent"));
    const double bare = msSince(start) * 1000 / checks;

    // A pass without a window: the check itself with a fetch that answers at once.
    static tq::test::PlainWindow plain(list, kFeature);  // outlives the chain
    static auto* plainPass = new tq::check::CheckPass(plain, plain, fixedPage);
    start = Clock::now();
    {
        std::lock_guard lock(plain.mutex);
        plainPass->start();
    }
    (void)plain.waitForCompletions(1, std::chrono::hours(1));
    const double core = msSince(start) * 1000 / checks;

    // The same through the program's window.
    QApplication app(argc, argv);
    auto [window, controller] = fixedPageWindow(list, kFeature);
    if (!controller)
        return 1;
    window->show();
    QApplication::processEvents();
    start = Clock::now();
    const double windowCpuBefore = tq::bench::threadCpuSeconds();
    controller->start();
    runUntil([&] { return controller->pass().cursor() == checks + 1; });
    const double windowed = msSince(start) * 1000 / checks;
    const double windowCpu = (tq::bench::threadCpuSeconds() - windowCpuBefore) * 1e6 / checks;

    std::printf("cost of one check besides the network, %d checks (%d found):\n", checks, found);
    std::printf("  page text + search in a loop        %8.2f us  (baseline)\n", bare);
    std::printf("  check pass, fields without window   %8.2f us  (%.1fx)\n", core, core / bare);
    std::printf("  check pass through the main window  %8.2f us  (%.1fx)\n", windowed,
                windowed / bare);
    std::printf("    of which the window thread's CPU  %8.2f us\n", windowCpu);
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace tq::bench::scale
