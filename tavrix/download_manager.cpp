// Download manager of the station finder over libcurl's easy interface
// (options: CURLOPT_FOLLOWLOCATION, CURLOPT_NOBODY, CURLOPT_FAILONERROR,
// CURLOPT_XFERINFOFUNCTION, CURLOPT_PROXY, CURLOPT_NOPROXY, the connect
// time-out and the low-speed limit). One handle serves one transfer at a
// time; options set by one operation stay set for the next unless restored.
#include "tavrix/download_manager.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"

namespace Kel {

namespace {

static dbg_module_t s_dbg = {"Tavrix", "DownloadManager", -1};

DownloadTransferLimits s_limits = kDefaultDownloadTransferLimits;

// One download: the target path and, from the first data block on, the new
// file beside it that becomes the target when the transfer succeeds.
struct DownloadContext {
    std::string path;
    std::string partPath;
    std::FILE* file = nullptr;
};

std::size_t discardData(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Creates a file that did not exist before, beside the target.
std::FILE* createPartFile(const std::string& path, std::string* partPath) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[4];
        Platform_randomBytes(random, sizeof random);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x.part", random[0], random[1], random[2], random[3]);
        *partPath = path + suffix;
        std::FILE* f = std::fopen(partPath->c_str(), "wbx");
        if (f != nullptr || errno != EEXIST) return f;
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

int reportProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    DownloadCallbackObject* receiver = static_cast<DownloadCallbackObject*>(user);
    const double fraction = dltotal > 0 ? double(dlnow) / double(dltotal) : 0.0;
    if (receiver != nullptr) receiver->progress(fraction);
    return 0;
}

}  // namespace

DownloadManager::DownloadManager() : curl_(curl_easy_init()), receiver_(nullptr) {
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
    // An HTTP status of 400 or more fails every transfer, the first one too.
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    // Progress goes to the receiver, never to libcurl's meter on stderr.
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
}

DownloadManager::~DownloadManager() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

void DownloadManager::setTransferLimits(const DownloadTransferLimits& limits) { s_limits = limits; }

DownloadTransferLimits DownloadManager::transferLimits() { return s_limits; }

void DownloadManager::applyTransferLimits() {
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, s_limits.connectTimeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, s_limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, s_limits.lowSpeedTimeSeconds);
}

bool DownloadManager::exists(const std::string& url, int* size) {
    if (curl_ == nullptr) return false;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discardData);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
    applyTransferLimits();

    const CURLcode rc = curl_easy_perform(curl_);
    CURLcode rcInfo = CURLE_OK;
    curl_off_t length = 0;
    if (rc == CURLE_OK) {
        rcInfo = curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (rcInfo != CURLE_OK) length = 0;
    } else {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), curl_easy_strerror(rc));
    }
    // Lengths beyond the int range saturate instead of wrapping to a negative size.
    if (size != nullptr) *size = length > INT_MAX ? INT_MAX : int(length);

    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    return rc == CURLE_OK && rcInfo == CURLE_OK && length > 0;
}

bool DownloadManager::download(const std::string& url, const std::string& path) {
    if (curl_ == nullptr) return false;
    DownloadContext ctx;
    ctx.path = path;
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &ctx);
    applyTransferLimits();

    const CURLcode rc = curl_easy_perform(curl_);
    bool ok = rc == CURLE_OK;
    if (!ok) KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), curl_easy_strerror(rc));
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
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, static_cast<void*>(receiver));
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace Kel
