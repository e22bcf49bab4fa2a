// Download manager of the station finder. Network URLs go through libcurl's
// easy interface (options: CURLOPT_FOLLOWLOCATION, CURLOPT_MAXREDIRS,
// CURLOPT_NOBODY, CURLOPT_FAILONERROR, CURLOPT_XFERINFOFUNCTION, CURLOPT_PROXY,
// CURLOPT_NOPROXY, the connect time-out, the low-speed limit and the FTP reply
// time-out). One handle serves one transfer at a time; options set by one
// operation stay set for the next unless restored. file: URLs are read here,
// with the results, progress reports and trace lines libcurl gives them.
#include "tavrix/download_manager.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <type_traits>

#include "engine/runtime/platform.h"
#include "engine/runtime/trace.h"
#include "engine/sdk/stream_handle_base.h"
#include "tavrix/file_url.h"

namespace Kel {

static_assert(std::is_same_v<curl_off_t, std::int64_t>, "progress callback of int64 byte counts");

// Calls through pointers from dlsym; the types come from the curl headers.
struct CurlFunctions {
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_free) free;
    void* library;  // the dlopen handle
};

void CurlFunctionsRelease::operator()(CurlFunctions* functions) const {
    dlclose(functions->library);
    delete functions;
}

CurlFunctionsPtr loadCurlFunctions(const char* library, std::string* error) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : library;
        return nullptr;
    }
    CurlFunctionsPtr f(new CurlFunctions{});
    f->library = lib;
    bool complete = true;
    const auto resolve = [&](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(lib, name));
        if (pointer == nullptr && complete) {
            complete = false;
            *error = std::string(library) + " lacks " + name;
        }
    };
    resolve(f->easyInit, "curl_easy_init");
    resolve(f->easyCleanup, "curl_easy_cleanup");
    resolve(f->easySetopt, "curl_easy_setopt");
    resolve(f->easyPerform, "curl_easy_perform");
    resolve(f->easyGetinfo, "curl_easy_getinfo");
    resolve(f->easyStrerror, "curl_easy_strerror");
    resolve(f->url, "curl_url");
    resolve(f->urlSet, "curl_url_set");
    resolve(f->urlGet, "curl_url_get");
    resolve(f->urlCleanup, "curl_url_cleanup");
    resolve(f->free, "curl_free");
    if (!complete) return nullptr;
    return f;
}

namespace {

static dbg_module_t s_dbg = {"Tavrix", "DownloadManager", -1};

DownloadTransferLimits s_limits = kDefaultDownloadTransferLimits;

constexpr const char* kCurlLibrary = "libcurl.so.4";

// libcurl's limit on option texts.
constexpr std::size_t kMaxOptionText = 8000000;

// libcurl's block size and its messages for file: URLs.
constexpr std::size_t kFileBlock = 16384;
constexpr const char* kBadUrl = "URL using bad/illegal format or missing URL";
constexpr const char* kCannotRead = "Couldn't read a file:// file";
constexpr const char* kWriteFailed = "Failed writing received data to disk/application";

// The process's libcurl, loaded once; null when it cannot be loaded (the
// reason traced once).
const CurlFunctions* processCurl() {
    static const CurlFunctions* const functions = [] {
        std::string error;
        // Kept to the end of the process.
        const CurlFunctions* f = loadCurlFunctions(kCurlLibrary, &error).release();
        if (f == nullptr)
            KEL_TRACE_ERROR(s_dbg, "network downloads need %s, which cannot be loaded: %s", kCurlLibrary,
                            error.c_str());
        return f;
    }();
    return functions;
}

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

// Appends a block of the body; false when the file cannot be made or written.
bool appendBlock(DownloadContext* ctx, const char* data, std::size_t bytes) {
    if (ctx->file == nullptr) {
        ctx->file = createPartFile(ctx->path, &ctx->partPath);
        if (ctx->file == nullptr) return false;
    }
    return std::fwrite(data, 1, bytes, ctx->file) == bytes;
}

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t bytes = size * count;
    if (bytes == 0) return 0;
    // A short count ends the transfer with a write error.
    return appendBlock(static_cast<DownloadContext*>(user), data, bytes) ? bytes : 0;
}

