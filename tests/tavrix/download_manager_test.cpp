// Download manager against real servers on 127.0.0.1: Python's http.server
// with small handlers (tests/tavrix/servers/http_server.py) and pyftpdlib
// (tests/tavrix/servers/ftp_server.py), plus file:// URLs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavrix/download_manager.h"
#include "tests/support/test_env.h"
#include "tests/tavrix/server_process.h"

namespace {

using kel::test::readFile;
using kel::test::ServerProcess;
using kel::test::TempDir;
using kel::test::writeFile;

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

class Progress : public Kel::DownloadCallbackObject {
public:
    void progress(double fraction) override { fractions.push_back(fraction); }
    std::vector<double> fractions;
};

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        ASSERT_TRUE(writeFile(served_.file("data.bin"), dataBytes()));
        ASSERT_TRUE(writeFile(served_.file("small.txt"), "hello\n"));
        Kel::DownloadManager::setTransferLimits(Kel::kDefaultDownloadTransferLimits);
    }

    // URL of path on the server of the script, started on first use over the served folder.
    std::string serverUrl(std::unique_ptr<ServerProcess>& server, const char* script, const char* scheme,
                          const std::string& path) {
        if (!server) server = std::make_unique<ServerProcess>(script, std::vector<std::string>{served_.path()});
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
    const std::vector<std::string> urls = {http("/files/data.bin"), http("/redirect/data.bin"), ftp("/data.bin"),
                                           "file://" + served_.file("data.bin")};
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
// requests, so a connect never completes: the connect time-out (lowered to
// 1 s) ends the transfer.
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
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(c);
    }
    usleep(200000);

    Kel::DownloadManager::setTransferLimits({1, 1, 60});
    Kel::DownloadManager dm;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/files/data.bin";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dm.download(url, work_.file("x")));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.8);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(listDir(work_.path()).empty());
    for (int c : fillers) close(c);
    close(listener);
}

TEST_F(Download, StalledServerEndsWithinTheLowSpeedWindow) {
    // Below 1,000 bytes/s for 2 s ends the transfer; the server sends 100 bytes and stops.
    Kel::DownloadManager::setTransferLimits({5, 1000, 2});
    Kel::DownloadManager dm;
    const std::string url = http("/stall");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dm.download(url, work_.file("x")));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 8.0);
    EXPECT_TRUE(listDir(work_.path()).empty());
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

}  // namespace
