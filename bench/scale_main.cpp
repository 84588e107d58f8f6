// Scale figures for the whole program, each against a baseline taken in the same run. Run by
// hand (QT_QPA_PLATFORM=offscreen is set when no platform is named):
//   tq_bench_scale start [runs]        process start to the window shown, against a bare
//                                      QApplication with an empty QWidget
//   tq_bench_scale memory [addresses]  resident memory: bare Qt window, the program's window at
//                                      idle, after a pass over a loopback server
//   tq_bench_scale check [checks]      the cost of one check besides the network, against the
//                                      page text and search alone
//   tq_bench_scale responsive [checks] [rounds]
//                                      the window thread's answer to a posted no-op while two
//                                      chains write at full speed, into an empty results box and
//                                      into one of a million lines; the cost of an append in each
//   tq_bench_scale append [lines]      time per result line appended to the results box as it
//                                      fills up to `lines`
#include "scale.h"

using namespace tq::bench::scale;

int main(int argc, char** argv) {
    tq::app::initProcess();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    int qtArgc = 1;
    if (mode == "start")
        return benchStart(argv[0], n > 0 ? n : 15);
    if (mode == "memory")
        return benchMemory(qtArgc, argv, n > 0 ? n : 100000);
    if (mode == "check")
        return benchCheck(qtArgc, argv, n > 0 ? n : 20000);
    if (mode == "pass")
        return benchPass(qtArgc, argv, n > 0 ? n : 10000);
    if (mode == "responsive")
        return benchResponsive(qtArgc, argv, n > 0 ? n : 100000,
                               argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    if (mode == "append")
        return benchAppend(qtArgc, argv, n > 0 ? n : 1000000);
    std::fprintf(stderr, "usage: %s start|memory|check|pass|responsive|append [count]\n", argv[0]);
    return 2;
}