// Closes the new file of a download and renames it onto the target when the
// transfer succeeded, or removes it; false when that fails.
bool finishDownload(DownloadContext& ctx, bool ok) {
    if (ctx.file != nullptr) {
        if (std::fclose(ctx.file) != 0) ok = false;
        if (ok && std::rename(ctx.partPath.c_str(), ctx.path.c_str()) != 0) ok = false;
        if (!ok) std::remove(ctx.partPath.c_str());
    }
    return ok;
}

// The local file of a file: URL opened for reading (never blocking on a
// FIFO), with its status; -1 with the reason traced when the URL is malformed
// or names nothing readable.
int openLocal(const std::string& url, struct stat* st) {
    std::string path;
    if (!fileUrlPath(url, &path)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), kBadUrl);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && fstat(fd, st) == 0 && (S_ISREG(st->st_mode) || S_ISDIR(st->st_mode))) return fd;
    if (fd >= 0) close(fd);
    KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), kCannotRead);
    return -1;
}

// True when the URL libcurl ended at names a directory: an FTP URL whose path
// ends with '/' or that asks for a name listing (";type=d"), both answered with
// a listing, or a file:// URL of a directory, which libcurl reads as an empty
// file.
bool namesDirectory(const CurlFunctions& api, CURL* curl) {
    char* effective = nullptr;
    if (api.easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr)
        return false;
    CURLU* url = api.url();
    if (url == nullptr) return false;
    bool directory = false;
    char* scheme = nullptr;
    char* path = nullptr;
    if (api.urlSet(url, CURLUPART_URL, effective, 0) == CURLUE_OK &&
        api.urlGet(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        if (strcasecmp(scheme, "file") == 0) {
            if (api.urlGet(url, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK)
                directory = Platform_isDirectory(path);
        } else if (strcasecmp(scheme, "ftp") == 0 || strcasecmp(scheme, "ftps") == 0) {
            if (api.urlGet(url, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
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
    api.free(path);
    api.free(scheme);
    api.urlCleanup(url);
    return directory;
}

}  // namespace

DownloadManager::DownloadManager() = default;

DownloadManager::~DownloadManager() {
    if (curl_ != nullptr) curlApi_->easyCleanup(curl_);
}

void* DownloadManager::handle() {
    if (curl_ != nullptr || curlFailed_) return curl_;
    curlApi_ = processCurl();
    CURL* curl = curlApi_ != nullptr ? curlApi_->easyInit() : nullptr;
    if (curl == nullptr) {
        curlFailed_ = true;
        return nullptr;
    }
    const CurlFunctions& api = *curlApi_;
    api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easySetopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    api.easySetopt(curl, CURLOPT_VERBOSE, 0L);
    // An HTTP status of 400 or more fails every transfer, the first one too.
    api.easySetopt(curl, CURLOPT_FAILONERROR, 1L);
    // The progress callback watches the data rate of every transfer and passes
    // progress to the receiver; libcurl's meter on stderr never shows.
    api.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, &DownloadManager::onProgress);
    api.easySetopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(this));
    api.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (proxy_) api.easySetopt(curl, CURLOPT_PROXY, proxy_->c_str());
    if (noProxy_) api.easySetopt(curl, CURLOPT_NOPROXY, noProxy_->c_str());
    proxy_.reset();
    noProxy_.reset();
    curl_ = curl;
    return curl_;
}

void DownloadManager::setTransferLimits(const DownloadTransferLimits& limits) { s_limits = limits; }

void DownloadManager::startTransfer(bool reportProgress) {
    watch_ = TransferWatch{s_limits, reportProgress, 0, 0, 0, std::chrono::steady_clock::now(), false, false};
    if (curl_ == nullptr) return;
    const CurlFunctions& api = *curlApi_;
    api.easySetopt(curl_, CURLOPT_CONNECTTIMEOUT, s_limits.connectTimeoutSeconds);
    // libcurl's own check restarts with every request of a redirect chain;
    // onProgress watches the whole transfer.
    api.easySetopt(curl_, CURLOPT_LOW_SPEED_LIMIT, s_limits.lowSpeedBytesPerSecond);
    api.easySetopt(curl_, CURLOPT_LOW_SPEED_TIME, s_limits.lowSpeedTimeSeconds);
    // A command without a reply moves no data either.
    api.easySetopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, s_limits.lowSpeedTimeSeconds);
}

// Ends a download once the cancel flag is set (libcurl calls this at least
// once a second, also while no data arrives); existence checks run on. Passes the finished fraction of
// the current file to the receiver (outside existence checks) and ends the
// transfer when fewer body bytes than the
// low-speed limit asks for arrived within the low-speed time, counted over
// all requests of the transfer.
int DownloadManager::onProgress(void* manager, std::int64_t dltotal, std::int64_t dlnow, std::int64_t,
                                std::int64_t) {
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
    const std::int64_t total = watch.earlierRequestsBytes + watch.requestBytes;
    const auto now = std::chrono::steady_clock::now();
    if (total - watch.windowBytes >=
        std::int64_t(limits.lowSpeedBytesPerSecond) * limits.lowSpeedTimeSeconds) {
        watch.windowStart = now;
        watch.windowBytes = total;
        return 0;
    }
    if (now - watch.windowStart < std::chrono::seconds(limits.lowSpeedTimeSeconds)) return 0;
    watch.tooSlow = true;
    return 1;  // ends the transfer
}

bool DownloadManager::perform(const std::string& url) {
    const CurlFunctions& api = *curlApi_;
    const CURLcode rc = api.easyPerform(curl_);
    if (rc != CURLE_OK) {
        if (watch_.cancelled) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: cancelled", url.c_str());
        } else if (watch_.tooSlow) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: below %ld bytes/s for %ld s", url.c_str(),
                      watch_.limits.lowSpeedBytesPerSecond, watch_.limits.lowSpeedTimeSeconds);
        } else {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), api.easyStrerror(rc));
        }
        return false;
    }
    // Only a final status in 2xx delivers a file over HTTP (a 3xx without a
    // Location header ends the transfer without an error of libcurl's).
    char* scheme = nullptr;
    if (api.easyGetinfo(curl_, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme != nullptr &&
        (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0)) {
        long status = 0;
        api.easyGetinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: HTTP status %ld", url.c_str(), status);
            return false;
        }
    }
    if (namesDirectory(api, curl_)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: a directory", url.c_str());
        return false;
    }
    return true;
}

