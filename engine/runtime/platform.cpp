#include "engine/runtime/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::uint64_t realClock() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

std::atomic<PlatformClockFn> g_clock{nullptr};

}  // namespace

std::string Platform_userProfileDir() {
    std::string dir = envOrEmpty("USERPROFILE");
    if (dir.empty()) dir = envOrEmpty("HOME");
    return dir;
}

std::string Platform_tempDir() {
    std::string dir = envOrEmpty("TMP");
    if (dir.empty()) dir = envOrEmpty("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    return dir;
}

std::string Platform_dirName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Platform_baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Platform_joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool Platform_isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool Platform_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool Platform_isReadable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

bool Platform_isWritable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool Platform_isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Platform_modificationTime(const std::string& path, std::int64_t* unixSeconds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (unixSeconds) *unixSeconds = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

bool Platform_fileSize(const std::string& path, std::uint64_t* bytes) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (bytes) *bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool Platform_makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && Platform_isDirectory(path);
}

bool Platform_removeDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

int Platform_countDirectoryEntries(const std::string& path, int limit) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return -1;
    int entries = 0;
    while (entries < limit && readdir(dir) != nullptr) ++entries;
    closedir(dir);
    return entries;
}

PlatformCreateResult Platform_createFileExclusive(const std::string& path, std::FILE** file) {
    *file = nullptr;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return errno == EEXIST ? PlatformCreateResult::AlreadyExists : PlatformCreateResult::Failed;
    std::FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        close(fd);
        unlink(path.c_str());
        return PlatformCreateResult::Failed;
    }
    *file = stream;
    return PlatformCreateResult::Created;
}

int Platform_processId() { return static_cast<int>(getpid()); }

void Platform_randomBytes(void* buf, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buf);
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fputs("random source failed\n", stderr);
            std::abort();
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

std::uint64_t Platform_nowUtcNanoseconds() {
    const PlatformClockFn fn = g_clock.load(std::memory_order_relaxed);
    return fn ? fn() : realClock();
}

void Platform_setClockSource(PlatformClockFn fn) { g_clock.store(fn, std::memory_order_relaxed); }

void Platform_sleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
