// GoogleTest main of the engine and console test programs: every test starts
// from the process-wide state of a fresh process (see process_state.h).
#include <gtest/gtest.h>

#include "tests/support/process_state.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kel::test::installProcessStateGuard();
    return RUN_ALL_TESTS();
}
