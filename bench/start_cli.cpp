// tq_bench_cli_start: how long tessmoorquarvel-check takes to start and leave, against a bare Qt
// Core program that does the same (an application object, one line out). Paired runs, the two
// alternating, so that both see the machine in the same state; medians.
//   tq_bench_cli_start PATH/TO/tessmoorquarvel-check [RUNS] [ARGS...]   (ARGS default --version)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of one run, from just before the spawn to its exit; output goes to /dev/null.
double timeRun(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not exit with 0\n", argv[0]);
        std::exit(1);
    }
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "child-bare") {
        QCoreApplication app(argc, argv);
        std::puts("bare 1.0");
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/tessmoorquarvel-check [RUNS] [ARGS...]\n", argv[0]);
        return 2;
    }
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 41;
    std::vector<std::string> program{argv[1]};
    for (int i = 3; i < argc; ++i)
        program.push_back(argv[i]);
    if (program.size() == 1)
        program.push_back("--version");
    const std::vector<std::string> self{argv[0], "child-bare"};
    std::vector<double> programTimes, bareTimes;
    for (int i = 0; i < runs; ++i) {
        bareTimes.push_back(timeRun(self));
        programTimes.push_back(timeRun(program));
    }
    const double b = median(bareTimes), p = median(programTimes);
    std::printf("start to exit, median of %d paired runs:\n", runs);
    std::printf("  bare Qt Core program        %7.2f ms\n", b);
    std::printf("  %-27s %7.2f ms  (%.2fx)\n", program[0].substr(program[0].rfind('/') + 1).c_str(),
                p, p / b);
    return 0;
}
