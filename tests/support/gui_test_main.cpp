// GoogleTest main of the GUI test programs: one QApplication for the
// process (none for listing the tests), on the offscreen platform. With the
// option --kel-x11 (the X11 and desktop suites) it runs on the X server of
// DISPLAY instead; when there is none, every test is skipped on its own
// ("[  SKIPPED ]", which ctest counts as skipped), never passed.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

namespace {

// Skips each test as it starts: the skip is recorded in that test's own
// result, so its body never runs. (A skip in a global environment's SetUp
// ends the run with every test counted as passed.)
class SkipEachTestWithoutDisplay : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& /*test*/) override { skip(); }

private:
    static void skip() {
        GTEST_SKIP() << "X11 test without a display (DISPLAY is unset; run it under xvfb-run)";
    }
};

// Removes the option from argv; true when it was there.
bool takeOption(int* argc, char** argv, const char* option) {
    bool found = false;
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            found = true;
        else
            argv[out++] = argv[i];
    }
    *argc = out;
    argv[out] = nullptr;
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const bool x11 = takeOption(&argc, argv, "--kel-x11");
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // discovery needs no application
    const char* display = std::getenv("DISPLAY");
    const bool haveDisplay = display != nullptr && *display != '\0';
    // Without a display the fixtures' constructors and destructors still run
    // (offscreen); the skip keeps SetUp and the test body from running.
    setenv("QT_QPA_PLATFORM", x11 && haveDisplay ? "xcb" : "offscreen", 1);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (x11 && !haveDisplay)
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipEachTestWithoutDisplay);
    return RUN_ALL_TESTS();
}
