// Download manager of the station finder over libcurl's easy interface
// (options: CURLOPT_FOLLOWLOCATION, CURLOPT_MAXREDIRS, CURLOPT_NOBODY,
// CURLOPT_FAILONERROR, CURLOPT_XFERINFOFUNCTION, CURLOPT_PROXY, CURLOPT_NOPROXY,
// the connect time-out, the low-speed limit and the FTP reply time-out). One
// handle serves one transfer at a time; options set by one operation stay set
// for the next unless restored.
#include "tavrix/download_manager.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/stream_handle_base.h"

namespace Kel {

namespace {

static dbg_module_t s_dbg = {"Tavrix", "DownloadManager", -1};

DownloadTransferLimits s_limits = kDefaultDownloadTransferLimits;

// A chain of this many redirects is followed; one more fails the transfer.
constexpr long kMaxRedirects = 30;

// One download: the target path and, from the first data block on, the new
// file beside it that becomes the target when the transfer succeeds.
struct DownloadContext {
    std::string path;
    std::string partPath;
    std::FILE* file = nullptr;
};

std::size_t discardData(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The path with its last component shortened by cut bytes, ending on a UTF-8
// character boundary.
std::string shortenName(const std::string& path, std::size_t cut) {
    const std::size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    std::size_t end = path.size() - nameStart > cut ? path.size() - cut : nameStart;
    while (end > nameStart && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
    return path.substr(0, end);
}

// Creates a file that did not exist before, beside the target: the target's
// name, a random part and ".part". When the file system finds that name too
// long, the target's name gives up as many bytes as the suffix adds, so every
// target name the file system accepts works.
std::FILE* createPartFile(const std::string& path, std::string* partPath) {
    bool shorten = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[4];
        Platform_randomBytes(random, sizeof random);
        char suffix[24];
        const int suffixLength = std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x.part", random[0],
                                               random[1], random[2], random[3]);
        *partPath = (shorten ? shortenName(path, std::size_t(suffixLength)) : path) + suffix;
        std::FILE* f = std::fopen(partPath->c_str(), "wbx");
        if (f != nullptr) return f;
        if (errno == ENAMETOOLONG && !shorten) {
            shorten = true;
        } else if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
    DownloadContext* ctx = static_cast<DownloadContext*>(user);
    const std::size_t bytes = size * count;
    if (bytes == 0) return 0;
    if (ctx->file == nullptr) {
        ctx->file = createPartFile(ctx->path, &ctx->partPath);
        if (ctx->file == nullptr) return CURL_WRITEFUNC_ERROR;  // ends the transfer with a write error
    }
    return std::fwrite(data, 1, bytes, ctx->file);
}

// True when the URL libcurl ended at names a directory: an FTP URL whose path
// ends with '/' or that asks for a name listing (";type=d"), both answered with
// a listing, or a file:// URL of a directory, which libcurl reads as an empty
// file.
bool namesDirectory(CURL* curl) {
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr)
        return false;
    CURLU* url = curl_url();
    if (url == nullptr) return false;
    bool directory = false;
    char* scheme = nullptr;
    char* path = nullptr;
    if (curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        if (strcasecmp(scheme, "file") == 0) {
            if (curl_url_get(url, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK)
                directory = Platform_isDirectory(path);
        } else if (strcasecmp(scheme, "ftp") == 0 || strcasecmp(scheme, "ftps") == 0) {
            if (curl_url_get(url, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
                std::string p = path;
                const std::size_t type = p.rfind(";type=");
                if (type != std::string::npos && type + 7 == p.size()) {
                    directory = p[type + 6] == 'd' || p[type + 6] == 'D';
                    p.erase(type);
                }
                directory = directory || p.empty() || p.back() == '/';
            }
        }
    }
    curl_free(path);
    curl_free(scheme);
    curl_url_cleanup(url);
    return directory;
}

}  // namespace

DownloadManager::DownloadManager() : curl_(curl_easy_init()), receiver_(nullptr), watch_{} {
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
    // An HTTP status of 400 or more fails every transfer, the first one too.
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    // The progress callback watches the data rate of every transfer and passes
    // progress to the receiver; libcurl's meter on stderr never shows.
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, static_cast<void*>(this));
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

DownloadManager::~DownloadManager() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

void DownloadManager::setTransferLimits(const DownloadTransferLimits& limits) { s_limits = limits; }

DownloadTransferLimits DownloadManager::transferLimits() { return s_limits; }

void DownloadManager::startTransfer(bool reportProgress) {
    watch_ = TransferWatch{s_limits, reportProgress, 0, 0, 0, std::chrono::steady_clock::now(), false, false};
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, s_limits.connectTimeoutSeconds);
    // libcurl's own check restarts with every request of a redirect chain;
    // onProgress watches the whole transfer.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, s_limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, s_limits.lowSpeedTimeSeconds);
    // A command without a reply moves no data either.
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, s_limits.lowSpeedTimeSeconds);
}

// Ends a download once the cancel flag is set (libcurl calls this at least
// once a second, also while no data arrives); existence checks run on. Passes the finished fraction of
// the current file to the receiver (outside existence checks) and ends the
// transfer when fewer body bytes than the
// low-speed limit asks for arrived within the low-speed time, counted over
// all requests of the transfer.
int DownloadManager::onProgress(void* manager, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    DownloadManager* self = static_cast<DownloadManager*>(manager);
    TransferWatch& watch = self->watch_;
    if (watch.reportProgress && readCancelFlag(self->cancelFlag_)) {
        watch.cancelled = true;
        return 1;  // ends the transfer
    }
    if (watch.reportProgress && self->receiver_ != nullptr)
        self->receiver_->progress(dltotal > 0 ? double(dlnow) / double(dltotal) : 0.0);

    if (dlnow < watch.requestBytes)
        watch.earlierRequestsBytes += watch.requestBytes;  // the next request began
    watch.requestBytes = dlnow;
    const DownloadTransferLimits& limits = watch.limits;
    if (limits.lowSpeedBytesPerSecond <= 0 || limits.lowSpeedTimeSeconds <= 0) return 0;  // no limit
    const curl_off_t total = watch.earlierRequestsBytes + watch.requestBytes;
    const auto now = std::chrono::steady_clock::now();
    if (total - watch.windowBytes >= curl_off_t(limits.lowSpeedBytesPerSecond) * limits.lowSpeedTimeSeconds) {
        watch.windowStart = now;
        watch.windowBytes = total;
        return 0;
    }
    if (now - watch.windowStart < std::chrono::seconds(limits.lowSpeedTimeSeconds)) return 0;
    watch.tooSlow = true;
    return 1;  // ends the transfer
}

bool DownloadManager::perform(const std::string& url) {
    const CURLcode rc = curl_easy_perform(curl_);
    if (rc != CURLE_OK) {
        if (watch_.cancelled) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: cancelled", url.c_str());
        } else if (watch_.tooSlow) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: below %ld bytes/s for %ld s", url.c_str(),
                      watch_.limits.lowSpeedBytesPerSecond, watch_.limits.lowSpeedTimeSeconds);
        } else {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), curl_easy_strerror(rc));
        }
        return false;
    }
    // Only a final status in 2xx delivers a file over HTTP (a 3xx without a
    // Location header ends the transfer without an error of libcurl's).
    char* scheme = nullptr;
    if (curl_easy_getinfo(curl_, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme != nullptr &&
        (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0)) {
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: HTTP status %ld", url.c_str(), status);
            return false;
        }
    }
    if (namesDirectory(curl_)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: a directory", url.c_str());
        return false;
    }
    return true;
}

