// tq_bench_scale start: process start to the window shown.
#include <sys/resource.h>
#include <sys/wait.h>

#include "scale.h"

namespace tq::bench::scale {

namespace {

// What one start costs: the wall time from just before the process is spawned to its report of
// the first paint, and the processor time its threads spent, all of them together, by the time it
// had left.
struct Start {
    double wallMs = -1;
    double cpuMs = -1;
};

double loadAverage() {
    double load = -1;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

double ms(const timeval& t) {
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

Start timeChild(const std::string& exe) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Close the reading end first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    char* args[] = {const_cast<char*>(exe.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ) != 0)
        std::exit(1);
    ::close(fds[1]);
    char buf[16];
    const bool shown = ::read(fds[0], buf, sizeof buf) > 0;
    const double took = msSince(start);
    ::close(fds[0]);
    rusage usage{};
    const bool reaped = ::wait4(pid, nullptr, 0, &usage) == pid;
    posix_spawn_file_actions_destroy(&actions);
    Start result;
    if (shown)
        result.wallMs = took;
    if (reaped)
        result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return result;
}

}  // namespace

int benchStart(const char* self, int runs) {
    // The two children are built beside this executable (start_child.cpp).
    const std::string folder = std::string(self).substr(0, std::string(self).rfind('/') + 1);
    std::vector<double> program, bare, programCpu, bareCpu;
    const double loadBefore = loadAverage();
    for (int i = 0; i < runs; ++i) {
        const Start b = timeChild(folder + "tq_bench_start_bare");
        const Start p = timeChild(folder + "tq_bench_start_program");
        bare.push_back(b.wallMs);
        bareCpu.push_back(b.cpuMs);
        program.push_back(p.wallMs);
        programCpu.push_back(p.cpuMs);
    }
    if (median(program) < 0 || median(bare) < 0)
        std::fprintf(stderr, "a child did not report its first paint\n");
    std::printf("start to window shown, median of %d runs:\n", runs);
    std::printf("  bare QApplication + empty QWidget  %8.1f ms\n", median(bare));
    std::printf("  the program's main window          %8.1f ms  (+%.1f ms, %.2fx)\n",
                median(program), median(program) - median(bare), median(program) / median(bare));
    // The wall times above hold whatever else the machine ran meanwhile: with the cores busy, a
    // start takes about its processor time; with two of them free to it, less.
    std::printf("processor time of each process, all its threads, median:\n");
    std::printf("  bare QApplication + empty QWidget  %8.1f ms\n", median(bareCpu));
    std::printf("  the program's main window          %8.1f ms  (%.2fx)\n", median(programCpu),
                median(programCpu) / median(bareCpu));
    std::printf("load average (1 min) before and after: %.2f, %.2f\n", loadBefore, loadAverage());
    return 0;
}

}  // namespace tq::bench::scale
