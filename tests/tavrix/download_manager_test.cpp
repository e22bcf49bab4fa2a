// Download manager against real servers on 127.0.0.1: Python's http.server
// with small handlers (tests/tavrix/servers/http_server.py) and pyftpdlib
// (tests/tavrix/servers/ftp_server.py), plus file:// URLs; and against servers
// that misbehave on purpose (hostile_http_server.py, hostile_ftp_server.py).
#include "tavrix/download_manager.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"
#include "tests/support/trace_history.h"
#include "tests/tavrix/server_process.h"

namespace {

using kel::test::readFile;
using kel::test::ServerProcess;
using kel::test::TempDir;
using kel::test::TraceCapture;
using kel::test::writeFile;

constexpr Kel::DownloadTransferLimits kDefaultLimits = Kel::kDefaultDownloadTransferLimits;

constexpr int kDataBytes = 100000;

std::string dataBytes() {
    std::string s(kDataBytes, '\0');
    for (int i = 0; i < kDataBytes; ++i) s[i] = char((i * 131 + 7) & 0xff);
    return s;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Seconds since start.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Turns on the manager's trace lines (detail level 1: why a transfer ended)
// for the test; no line is printed, the history ring keeps them. The
// process-state guard turns the trace off again after the test.
void traceTransfers() {
    dbg_Init(nullptr, 1, 0, 256);
    g_dbgLevelMask |= KEL_LEVEL_DETAIL1;
}

// True when a line traced since the capture began contains text.
bool traced(const TraceCapture& trace, const std::string& text) {
    for (const std::string& line : trace.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The lines traced since the capture began, oldest first, for a message.
std::string tracedLines(const TraceCapture& trace) {
    std::string text;
    for (const std::string& line : trace.lines()) text.insert(0, line);
    return text;
}

class Progress : public Kel::DownloadCallbackObject {
public:
    void progress(double fraction) override { fractions.push_back(fraction); }
    std::vector<double> fractions;
};

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                 "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        ASSERT_TRUE(writeFile(served_.file("data.bin"), dataBytes()));
        ASSERT_TRUE(writeFile(served_.file("small.txt"), "hello\n"));
        Kel::DownloadManager::setTransferLimits(Kel::kDefaultDownloadTransferLimits);
    }
    void TearDown() override { Kel::DownloadManager::setTransferLimits(Kel::kDefaultDownloadTransferLimits); }

    // URL of path on the server of the script, started on first use over the served folder.
    std::string serverUrl(std::unique_ptr<ServerProcess>& server, const char* script, const char* scheme,
                          const std::string& path) {
        if (!server)
            server = std::make_unique<ServerProcess>(script, std::vector<std::string>{served_.path()});
        EXPECT_TRUE(server->running());
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server->port()) + path;
    }
    std::string http(const std::string& path) {
        return serverUrl(httpServer_, "tests/tavrix/servers/http_server.py", "http", path);
    }
    std::string ftp(const std::string& path) {
        return serverUrl(ftpServer_, "tests/tavrix/servers/ftp_server.py", "ftp", path);
    }

    TempDir served_;
    TempDir work_;
    std::unique_ptr<ServerProcess> httpServer_;
    std::unique_ptr<ServerProcess> ftpServer_;
};

TEST_F(Download, ExistsReportsTheSizeByHttpHeadFtpSizeAndFile) {
    Kel::DownloadManager dm;
    const std::vector<std::string> urls = {http("/files/data.bin"), http("/redirect/data.bin"),
                                           ftp("/data.bin"), "file://" + served_.file("data.bin")};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        int size = 12345;
        EXPECT_TRUE(dm.exists(url, &size));
        EXPECT_EQ(size, kDataBytes);
    }
    EXPECT_TRUE(dm.exists(http("/files/small.txt"), nullptr));
    // The same handle then downloads whole bodies again (GET, not HEAD), as
    // the finder does after each existence check.
    for (const std::string& url : {http("/files/data.bin"), ftp("/data.bin")}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(dm.download(url, work_.file("after")));
        EXPECT_EQ(readFile(work_.file("after")), dataBytes());
    }
}

