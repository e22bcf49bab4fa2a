// GoogleTest main of the GUI test programs: one QApplication for the
// process (none for listing the tests), on the offscreen platform. With the option --kel-x11 (the X11
// suites) it runs on the X server of DISPLAY instead, and skips every test
// when there is none.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

namespace {

class SkipWithoutDisplay : public ::testing::Environment {
public:
    void SetUp() override { GTEST_SKIP() << "X11 test without a display (run it under xvfb-run)"; }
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
    setenv("QT_QPA_PLATFORM", x11 && haveDisplay ? "xcb" : "offscreen", 1);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (x11 && !haveDisplay) ::testing::AddGlobalTestEnvironment(new SkipWithoutDisplay);
    return RUN_ALL_TESTS();
}