bool DownloadManager::exists(const std::string& url, int* size) {
    if (curl_ == nullptr) return false;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discardData);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    // The progress callback stays on to watch the transfer, without reports.
    startTransfer(false);

    const bool ok = perform(url);
    CURLcode rcInfo = CURLE_OK;
    curl_off_t length = 0;
    if (ok) {
        rcInfo = curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (rcInfo != CURLE_OK) length = 0;
    }
    // Lengths beyond the int range saturate instead of wrapping to a negative size.
    if (size != nullptr) *size = length > INT_MAX ? INT_MAX : int(length);

    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    return ok && rcInfo == CURLE_OK && length > 0;
}

bool DownloadManager::download(const std::string& url, const std::string& path) {
    if (curl_ == nullptr) return false;
    DownloadContext ctx;
    ctx.path = path;
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &ctx);
    startTransfer(true);

    bool ok = perform(url);
    if (ctx.file != nullptr) {
        if (std::fclose(ctx.file) != 0) ok = false;
        if (ok && std::rename(ctx.partPath.c_str(), path.c_str()) != 0) ok = false;
        if (!ok) std::remove(ctx.partPath.c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    return ok;
}

bool DownloadManager::setProxy(const std::string& proxy) {
    if (curl_ == nullptr) return false;
    return curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
}

bool DownloadManager::setNoProxy(const std::vector<std::string>& hosts) {
    if (curl_ == nullptr) return false;
    std::string joined;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i > 0) joined += ',';
        joined += hosts[i];
    }
    return curl_easy_setopt(curl_, CURLOPT_NOPROXY, joined.c_str()) == CURLE_OK;
}

void DownloadManager::setCallbackObject(DownloadCallbackObject* receiver) {
    receiver_ = receiver;
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, static_cast<void*>(this));
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace Kel
