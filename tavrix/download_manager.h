// Download manager of the station finder: existence checks with the file
// size, downloads into local files, proxy settings and progress reports.
// file: URLs are read directly (tavrix/file_url.h); HTTP and FTP go through
// one libcurl easy handle. libcurl is loaded with dlopen on the first network
// URL of the process, so runs on local files never load it; when it cannot be
// loaded, network transfers fail with an error line in the trace.
//
// Transfers end with an error when the connection cannot be made within the
// connect time-out, when an FTP server leaves a command unanswered for the
// low-speed time, or when the data rate of the whole transfer, redirects
// included, stays below the low-speed limit for the low-speed time
// (DownloadTransferLimits), so a stalled server cannot hang the program. At
// most 30 redirects are followed.
//
// A transfer succeeds only when it delivered a file: a final HTTP status in
// 2xx, a completed FTP or file transfer, and never a directory (an FTP listing,
// a file:// directory). A download writes into a new file beside the target,
// created at the first data block, and renames it onto the target only when
// the transfer succeeded; otherwise the target is left as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Kel {

// Receiver of download progress: the finished fraction (0 to 1) of the file
// being transferred.
class DownloadCallbackObject {
public:
    virtual void progress(double fraction) = 0;

protected:
    ~DownloadCallbackObject() = default;
};

struct DownloadTransferLimits {
    long connectTimeoutSeconds;
    long lowSpeedBytesPerSecond;
    // Also the longest wait for the reply to an FTP command.
    long lowSpeedTimeSeconds;
};

// The limits every transfer starts with.
inline constexpr DownloadTransferLimits kDefaultDownloadTransferLimits = {30, 1, 60};

// The libcurl functions of the manager, loaded from the named library (a new
// dlopen handle per call, closed with the table); null with the reason in
// *error when the library cannot be loaded or lacks one of them.
struct CurlFunctions;
struct CurlFunctionsRelease {
    void operator()(CurlFunctions* functions) const;
};
using CurlFunctionsPtr = std::unique_ptr<CurlFunctions, CurlFunctionsRelease>;
CurlFunctionsPtr loadCurlFunctions(const char* library, std::string* error);

class DownloadManager {
public:
    DownloadManager();
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // True when the server confirms the file and reports a positive length.
    // *size (when not null) gets the length: 0 after a failure, -1 when the
    // server gave none, INT_MAX for a length beyond the int range.
    bool exists(const std::string& url, int* size);
    // True when the transfer completed. An empty body creates no file.
    bool download(const std::string& url, const std::string& path);
    bool setProxy(const std::string& proxy);
    // Hosts joined by commas; none gives the empty text.
    bool setNoProxy(const std::vector<std::string>& hosts);
    void setCallbackObject(DownloadCallbackObject* receiver);
    // A download under way ends (fails) as soon as *flag is set; existence
    // checks are not affected. The flag is read with relaxed atomic loads,
    // another thread may set it. Null: none.
    void setCancelFlag(const bool* flag) { cancelFlag_ = flag; }

    // Limits of the transfers of every manager from now on (tests lower them).
    static void setTransferLimits(const DownloadTransferLimits& limits);

private:
    // Body bytes and time of the transfer under way, across its redirects
    // (libcurl counts each request of a redirect chain from zero).
    struct TransferWatch {
        DownloadTransferLimits limits;
        bool reportProgress;
        std::int64_t earlierRequestsBytes;  // body bytes of the finished requests
        std::int64_t requestBytes;          // body bytes of the current request
        std::int64_t windowBytes;           // total body bytes at windowStart
        std::chrono::steady_clock::time_point windowStart;
        bool tooSlow;    // the watch ended the transfer
        bool cancelled;  // the cancel flag ended the transfer
    };

    // The easy handle with the manager's options, made on first use; null
    // when libcurl cannot be loaded or set up.
    void* handle();
    // Resets the watch and applies the transfer limits.
    void startTransfer(bool reportProgress);
    // curl_easy_perform; true when it delivered a file (see above).
    bool perform(const std::string& url);
    static int onProgress(void* manager, std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal,
                          std::int64_t ulnow);
    // The same operations on the local file of a file: URL.
    bool existsLocal(const std::string& url, int* size);
    bool downloadLocal(const std::string& url, const std::string& path);

    const CurlFunctions* curlApi_ = nullptr;
    void* curl_ = nullptr;
    bool curlFailed_ = false;
    // Proxy settings given before the handle was made.
    std::optional<std::string> proxy_;
    std::optional<std::string> noProxy_;
    DownloadCallbackObject* receiver_ = nullptr;
    TransferWatch watch_{};
    const bool* cancelFlag_ = nullptr;
};

}  // namespace Kel
