// A pass through the program's real main window, on whatever display Qt is given (pass_nginx.sh
// runs it on Xvfb with a window manager), against pages a real server serves, beside a bare
// libcurl loop over the same pages in the same run. Rounds are interleaved; medians at the end.
//
//   tq_bench_nginx pages DIR COUNT          writes COUNT pages of ~16 KB, the even ones with the
//                                           feature, as DIR/p<i>.html
//   tq_bench_nginx freeport                 prints a free TCP port on 127.0.0.1
//   tq_bench_nginx run BASE COUNT [ROUNDS]  BASE is the server's address, e.g.
//   http://127.0.0.1:8080
#include <string.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/process.h"
#include "barefetch.h"
#include "eventloop.h"
#include "net/fetch.h"
#include "nginxpages.h"
#include "outcome/texts.h"
#include "refusingport.h"
#include "threadcpu.h"
#include "ui/boxtext.h"
#include "ui/controller.h"
#include "ui/mainwindow.h"
#include "ui/outcomes.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string& kFeature = tq::bench::kNginxFeature;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int freePort() {
    const tq::test::RefusingPort taken;  // free once this ends
    std::printf("%d\n", taken.port());
    return 0;
}

// CPU seconds of the server's processes (TQ_SERVER_PIDS, blank-separated), so that the share of
// a page's cost that is the server's own shows beside ours; 0 when not given.
double serverCpuSeconds() {
    const char* pids = std::getenv("TQ_SERVER_PIDS");
    if (!pids)
        return 0;
    double total = 0;
    std::istringstream list(pids);
    std::string pid;
    while (list >> pid) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command name, which may hold blanks: state is field 3, utime 14.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        total += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

struct Figures {
    double wall = 0;
    double cpu = 0;
    double windowCpu = 0;  // the window thread's share of `cpu`
    double serverCpu = 0;
    int present = 0;
};

// The bare loop over the pages, in `threads` threads that share a counter: what a pass with as
// many chains could gain at best on this machine.
Figures bareLoop(const std::vector<std::string>& urls, int threads = 1) {
    Figures f;
    const double cpu = processCpuSeconds();
    const double server = serverCpuSeconds();
    const auto start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<int> present{0};
    auto loop = [&] {
        for (std::size_t i; (i = next++) < urls.size();) {
            const std::string body = tq::bench::bareFetch(urls[i]);
            present +=
                memmem(body.data(), body.size(), kFeature.data(), kFeature.size()) != nullptr;
        }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t)
        others.emplace_back(loop);
    loop();
    for (auto& t : others)
        t.join();
    f.present = present;
    f.wall = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpu = processCpuSeconds() - cpu;
    f.serverCpu = serverCpuSeconds() - server;
    return f;
}

class Program {
public:
    Program(const std::string& list, int count) : count_(count) {
        static auto* fetcher = new tq::check::Fetcher();  // as the program keeps its own
        controller_ =
            tq::ui::Controller::bind(window_, [](const std::string& address, std::stop_token stop) {
                return fetcher->get(address, std::move(stop));
            });
        if (!controller_)
            std::exit(1);
        controller_->windowCreated();  // the skin; no settings files beside the benchmark
        outcomes_ = controls().resultsBox->findChild<tq::ui::ResultOutcomes*>();
        outcomes_->setHistory("");  // recorded only where a pass asks for it
        tq::ui::setBoxText(controls().addressBox, list);
        tq::ui::setBoxText(controls().featureBox, kFeature);
        window_.show();
        if (!QTest::qWaitForWindowExposed(&window_))
            std::exit(1);
    }

    // Presses "开始检测" `chains` times and runs the window until the completion texts show and
    // every chain has returned. `goneOnly` ticks "只列出掉了的链接": present pages then show no
    // line, though their matches are still placed for the history.
    // `history` names a history file to record the pass into; its recording is timed with it.
    Figures pass(int chains, bool goneOnly = false, const std::string& history = {}) {
        outcomes_->setHistory(history);
        controls().onlyDropped->setChecked(goneOnly);
        tq::ui::setBoxText(controls().resultsBox, "");
        QApplication::processEvents();
        auto* start = controls().start;
        auto* progress = controls().progressLabel;
        auto* status = controls().statusLabel;
        Figures f;
        const double cpu = processCpuSeconds();
        const double windowCpu = tq::bench::threadCpuSeconds();
        const double server = serverCpuSeconds();
        const auto begin = Clock::now();
        for (int i = 0; i < chains; ++i)
            start->click();
        // The window's own event loop, as the program runs it, looking at the labels every 2 ms.
        (void)tq::test::runEventsUntil(
            [&] {
                return tq::ui::labelText(progress) == tq::check::kProgressDone &&
                       tq::ui::labelText(status) == tq::check::kCompletionMessage &&
                       controller_->pass().chains() == 0;
            },
            std::chrono::hours(1), std::chrono::milliseconds(2));
        outcomes_->drainHistory();
        f.wall = std::chrono::duration<double>(Clock::now() - begin).count();
        f.cpu = processCpuSeconds() - cpu;
        f.windowCpu = tq::bench::threadCpuSeconds() - windowCpu;
        f.serverCpu = serverCpuSeconds() - server;
        controller_->pass().deliver();  // what a second chain wrote after the first had ended
        const std::string results = tq::ui::boxText(controls().resultsBox);
        const auto lines = [&](const std::string& marker) {
            int n = 0;
            for (std::size_t at = 0; (at = results.find(marker, at)) != std::string::npos; ++at)
                ++n;
            return n;
        };
        // With only gone lines shown, a page without one was present.
        f.present =
            goneOnly ? count_ - lines(tq::check::kGoneMarker) : lines(tq::check::kPresentMarker);
        controls().onlyDropped->setChecked(false);
        outcomes_->setHistory("");
        return f;
    }

private:
    const tq::ui::MainWindow::Controls& controls() const { return window_.controls(); }

    tq::ui::MainWindow window_;
    std::unique_ptr<tq::ui::Controller> controller_;
    tq::ui::ResultOutcomes* outcomes_ = nullptr;
    int count_;
};

int run(int argc, char** argv, const std::string& base, int count, int rounds) {
    QApplication app(argc, argv);
    std::vector<std::string> urls;
    std::string list;
    for (int i = 0; i < count; ++i) {
        urls.push_back(base + "/p" + std::to_string(i) + ".html");
        list += urls.back() + "\r\n";
    }
    Program program(list, count);
    // Warm-up: the network client, the server's file cache, the widgets' caches.
    (void)bareLoop(std::vector<std::string>(urls.begin(), urls.begin() + std::min(count, 200)));
    (void)program.pass(1);

    double load[3] = {};
    (void)getloadavg(load, 3);
    std::printf("%d pages of ~16 KB from %s, platform %s, %d rounds, load average %.2f\n", count,
                base.c_str(), qPrintable(QApplication::platformName()), rounds, load[0]);
    std::vector<double> bareWall, bareCpu, bare2Wall, oneWall, oneCpu, twoWall, twoCpu;
    std::vector<double> oneRatio, oneCpuRatio, twoRatio, bare2Ratio;
    std::vector<double> hiddenRatio, hiddenCpuRatio, hiddenTwoRatio;
    std::vector<double> recordedCpuRatio, recordedWallRatio;
    std::vector<double> windowCpu, chainCpuRatio;
    QTemporaryDir historyFolder;
    const std::string history = historyFolder.filePath(QStringLiteral("jilu.db")).toStdString();
    for (int round = 1; round <= rounds; ++round) {
        const Figures bare = bareLoop(urls);
        const Figures one = program.pass(1);
        const Figures recorded = program.pass(1, false, history);
        const Figures bare2 = bareLoop(urls, 2);
        const Figures two = program.pass(2);
        const Figures hidden = program.pass(1, true);
        const Figures hiddenTwo = program.pass(2, true);
        std::printf(
            "  round %d  bare %6.3f s cpu %6.3f s | one chain %6.3f s cpu %6.3f s | "
            "bare in 2 threads %6.3f s | two chains %6.3f s cpu %6.3f s | server cpu "
            "%.2f/%.2f/%.2f/%.2f s | present %d/%d/%d/%d\n"
            "           gone lines only: one chain %6.3f s cpu %6.3f s | two chains %6.3f s cpu "
            "%6.3f s | present %d/%d\n",
            round, bare.wall, bare.cpu, one.wall, one.cpu, bare2.wall, two.wall, two.cpu,
            bare.serverCpu, one.serverCpu, bare2.serverCpu, two.serverCpu, bare.present,
            one.present, bare2.present, two.present, hidden.wall, hidden.cpu, hiddenTwo.wall,
            hiddenTwo.cpu, hidden.present, hiddenTwo.present);
        std::printf(
            "           the window thread's cpu: one chain %6.3f s | two chains %6.3f s | gone "
            "lines "
            "only %6.3f s / %6.3f s\n",
            one.windowCpu, two.windowCpu, hidden.windowCpu, hiddenTwo.windowCpu);
        std::fflush(stdout);
        windowCpu.push_back(one.windowCpu);
        chainCpuRatio.push_back((one.cpu - one.windowCpu) / bare.cpu);
        bareWall.push_back(bare.wall);
        bareCpu.push_back(bare.cpu);
        bare2Wall.push_back(bare2.wall);
        oneWall.push_back(one.wall);
        oneCpu.push_back(one.cpu);
        twoWall.push_back(two.wall);
        twoCpu.push_back(two.cpu);
        oneRatio.push_back(one.wall / bare.wall);
        oneCpuRatio.push_back(one.cpu / bare.cpu);
        twoRatio.push_back(two.wall / one.wall);
        bare2Ratio.push_back(bare2.wall / bare.wall);
        hiddenRatio.push_back(hidden.wall / bare.wall);
        hiddenCpuRatio.push_back(hidden.cpu / bare.cpu);
        hiddenTwoRatio.push_back(hiddenTwo.wall / hidden.wall);
        std::printf("           one chain recording the history: %6.3f s cpu %6.3f s (cpu %.3fx)\n",
                    recorded.wall, recorded.cpu, recorded.cpu / one.cpu);
        recordedCpuRatio.push_back(recorded.cpu / one.cpu);
        recordedWallRatio.push_back(recorded.wall / one.wall);
    }
    const double bw = median(bareWall), bc = median(bareCpu), b2w = median(bare2Wall);
    const double ow = median(oneWall), oc = median(oneCpu);
    const double tw = median(twoWall), tc = median(twoCpu);
    std::printf("medians:\n");
    std::printf("  bare libcurl loop   wall %6.3f s          process cpu %6.3f s\n", bw, bc);
    std::printf("  one chain           wall %6.3f s (%.2fx)  process cpu %6.3f s (%.2fx)\n", ow,
                ow / bw, oc, oc / bc);
    std::printf("  bare loop, 2 threads wall %6.3f s (%.2fx of the bare loop)\n", b2w, b2w / bw);
    std::printf(
        "  two chains          wall %6.3f s (%.2fx, %.2fx of one chain)  process cpu %6.3f s "
        "(%.2fx)\n",
        tw, tw / bw, tw / ow, tc, tc / bc);
    std::printf(
        "medians of the ratios within each round: one chain %.2fx the bare loop (cpu %.2fx); "
        "two chains %.2fx of one chain; bare loop in 2 threads %.2fx of 1\n",
        median(oneRatio), median(oneCpuRatio), median(twoRatio), median(bare2Ratio));
    std::printf(
        "one chain's pass without the window thread (its chain, the history's thread): cpu %.2fx "
        "the bare loop; the window thread's cpu %.3f s\n",
        median(chainCpuRatio), median(windowCpu));
    std::printf(
        "with only gone lines shown (matches still placed): one chain %.2fx the bare loop (cpu "
        "%.2fx); two chains %.2fx of one chain\n",
        median(hiddenRatio), median(hiddenCpuRatio), median(hiddenTwoRatio));
    std::printf(
        "recording the history (jilu.db): one chain's process cpu %.3fx, wall %.3fx of the same "
        "pass without it\n",
        median(recordedCpuRatio), median(recordedWallRatio));
    std::fflush(stdout);
    std::_Exit(0);  // chains never outlive a pass here, but the client is left as the program does
}

}  // namespace

int main(int argc, char** argv) {
    tq::app::initProcess();
    const std::string mode = argc > 1 ? argv[1] : "";
    int qtArgc = 1;
    if (mode == "pages" && argc > 3)
        return tq::bench::writeNginxPages(argv[2], std::atoi(argv[3]));
    if (mode == "freeport")
        return freePort();
    if (mode == "run" && argc > 3)
        return run(qtArgc, argv, argv[2], std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 3);
    std::fprintf(stderr, "usage: %s pages DIR COUNT | freeport | run BASE COUNT [ROUNDS]\n",
                 argv[0]);
    return 2;
}
