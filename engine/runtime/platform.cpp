// Platform layer on Linux (see platform.h): environment folders, path text,
// file checks, directory creation and listing, exclusive file creation, the
// process id, random bytes from getrandom(2), the UTC clock with a
// replaceable source, and pages of private anonymous memory that are returned
// to zeros at the cost of what was written, the pages told apart by their
// /proc/self/pagemap entries.
//
// Invariants: the clock source is one atomic pointer, null for the real
// clock. Memory of Platform_mapZeroedPages starts a page and spans whole
// pages, mapped private and anonymous, readable and writable. Before
// Platform_zeroWrittenPages changes a page it has read the entries of the
// whole range; when its count is within the limit, every byte of the range
// then reads as zero, the pages still resident are exactly the pages counted
// (held by this process alone, or in a run the kernel would not take back,
// each cleared in place), and every other page has no frame behind it. That
// memory is searched by a leak checker only while it is registered.
#include "engine/runtime/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// A leak checker linked in (address sanitizer builds): mapped memory holding
// live state is registered with it as a region to search for pointers.
#if defined(__SANITIZE_ADDRESS__)
#define KEL_PLATFORM_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KEL_PLATFORM_LEAK_CHECKER 1
#endif
#endif
#ifndef KEL_PLATFORM_LEAK_CHECKER
#define KEL_PLATFORM_LEAK_CHECKER 0
#endif
#if KEL_PLATFORM_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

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

namespace {

// Entry bits of /proc/self/pagemap (the kernel's admin-guide/mm/pagemap):
// page present, page swapped out (or any other non-empty entry), page mapped
// by this process only.
constexpr std::uint64_t kPagemapPresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kPagemapSwapped = std::uint64_t{1} << 62;
constexpr std::uint64_t kPagemapExclusive = std::uint64_t{1} << 56;

std::size_t pageBytes() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

std::size_t wholePages(std::size_t size, std::size_t page) { return (size + page - 1) / page * page; }

// Pagemap entries of the pages [first, first + count); false when they cannot be read.
bool readPagemap(int fd, std::uintptr_t firstPage, std::size_t count, std::uint64_t* entries) {
    const std::size_t bytes = count * sizeof(std::uint64_t);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = pread(fd, reinterpret_cast<char*>(entries) + got, bytes - got,
                                static_cast<off_t>(firstPage * sizeof(std::uint64_t) + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == bytes;
}

// Calls visit(index, entry) for the pagemap entry of each page of [first,
// first + count) in order, read in pieces through one small buffer on the
// stack (the entries of a large range would fill pages of their own);
// false when the map cannot be read.
template <class Visit>
bool visitPagemap(std::uintptr_t firstPage, std::size_t count, Visit visit) {
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    constexpr std::size_t kPiece = 512;
    std::uint64_t entries[kPiece];
    bool ok = true;
    for (std::size_t done = 0; ok && done < count; done += kPiece) {
        const std::size_t n = std::min(kPiece, count - done);
        ok = readPagemap(fd, firstPage + done, n, entries);
        for (std::size_t i = 0; ok && i < n; ++i) visit(done + i, entries[i]);
    }
    close(fd);
    return ok;
}

bool heldByUsAlone(std::uint64_t entry) {
    return (entry & kPagemapPresent) != 0 && (entry & kPagemapExclusive) != 0;
}

bool holdsFrame(std::uint64_t entry) { return (entry & (kPagemapPresent | kPagemapSwapped)) != 0; }

}  // namespace

void* Platform_mapZeroedPages(std::size_t size) {
    const std::size_t page = pageBytes();
    if (size == 0 || page == 0) return nullptr;
    void* memory =
        mmap(nullptr, wholePages(size, page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void Platform_unmapPages(void* memory, std::size_t size) {
    const std::size_t page = pageBytes();
    if (memory != nullptr && size != 0 && page != 0) munmap(memory, wholePages(size, page));
}

long Platform_zeroWrittenPages(void* memory, std::size_t size, long maxClearedPages) {
    if (size == 0) return 0;
    const std::size_t page = pageBytes();
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    if (page == 0 || memory == nullptr || begin % page != 0) return -1;
    const std::size_t pages = wholePages(size, page) / page;

    // Every entry is read before a page changes: first the pages to clear in
    // place are counted, then the range is read again as it is cleared.
    long counted = 0;
    if (!visitPagemap(begin / page, pages,
                      [&](std::size_t, std::uint64_t entry) { counted += heldByUsAlone(entry) ? 1 : 0; }))
        return -1;
    if (counted > maxClearedPages) return counted;

    // Runs of pages to give back, one call each; a run the kernel refuses is
    // cleared in place instead.
    long cleared = 0;
    auto* const bytes = static_cast<unsigned char*>(memory);
    auto giveBack = [&](std::size_t first, std::size_t count) {
        if (count == 0 || madvise(bytes + first * page, count * page, MADV_DONTNEED) == 0) return;
        std::memset(bytes + first * page, 0, count * page);
        cleared += static_cast<long>(count);
    };
    std::size_t runStart = 0;
    std::size_t runLength = 0;
    std::size_t reached = 0;
    const bool read = visitPagemap(begin / page, pages, [&](std::size_t i, std::uint64_t entry) {
        reached = i + 1;
        if (!holdsFrame(entry)) return;
        if (heldByUsAlone(entry)) {
            std::memset(bytes + i * page, 0, page);
            ++cleared;
            return;
        }
        if (runLength > 0 && runStart + runLength == i) {
            ++runLength;
            return;
        }
        giveBack(runStart, runLength);
        runStart = i;
        runLength = 1;
    });
    giveBack(runStart, runLength);
    // A map that cannot be read again: the pages not reached are given back
    // whole, so the range reads as zero all the same.
    if (!read) giveBack(reached, pages - reached);
    return cleared;
}

void Platform_registerLeakScanRegion(const void* memory, std::size_t size) {
#if KEL_PLATFORM_LEAK_CHECKER
    const std::size_t page = pageBytes();
    if (memory != nullptr && page != 0) __lsan_register_root_region(memory, wholePages(size, page));
#else
    (void)memory;
    (void)size;
#endif
}

void Platform_unregisterLeakScanRegion(const void* memory, std::size_t size) {
#if KEL_PLATFORM_LEAK_CHECKER
    const std::size_t page = pageBytes();
    if (memory != nullptr && page != 0) __lsan_unregister_root_region(memory, wholePages(size, page));
#else
    (void)memory;
    (void)size;
#endif
}