TEST_F(Download, DownloadedFilesHoldTheServedBytes) {
    Kel::DownloadManager dm;
    const std::vector<std::string> urls = {http("/files/data.bin"), http("/redirect/data.bin"),
                                           http("/nolength/data.bin"), ftp("/data.bin"),
                                           "file://" + served_.file("data.bin")};
    int n = 0;
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const std::string target = work_.file("out" + std::to_string(n++));
        EXPECT_TRUE(dm.download(url, target));
        EXPECT_EQ(readFile(target), dataBytes());
    }
    EXPECT_EQ(listDir(work_.path()).size(), urls.size());  // no partial files left beside them
}

// After a 404 (HTTP) or 550 (FTP) the file counts as missing with size 0,
// and downloading it fails without creating anything.
TEST_F(Download, MissingFilesAreReportedAndNotDownloaded) {
    const std::vector<std::string> urls = {http("/files/missing.bin"), ftp("/missing.bin"),
                                           "file://" + served_.file("missing.bin")};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        Kel::DownloadManager dm;
        int size = 77;
        EXPECT_FALSE(dm.exists(url, &size));
        EXPECT_EQ(size, 0);
        EXPECT_FALSE(dm.download(url, work_.file("missing.bin")));
        EXPECT_FALSE(exists(work_.file("missing.bin")));
    }
    EXPECT_TRUE(listDir(work_.path()).empty());
}

// A file URL reports progress as libcurl did: twice 0 before the body, the
// fraction after each block of 16,384 bytes, four times the end.
TEST_F(Download, FileUrlProgressAsLibcurlReportedIt) {
    Kel::DownloadManager dm;
    Progress progress;
    dm.setCallbackObject(&progress);
    ASSERT_TRUE(dm.download("file://" + served_.file("data.bin"), work_.file("a")));
    std::vector<double> expected = {0.0, 0.0};
    for (int done = 16384; done < kDataBytes; done += 16384) expected.push_back(double(done) / kDataBytes);
    expected.insert(expected.end(), 5, 1.0);
    EXPECT_EQ(progress.fractions, expected);

    // An empty file: no body, no file, six reports of 0.
    ASSERT_TRUE(writeFile(served_.file("empty"), ""));
    progress.fractions.clear();
    EXPECT_TRUE(dm.download("file://" + served_.file("empty"), work_.file("b")));
    EXPECT_FALSE(exists(work_.file("b")));
    EXPECT_EQ(progress.fractions, std::vector<double>(6, 0.0));
}

// The root folder is a folder like any other: no file, no success.
TEST_F(Download, FileUrlOfTheRootFolderFails) {
    for (const std::string url : {"file:///", "file://localhost/"}) {
        SCOPED_TRACE(url);
        Kel::DownloadManager dm;
        int size = 5;
        EXPECT_FALSE(dm.exists(url, &size));
        EXPECT_EQ(size, 0);
        EXPECT_FALSE(dm.download(url, work_.file("root")));
        EXPECT_TRUE(listDir(work_.path()).empty());
    }
}

TEST(CurlLibrary, LoadsTheSystemLibraryAndNamesWhatIsMissing) {
    std::string error;
    EXPECT_NE(Kel::loadCurlFunctions("libcurl.so.4", &error).get(), nullptr) << error;
    error.clear();
    EXPECT_EQ(Kel::loadCurlFunctions("libkel-no-such-library.so.4", &error).get(), nullptr);
    EXPECT_NE(error.find("libkel-no-such-library.so.4"), std::string::npos) << error;
    // A library without the functions.
    error.clear();
    EXPECT_EQ(Kel::loadCurlFunctions("libz.so.1", &error).get(), nullptr);
    EXPECT_EQ(error, "libz.so.1 lacks curl_easy_init");
}

// An HTTP error status fails the very first transfer of a manager too.
TEST_F(Download, ErrorStatusFailsADownloadWithoutAnExistenceCheckFirst) {
    Kel::DownloadManager dm;
    EXPECT_FALSE(dm.download(http("/files/missing.bin"), work_.file("x")));
    EXPECT_TRUE(listDir(work_.path()).empty());
    EXPECT_TRUE(dm.download(http("/files/small.txt"), work_.file("x")));
    EXPECT_EQ(readFile(work_.file("x")), "hello\n");
}

