// Trace callback table of the GUI programs and the construction counts of
// the GUI classes.
#include "outside/kelguibase_quillet/kelguibase.h"

#include <pthread.h>

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/runtime/sys_env.h"

namespace {

// Gives the trace code a table of plain functions and counts live GUI objects by class name. The
// two halves share no state. On the trace side, setOutputStream stores an atomic stream pointer
// that printLine loads for each line, so the stream can be switched while other threads print. On
// the counting side, constructions and destructions change one map under a mutex, and the report
// reads it under the same mutex.
std::atomic<std::FILE*>& outputStream() {
    static std::atomic<std::FILE*> stream{nullptr};
    return stream;
}

void setOutputStream(std::FILE* stream) { outputStream().store(stream); }

void printLine(const char* line, int /*kind*/) {
    std::FILE* stream = outputStream().load();
    if (stream == nullptr) stream = stdout;
    std::fputs(line ? line : "", stream);
    // Flushing each line keeps it from being lost in the buffer if the process ends abruptly.
    std::fflush(stream);
}

const char* processGetenv(const char* name) { return name ? std::getenv(name) : nullptr; }

std::uint64_t engineTimeMs() { return getSystemTimeMs(); }

void lockMutex(void* mutex) { static_cast<std::mutex*>(mutex)->lock(); }
void unlockMutex(void* mutex) { static_cast<std::mutex*>(mutex)->unlock(); }

// Object name of the calling thread's QThread, else its system name.
void qtThreadName(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    QByteArray name = QThread::currentThread()->objectName().toUtf8();
    if (name.isEmpty()) {
        // Linux thread names take up to 15 bytes plus the terminator. The zeroed buffer reads as
        // an empty name if the call fails.
        char system[16] = {};
        pthread_getname_np(pthread_self(), system, sizeof system);
        name = system;
    }
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", name.constData());
}

struct LeakCounts {
    std::mutex mutex;
    std::map<QString, long> live;
};

LeakCounts& leakCounts() {
    static LeakCounts counts;
    return counts;
}

void addToCount(const QString& className, long delta) {
    LeakCounts& c = leakCounts();
    const std::lock_guard<std::mutex> lock(c.mutex);
    // A class seen for the first time starts at 0, and its entry stays in the map when the count
    // returns to 0.
    c.live[className] += delta;
}

}  // namespace

dbg_callback_fn_t* getCallBackFunctions() {
    static std::mutex traceMutex;
    // The entries are positional and must follow the member order of dbg_callback_fn_t. The mutex
    // pointer must refer to a std::mutex, because lockMutex and unlockMutex cast it back to that
    // type.
    static dbg_callback_fn_t table = {
        lockMutex, unlockMutex,  &traceMutex, nullptr,         nullptr,   nullptr,
        nullptr,   engineTimeMs, nullptr,     setOutputStream, printLine, processGetenv,
    };
    return &table;
}

// Changes the shared table in place without a lock, so it belongs before other threads use the
// table.
void qtDbgCallbackSetup() { getCallBackFunctions()->threadName = qtThreadName; }

void MemLeakTracer::allocateObject(const QString& className) { addToCount(className, 1); }

void MemLeakTracer::deallocateObject(const QString& className) { addToCount(className, -1); }

void MemLeakTracer::printReport(bool /*atExit*/) {
    LeakCounts& c = leakCounts();
    const std::lock_guard<std::mutex> lock(c.mutex);
    for (const auto& [className, count] : c.live) {
        // A negative count is printed too: one construction and two destructions show as -1.
        if (count != 0)
            std::fprintf(stderr, "MemLeakTracer: %s: %ld object(s) not destroyed\n",
                         className.toUtf8().constData(), count);
    }
    std::fflush(stderr);
}
