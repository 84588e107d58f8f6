// GoogleTest main for tests that fetch: the process is set up as the program sets itself up,
// before any test starts a thread.
#include <gtest/gtest.h>

#include "app/process.h"

int main(int argc, char** argv) {
    tq::app::initProcess();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