bool DownloadManager::exists(const std::string& url, int* size) {
    if (isFileUrl(url)) return existsLocal(url, size);
    if (size != nullptr) *size = 0;
    if (handle() == nullptr) return false;
    const CurlFunctions& api = *curlApi_;
    // A refused URL would leave the previous one set.
    if (api.easySetopt(curl_, CURLOPT_URL, url.c_str()) != CURLE_OK) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s", kBadUrl);
        return false;
    }
    api.easySetopt(curl_, CURLOPT_WRITEFUNCTION, discardData);
    api.easySetopt(curl_, CURLOPT_NOBODY, 1L);
    api.easySetopt(curl_, CURLOPT_FAILONERROR, 1L);
    // The progress callback stays on to watch the transfer, without reports.
    startTransfer(false);

    const bool ok = perform(url);
    CURLcode rcInfo = CURLE_OK;
    curl_off_t length = 0;
    if (ok) {
        rcInfo = api.easyGetinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (rcInfo != CURLE_OK) length = 0;
    }
    // Lengths beyond the int range saturate instead of wrapping to a negative size.
    if (size != nullptr) *size = length > INT_MAX ? INT_MAX : int(length);

    api.easySetopt(curl_, CURLOPT_NOBODY, 0L);
    api.easySetopt(curl_, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    api.easySetopt(curl_, CURLOPT_NOPROGRESS, 0L);
    return ok && rcInfo == CURLE_OK && length > 0;
}

