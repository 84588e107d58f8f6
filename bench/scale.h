#pragma once
// What the modes of tq_bench_scale share: the includes, the clock, the loopback pages and the
// program's window bound to a fetch. Each mode lives in a file of its own.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/process.h"
#include "barefetch.h"
#include "eventloop.h"
#include "httpserver.h"
#include "memory.h"
#include "net/fetch.h"
#include "outcome/texts.h"
#include "page/find.h"
#include "pass/pass.h"
#include "plainwindow.h"
#include "threadcpu.h"
#include "ui/boxtext.h"
#include "ui/controller.h"
#include "ui/mainwindow.h"
#include "ui/program.h"

extern char** environ;

namespace tq::bench::scale {

using Clock = std::chrono::steady_clock;

inline const std::string kFeature = "<a href=\"http://me.example/\">";

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using tq::test::residentKiB;

// Runs the window thread's loop until `done` holds.
inline void runUntil(const std::function<bool()>& done) {
    (void)tq::test::runEventsUntil(done, std::chrono::hours(24), std::chrono::milliseconds(5));
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A loopback page of about 1 KB; odd-numbered pages carry kFeature.
tq::test::Action smallPage(const tq::test::Request& r);
QPlainTextEdit* resultsBoxOf(const tq::ui::MainWindow& window);
// The loopback server lives in a child process, so that what it keeps (it records every
// request) stays out of the figures. Returns its port; `pid` is the process to end.
int startServerProcess(pid_t& pid);

// `n` page addresses, one a line.
std::string listOf(int n);
extern const std::string kFixedPage;
tq::check::FetchResult fixedPage(const std::string&, std::stop_token);
// The program's window bound to `fetch` (by default one that answers every address at once
// with kFixedPage).
std::pair<tq::ui::MainWindow*, std::unique_ptr<tq::ui::Controller>> fixedPageWindow(
    const std::string& list, const std::string& feature, tq::check::FetchPage fetch = fixedPage);

// The modes.
int benchStart(const char* self, int runs);
int benchMemory(int argc, char** argv, int addresses);
int benchCheck(int argc, char** argv, int checks);
int benchAppend(int argc, char** argv, int lines);
int benchPass(int argc, char** argv, int addresses);
int benchResponsive(int argc, char** argv, int checks, int rounds);

}  // namespace tq::bench::scale
