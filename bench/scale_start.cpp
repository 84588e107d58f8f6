// tq_bench_scale start: process start to the window shown.
#include "scale.h"

namespace tq::bench::scale {

// Wall time from just before the process is spawned to its report of the first paint.
double timeChild(const std::string& exe) {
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
    ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return shown ? took : -1;
}

int benchStart(const char* self, int runs) {
    // The two children are built beside this executable (start_child.cpp).
    const std::string folder = std::string(self).substr(0, std::string(self).rfind('/') + 1);
    std::vector<double> program, bare;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(timeChild(folder + "tq_bench_start_bare"));
        program.push_back(timeChild(folder + "tq_bench_start_program"));
    }
    if (median(program) < 0 || median(bare) < 0)
        std::fprintf(stderr, "a child did not report its first paint\n");
    std::printf("start to window shown, median of %d runs:\n", runs);
    std::printf("  bare QApplication + empty QWidget  %8.1f ms\n", median(bare));
    std::printf("  the program's main window          %8.1f ms  (+%.1f ms, %.2fx)\n",
                median(program), median(program) - median(bare), median(program) / median(bare));
    return 0;
}

}  // namespace tq::bench::scale