TEST_F(Download, ServerWithoutContentLength) {
    Kel::DownloadManager dm;
    int size = 0;
    EXPECT_FALSE(dm.exists(http("/nolength/small.txt"), &size));
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(dm.download(http("/nolength/small.txt"), work_.file("s")));
    EXPECT_EQ(readFile(work_.file("s")), "hello\n");
}

TEST_F(Download, EmptyFileSucceedsWithoutCreatingOrTouchingTheTarget) {
    Kel::DownloadManager dm;
    int size = 5;
    EXPECT_FALSE(dm.exists(http("/empty"), &size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(dm.download(http("/empty"), work_.file("new")));
    EXPECT_FALSE(exists(work_.file("new")));
    ASSERT_TRUE(writeFile(work_.file("old"), "previous"));
    EXPECT_TRUE(dm.download(http("/empty"), work_.file("old")));
    EXPECT_EQ(readFile(work_.file("old")), "previous");
}

TEST_F(Download, BodyBrokenOffLeavesTheTargetAsItWas) {
    Kel::DownloadManager dm;
    EXPECT_FALSE(dm.download(http("/broken"), work_.file("new")));
    EXPECT_FALSE(exists(work_.file("new")));
    ASSERT_TRUE(writeFile(work_.file("old"), "previous"));
    EXPECT_FALSE(dm.download(http("/broken"), work_.file("old")));
    EXPECT_EQ(readFile(work_.file("old")), "previous");
    EXPECT_EQ(listDir(work_.path()), std::vector<std::string>{"old"});
}

TEST_F(Download, RefusedConnectionFails) {
    // A port that was free a moment ago: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    close(s);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/files/data.bin";
    Kel::DownloadManager dm;
    int size = 9;
    EXPECT_FALSE(dm.exists(url, &size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(dm.download(url, work_.file("x")));
    EXPECT_TRUE(listDir(work_.path()).empty());
}

// A length beyond the int range is reported as the largest int, never as a
// wrapped negative size.
TEST_F(Download, LengthBeyondTheIntRangeSaturates) {
    Kel::DownloadManager dm;
    int size = 0;
    EXPECT_TRUE(dm.exists(http("/huge"), &size));
    EXPECT_EQ(size, 2147483647);
}

// A listening socket whose accept queue is full drops further connection
// requests, so a connect never completes. Without a low-speed limit only a
// connect time-out ends such a transfer before the kernel gives up on the
// connect (after its SYN retries, two minutes, as "Couldn't connect to
// server"): libcurl's "Timeout was reached" comes from the connect time-out,
// lowered to 1 s, and the transfer ends before the default one (30 s) could
// have ended it.
TEST_F(Download, ConnectTimeOutEndsAConnectThatNeverCompletes) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The accept queue of a backlog of 0 holds one connection: full once the
    // filler's is in it (the listener then reads as readable).
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(filler, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pollfd queued{listener, POLLIN, 0};
    ASSERT_EQ(poll(&queued, 1, -1), 1);

    traceTransfers();
    Kel::DownloadManager::setTransferLimits({1, 0, 0});
    Kel::DownloadManager dm;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/files/data.bin";
    const TraceCapture trace;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dm.download(url, work_.file("x")));
    const double seconds = secondsSince(start);
    EXPECT_TRUE(traced(trace, url + ": Timeout was reached")) << tracedLines(trace);
    EXPECT_GE(seconds, 0.8);
    EXPECT_LT(seconds, kDefaultLimits.connectTimeoutSeconds) << "ended by the default connect time-out";
    EXPECT_TRUE(listDir(work_.path()).empty());
    close(filler);
    close(listener);
}

// Below 1,000 bytes/s for 2 s ends the transfer; the server sends 100 bytes
// and then nothing for 600 s. The low-speed limit ends it (the manager's
// watch or libcurl's own check, whichever looks first), before the default
// limits' window (60 s) could have ended it.
TEST_F(Download, StalledServerEndsWithinTheLowSpeedWindow) {
    traceTransfers();
    Kel::DownloadManager::setTransferLimits({5, 1000, 2});
    Kel::DownloadManager dm;
    const std::string url = http("/stall");
    const TraceCapture trace;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dm.download(url, work_.file("x")));
    const double seconds = secondsSince(start);
    EXPECT_TRUE(traced(trace, url + ": below 1000 bytes/s for 2 s") ||
                traced(trace, url + ": Timeout was reached"))
        << tracedLines(trace);
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, kDefaultLimits.lowSpeedTimeSeconds) << "ended by the default low-speed window";
    EXPECT_TRUE(listDir(work_.path()).empty());
}

// Without a low-speed limit a stalled download (the server sends 100 bytes
// and then nothing for 600 s) ends only when the cancel flag or the server
// ends it: the flag, set once the server holds the request, ends it while
// the server still holds it.
TEST_F(Download, CancelFlagEndsAStalledDownloadButNoExistenceCheck) {
    traceTransfers();
    Kel::DownloadManager::setTransferLimits({kDefaultLimits.connectTimeoutSeconds, 0, 0});
    ServerProcess server("tests/tavrix/servers/http_server.py", {served_.path()}, true);
    ASSERT_TRUE(server.running());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    Kel::DownloadManager dm;
    bool cancel = false;
    dm.setCancelFlag(&cancel);
    std::atomic<bool> ended{false};
    std::atomic<unsigned long> held{0};
    std::thread setter([&] {
        while (!ended) {
            bool asked = false;
            for (const std::string& r : server.requests()) asked = asked || r.rfind("GET /stall", 0) == 0;
            if (asked && (held = kel::test::heldRequest(server.port())) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        __atomic_store_n(&cancel, true, __ATOMIC_RELAXED);
    });
    const TraceCapture trace;
    EXPECT_FALSE(dm.download(base + "/stall", work_.file("x")));
    ended = true;
    setter.join();
    ASSERT_NE(held.load(), 0u) << "the download ended before the server held it: " << tracedLines(trace);
    EXPECT_TRUE(kel::test::clientEndedHeldRequest(server.port(), held));
    EXPECT_TRUE(traced(trace, base + "/stall: cancelled")) << tracedLines(trace);
    EXPECT_TRUE(listDir(work_.path()).empty());
    // With the flag set, existence checks still ask; downloads end at once.
    int size = 0;
    EXPECT_TRUE(dm.exists(base + "/files/small.txt", &size));
    EXPECT_EQ(size, 6);
    EXPECT_FALSE(dm.download(base + "/files/small.txt", work_.file("y")));
    EXPECT_TRUE(listDir(work_.path()).empty());
    // Cleared again, the same manager downloads.
    cancel = false;
    EXPECT_TRUE(dm.download(base + "/files/small.txt", work_.file("y")));
    EXPECT_EQ(readFile(work_.file("y")), "hello\n");
}

TEST_F(Download, IntoAMissingDirectoryFailsAndCreatesNothing) {
    Kel::DownloadManager dm;
    EXPECT_FALSE(dm.download(http("/files/small.txt"), work_.file("no/such/dir/x")));
    EXPECT_FALSE(dm.download(ftp("/small.txt"), work_.file("no/x")));
    EXPECT_TRUE(listDir(work_.path()).empty());
}

TEST_F(Download, ProgressReportsFractionsOfTheCurrentFile) {
    Kel::DownloadManager dm;
    Progress progress;
    dm.setCallbackObject(&progress);
    ASSERT_TRUE(dm.download(http("/files/data.bin"), work_.file("a")));
    ASSERT_FALSE(progress.fractions.empty());
    for (std::size_t i = 0; i < progress.fractions.size(); ++i) {
        EXPECT_GE(progress.fractions[i], 0.0);
        EXPECT_LE(progress.fractions[i], 1.0);
        if (i > 0) {
            EXPECT_GE(progress.fractions[i], progress.fractions[i - 1]);
        }
    }
    EXPECT_EQ(progress.fractions.back(), 1.0);

    // Without a total from the server every report is 0.
    progress.fractions.clear();
    ASSERT_TRUE(dm.download(http("/nolength/data.bin"), work_.file("b")));
    ASSERT_FALSE(progress.fractions.empty());
    for (double f : progress.fractions) EXPECT_EQ(f, 0.0);

    // An existence check in between does not report; the next download does again.
    progress.fractions.clear();
    ASSERT_TRUE(dm.exists(http("/files/data.bin"), nullptr));
    EXPECT_TRUE(progress.fractions.empty());
    ASSERT_TRUE(dm.download(ftp("/data.bin"), work_.file("c")));
    ASSERT_FALSE(progress.fractions.empty());
    EXPECT_EQ(progress.fractions.back(), 1.0);
}

// The HTTP server also answers proxy requests with "proxied " + URL.
TEST_F(Download, ProxyAndNoProxySettings) {
    Kel::DownloadManager dm;
    const std::string proxy = http("");
    const std::string direct = http("/files/small.txt");
    ASSERT_TRUE(dm.setProxy(proxy));
    ASSERT_TRUE(dm.download("http://station.invalid/a.txt", work_.file("p")));
    EXPECT_EQ(readFile(work_.file("p")), "proxied http://station.invalid/a.txt");
    ASSERT_TRUE(dm.download(direct, work_.file("q")));
    EXPECT_EQ(readFile(work_.file("q")), "proxied " + direct);

    // Two hosts, joined by a comma: the second one bypasses the proxy.
    ASSERT_TRUE(dm.setNoProxy({"other.invalid", "127.0.0.1"}));
    ASSERT_TRUE(dm.download(direct, work_.file("r")));
    EXPECT_EQ(readFile(work_.file("r")), "hello\n");
    ASSERT_TRUE(dm.download("http://station.invalid/a.txt", work_.file("s")));
    EXPECT_EQ(readFile(work_.file("s")), "proxied http://station.invalid/a.txt");

    // No hosts: the empty list, everything goes through the proxy again.
    ASSERT_TRUE(dm.setNoProxy({}));
    ASSERT_TRUE(dm.download(direct, work_.file("t")));
    EXPECT_EQ(readFile(work_.file("t")), "proxied " + direct);

    // An empty proxy text turns the proxy off.
    ASSERT_TRUE(dm.setProxy(""));
    ASSERT_TRUE(dm.download(direct, work_.file("u")));
    EXPECT_EQ(readFile(work_.file("u")), "hello\n");
}

// ---------------------------------------------------------------------------
// Misbehaving servers. Every case checks the results of an existence check
// and of downloads to a new name and onto an older file, that a failure
// writes no target, leaves the older file byte for byte and no temporary
// file, and that nothing is printed. An operation expected to fail runs with
// the limits lowered as a user trying them would (2 s to connect, below
// 1,000 bytes/s for 2 s) and ends before the default limits could have ended
// it: a server that holds a request (600 s) is left by the lowered limits.
// One expected to succeed runs with the default limits, which a transfer
// the server answers never meets however slow the machine (the lowered
// ones end a redirect chain of 30, no data until its last answer, once the
// chain takes 2 s).

constexpr Kel::DownloadTransferLimits kLoweredLimits = {2, 1000, 2};

enum class Server { Http, HostileHttp, Ftp, FtpMuteAfterLogin, FtpMuteSize, FtpMuteRetr, File };

struct HostileCase {
    const char* name;
    Server server;
    // After the server's base URL ("file://" + the served folder for File);
    // "{ftp}" stands for the base URL of the well-behaved FTP server.
    const char* path;
    bool exists;
    int size;
    bool downloads;  // the served data.bin
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

// clang-format off
const HostileCase kHostileCases[] = {
    // name                   server                     path                     exists  size        downloads
    {"RedirectChainOf1",      Server::HostileHttp,       "/chain/1/data.bin",     true,   kDataBytes, true},
    {"RedirectChainOf5",      Server::HostileHttp,       "/chain/5/data.bin",     true,   kDataBytes, true},
    {"RedirectChainOf30",     Server::HostileHttp,       "/chain/30/data.bin",    true,   kDataBytes, true},
    {"RedirectChainOf31",     Server::HostileHttp,       "/chain/31/data.bin",    false,  0,          false},
    {"SelfRedirectLoop",      Server::HostileHttp,       "/loop",                 false,  0,          false},
    {"Status302NoLocation",   Server::HostileHttp,       "/status/302",           false,  0,          false},
    {"Status301NoLocation",   Server::HostileHttp,       "/status/301",           false,  0,          false},
    {"Status304",             Server::HostileHttp,       "/status/304",           false,  0,          false},
    {"Status399",             Server::HostileHttp,       "/status/399",           false,  0,          false},
    {"SilentHttpServer",      Server::HostileHttp,       "/silent",               false,  0,          false},
    {"StalledBody",           Server::Http,              "/stall",                true,   1000,       false},
    {"RedirectToFtpDirectory",Server::HostileHttp,       "/to?{ftp}/dir/",        false,  0,          false},
    {"FtpDirectory",          Server::Ftp,               "/dir/",                 false,  0,          false},
    {"FtpDirectoryNoSlash",   Server::Ftp,               "/dir",                  false,  0,          false},
    {"FtpRoot",               Server::Ftp,               "/",                     false,  0,          false},
    {"FtpNameListing",        Server::Ftp,               "/data.bin;type=d",      false,  0,          false},
    {"FtpMuteAfterLogin",     Server::FtpMuteAfterLogin, "/data.bin",             false,  0,          false},
    {"FtpSizeUnanswered",     Server::FtpMuteSize,       "/data.bin",             false,  0,          false},
    {"FtpRetrUnanswered",     Server::FtpMuteRetr,       "/data.bin",             true,   kDataBytes, false},
    {"FileDirectory",         Server::File,              "/dir",                  false,  0,          false},
    {"FileDirectorySlash",    Server::File,              "/dir/",                 false,  0,          false},
};
// clang-format on

const std::string kOlderBytes = std::string("older file\0\xff\r\n", 15);

class HostileServer : public Download, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        Download::SetUp();
        ASSERT_EQ(mkdir(served_.file("dir").c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(served_.file("dir/a.txt"), "in a directory\n"));
        Kel::DownloadManager::setTransferLimits(kLoweredLimits);
    }

    std::string start(std::unique_ptr<ServerProcess>& server, const char* script, const char* scheme,
                      std::vector<std::string> args) {
        args.insert(args.begin(), served_.path());
        server = std::make_unique<ServerProcess>(script, args);
        EXPECT_TRUE(server->running());
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server->port());
    }

    std::string baseUrl(Server server) {
        switch (server) {
            case Server::Http:
                return http("");
            case Server::Ftp:
                return ftp("");
            case Server::HostileHttp:
                return start(hostile_, "tests/tavrix/servers/hostile_http_server.py", "http", {});
            case Server::FtpMuteAfterLogin:
                return startMuteFtp("login");
            case Server::FtpMuteSize:
                return startMuteFtp("SIZE");
            case Server::FtpMuteRetr:
                return startMuteFtp("RETR");
            case Server::File:
                return "file://" + served_.path();
        }
        return "";
    }
    std::string startMuteFtp(const char* mute) {
        return start(hostile_, "tests/tavrix/servers/hostile_ftp_server.py", "ftp", {mute});
    }

    std::unique_ptr<ServerProcess> hostile_;
};

// Runs one operation of the manager, expected to give EXPECTED, and expects
// it to print nothing. Expected to fail, it runs with the lowered limits and
// must end before the default limits could have ended it (the shortest of
// them: no time-out of theirs ends a transfer before it); expected to
// succeed, with the default limits (a limit that ended it would fail it).
template <class Operation>
auto runQuietly(const char* what, bool expected, Operation operation) {
    Kel::DownloadManager::setTransferLimits(expected ? kDefaultLimits : kLoweredLimits);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const auto result = operation();
    const double seconds = secondsSince(start);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(what);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    if (!expected) {
        EXPECT_LT(seconds, std::min(kDefaultLimits.connectTimeoutSeconds, kDefaultLimits.lowSpeedTimeSeconds))
            << "ended by a default limit";
    }
    return result;
}

TEST_P(HostileServer, EndsWithinTheLimitsAndWritesOnlyDeliveredFiles) {
    const HostileCase& c = GetParam();
    std::string url = baseUrl(c.server) + c.path;
    if (const std::size_t at = url.find("{ftp}"); at != std::string::npos) url.replace(at, 5, ftp(""));
    SCOPED_TRACE(url);
    const std::string fresh = work_.file("new");
    const std::string older = work_.file("old");
    ASSERT_TRUE(writeFile(older, kOlderBytes));

    Kel::DownloadManager dm;
    int size = 12345;
    EXPECT_EQ(runQuietly("exists", c.exists, [&] { return dm.exists(url, &size); }), c.exists);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(runQuietly("download to a new name", c.downloads, [&] { return dm.download(url, fresh); }),
              c.downloads);
    EXPECT_EQ(runQuietly("download onto an older file", c.downloads, [&] { return dm.download(url, older); }),
              c.downloads);
    if (c.downloads) {
        EXPECT_EQ(readFile(fresh), dataBytes());
        EXPECT_EQ(readFile(older), dataBytes());
    } else {
        EXPECT_FALSE(exists(fresh));
        EXPECT_EQ(readFile(older), kOlderBytes);
    }
    const std::vector<std::string> left = listDir(work_.path());
    const std::set<std::string> expected =
        c.downloads ? std::set<std::string>{"new", "old"} : std::set<std::string>{"old"};
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Download, HostileServer, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// A redirect loop whose every answer comes after 0.3 s: the watch of the
// data rate over the whole transfer, redirects included, ends it (libcurl's
// own check starts again with each request), long before the 31st redirect
// (at least 9.3 s in) would.
using HostileRedirectLoop = HostileServer;

TEST_F(HostileRedirectLoop, EndsByTheRateOfTheWholeChain) {
    traceTransfers();
    const std::string url = baseUrl(Server::HostileHttp) + "/loop";
    Kel::DownloadManager dm;
    const TraceCapture trace;
    EXPECT_FALSE(dm.download(url, work_.file("x")));
    EXPECT_TRUE(traced(trace, url + ": below 1000 bytes/s for 2 s")) << tracedLines(trace);
    EXPECT_TRUE(listDir(work_.path()).empty());
}

bool isValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Names of the folder's entries seen while a download runs.
class FolderWatch : public Kel::DownloadCallbackObject {
public:
    explicit FolderWatch(std::string dir) : dir_(std::move(dir)) {}
    void progress(double) override {
        for (const std::string& name : listDir(dir_)) seen.insert(name);
    }
    std::set<std::string> seen;

private:
    std::string dir_;
};

// Target names up to the file system's 255 bytes download over HTTP, FTP and
// file URLs, quietly; the temporary name beside the target fits as well and
// stays valid UTF-8 when the target's name is.
TEST_F(Download, TargetNamesUpToTheFileSystemLimitWork) {
    std::string twoByteName;
    for (int i = 0; i < 127; ++i) twoByteName += "\xc3\xa9";  // U+00E9
    twoByteName += 'a';
    ASSERT_EQ(twoByteName.size(), 255u);
    const std::vector<std::string> names = {std::string(241, 'n'), std::string(242, 'n'),
                                            std::string(250, 'n'), std::string(255, 'n'), twoByteName};
    const std::vector<std::string> urls = {http("/files/data.bin"), ftp("/data.bin"),
                                           "file://" + served_.file("data.bin")};
    Kel::DownloadManager dm;
    FolderWatch watch(work_.path());
    dm.setCallbackObject(&watch);
    for (const std::string& name : names) {
        for (const std::string& url : urls) {
            SCOPED_TRACE(url + " to a name of " + std::to_string(name.size()) + " bytes");
            watch.seen.clear();
            ASSERT_TRUE(runQuietly("download", true, [&] { return dm.download(url, work_.file(name)); }));
            EXPECT_EQ(readFile(work_.file(name)), dataBytes());
            EXPECT_EQ(listDir(work_.path()), std::vector<std::string>{name});
            // The temporary file alone was there while the body arrived.
            ASSERT_EQ(watch.seen.size(), 1u);
            const std::string temporary = *watch.seen.begin();
            EXPECT_NE(temporary, name);
            EXPECT_LE(temporary.size(), 255u);
            EXPECT_TRUE(isValidUtf8(temporary));
            ASSERT_EQ(std::remove(work_.file(name).c_str()), 0);
        }
    }

    // A body broken off leaves an older file of a 250-byte name as it was.
    const std::string older = work_.file(std::string(250, 'o'));
    ASSERT_TRUE(writeFile(older, "previous"));
    EXPECT_FALSE(runQuietly("broken body", false, [&] { return dm.download(http("/broken"), older); }));
    EXPECT_EQ(readFile(older), "previous");
    EXPECT_EQ(listDir(work_.path()), std::vector<std::string>{std::string(250, 'o')});
}

}  // namespace