bool DownloadManager::download(const std::string& url, const std::string& path) {
    if (isFileUrl(url)) return downloadLocal(url, path);
    if (handle() == nullptr) return false;
    const CurlFunctions& api = *curlApi_;
    if (api.easySetopt(curl_, CURLOPT_URL, url.c_str()) != CURLE_OK) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s", kBadUrl);
        return false;
    }
    DownloadContext ctx;
    ctx.path = path;
    api.easySetopt(curl_, CURLOPT_WRITEFUNCTION, writeToFile);
    api.easySetopt(curl_, CURLOPT_WRITEDATA, &ctx);
    startTransfer(true);

    const bool ok = finishDownload(ctx, perform(url));
    api.easySetopt(curl_, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    api.easySetopt(curl_, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    return ok;
}

bool DownloadManager::existsLocal(const std::string& url, int* size) {
    if (size != nullptr) *size = 0;
    struct stat st {};
    const int fd = openLocal(url, &st);
    if (fd < 0) return false;
    close(fd);
    if (S_ISDIR(st.st_mode)) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: a directory", url.c_str());
        return false;
    }
    if (size != nullptr) *size = st.st_size > INT_MAX ? INT_MAX : int(st.st_size);
    return st.st_size > 0;
}

// The reports libcurl makes: two before the body, one after each block, four
// after the end; a directory gives none after the first two and fails.
bool DownloadManager::downloadLocal(const std::string& url, const std::string& path) {
    struct stat st {};
    const int fd = openLocal(url, &st);
    if (fd < 0) return false;
    startTransfer(true);
    const bool directory = S_ISDIR(st.st_mode);
    const std::int64_t total = directory ? 0 : std::int64_t(st.st_size);
    std::int64_t done = 0;
    const auto report = [&] { return onProgress(this, total, done, 0, 0) == 0; };
    DownloadContext ctx;
    ctx.path = path;
    const char* failure = nullptr;
    bool ok = report() && report();
    char block[kFileBlock];
    while (ok && !directory && done < total) {
        const std::size_t want = std::size_t(std::min<std::int64_t>(total - done, std::int64_t(kFileBlock)));
        const ssize_t got = read(fd, block, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Shorter than its size when opened, or unreadable: not the whole file.
            failure = got < 0 ? kCannotRead : "the file ended early";
            ok = false;
            break;
        }
        if (!appendBlock(&ctx, block, std::size_t(got))) {
            failure = kWriteFailed;
            ok = false;
            report();
            break;
        }
        done += got;
        ok = report();
    }
    for (int i = 0; ok && failure == nullptr && i < 4; ++i) ok = report();
    close(fd);
    if (!ok) {
        if (watch_.cancelled) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: cancelled", url.c_str());
        } else if (watch_.tooSlow) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: below %ld bytes/s for %ld s", url.c_str(),
                      watch_.limits.lowSpeedBytesPerSecond, watch_.limits.lowSpeedTimeSeconds);
        } else if (failure != nullptr) {
            KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: %s", url.c_str(), failure);
        }
    } else if (directory) {
        KEL_TRACE(s_dbg, KEL_LEVEL_DETAIL1, "%s: a directory", url.c_str());
        ok = false;
    }
    return finishDownload(ctx, ok);
}

bool DownloadManager::setProxy(const std::string& proxy) {
    if (proxy.size() > kMaxOptionText) return false;
    if (curl_ == nullptr) {
        proxy_ = proxy;
        return true;
    }
    return curlApi_->easySetopt(curl_, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
}

bool DownloadManager::setNoProxy(const std::vector<std::string>& hosts) {
    std::string joined;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i > 0) joined += ',';
        joined += hosts[i];
    }
    if (joined.size() > kMaxOptionText) return false;
    if (curl_ == nullptr) {
        noProxy_ = joined;
        return true;
    }
    return curlApi_->easySetopt(curl_, CURLOPT_NOPROXY, joined.c_str()) == CURLE_OK;
}

void DownloadManager::setCallbackObject(DownloadCallbackObject* receiver) { receiver_ = receiver; }

}  // namespace Kel
