// GUI-base library: the trace callback table and the construction counts.
#include "outside/kelguibase_quillet/kelguibase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(GuiCallbackTable, EnvironmentLookupIgnoresReceiverConf) {
    kel::test::ScopedUserEnv env;
    ASSERT_EQ(mkdir((env.home() + "/.vantoria").c_str(), 0777), 0);
    ASSERT_TRUE(kel::test::writeFile(env.home() + "/.vantoria/receiver.conf", "KEL_T_CONF=from file\n"));
    dbg_callback_fn_t* table = getCallBackFunctions();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(getCallBackFunctions(), table);
    EXPECT_EQ(table->getenv("KEL_T_CONF"), nullptr);
    setenv("KEL_T_CONF", "from environment", 1);
    EXPECT_STREQ(table->getenv("KEL_T_CONF"), "from environment");
    unsetenv("KEL_T_CONF");
    EXPECT_EQ(std::getenv("KEL_T_CONF"), nullptr);
}

TEST(GuiCallbackTable, LinesGoToTheStreamTheFrameworkOpened) {
    kel::test::TempDir dir;
    const std::string path = dir.file("trace.log");
    std::FILE* log = std::fopen(path.c_str(), "w");
    ASSERT_NE(log, nullptr);
    dbg_callback_fn_t* table = getCallBackFunctions();
    ASSERT_NE(table->lock, nullptr);
    table->lock(table->user);  // the table's own mutex: lock and unlock pair up
    table->unlock(table->user);
    table->logFileOpened(log);
    table->output("first line\n", 2);
    table->output("second line\n", 1);
    table->logFileOpened(nullptr);  // back to standard output
    std::fclose(log);
    EXPECT_EQ(kel::test::readFile(path), "first line\nsecond line\n");
}

TEST(GuiCallbackTable, QtSideNamesThreadsAfterTheirQThread) {
    dbg_callback_fn_t* table = getCallBackFunctions();
    qtDbgCallbackSetup();
    ASSERT_NE(table->threadName, nullptr);
    std::string seen;
    QThread* worker = QThread::create([&] {
        char name[16] = {};
        table->threadName(name, sizeof name);
        seen = name;
    });
    worker->setObjectName("tracer");
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(seen, "tracer");
}

TEST(MemLeakTracer, ReportsOnlyClassesWithObjectsLeft) {
    // Two threads construct and destroy at once; counts must not be lost.
    constexpr int kObjects = 20000;
    auto work = [] {
        for (int i = 0; i < kObjects; ++i) {
            MemLeakTracer::allocateObject("Balanced");
            MemLeakTracer::allocateObject("Leaky");
            MemLeakTracer::deallocateObject("Balanced");
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    MemLeakTracer::deallocateObject("Released twice");

    CaptureStderr();
    MemLeakTracer::printReport(true);
    const std::string report = GetCapturedStderr();
    EXPECT_EQ(report,
              "MemLeakTracer: Leaky: 40000 object(s) not destroyed\n"
              "MemLeakTracer: Released twice: -1 object(s) not destroyed\n");
}

TEST(MemLeakTracer, BalancedCountsPrintNothing) {
    MemLeakTracer::allocateObject("Window");
    MemLeakTracer::allocateObject("Window");
    MemLeakTracer::deallocateObject("Window");
    MemLeakTracer::deallocateObject("Window");
    CaptureStderr();
    MemLeakTracer::printReport(true);
    EXPECT_EQ(GetCapturedStderr(), "");
}

}  // namespace
