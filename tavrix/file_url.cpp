// Local paths of file: URLs (RFC 8089 section 2) for the download manager:
// the scheme and an empty or local authority (RFC 3986 3.2.2) are read here,
// query and fragment (RFC 3986 3.4, 3.5) are cut off, dot segments are
// removed (RFC 3986 5.2.4) and the rest is percent-decoded (RFC 3986 2.1).
//
// Drive letters (RFC 8089 appendix E.2, "c|" E.2.2) name no file on this
// system and are refused wherever they could stand at the start of the path:
// in the URL as written, in the decoded path, and in that path resolved as
// the system resolves it when it opens it (POSIX.1-2017 XBD 4.13: repeated
// slashes count as one, "." and ".." are resolved), which is computed here as
// text without touching the file system. The path handed out is the decoded
// one, unresolved.
#include "tavrix/file_url.h"

#include <strings.h>

namespace Kel {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A drive letter: a letter, ':' or '|', then '/', '\' or the end.
bool startsWithDrive(const std::string& s, std::size_t at) {
    if (at + 1 >= s.size() || !isLetter(s[at]) || (s[at + 1] != ':' && s[at + 1] != '|')) return false;
    return at + 2 == s.size() || s[at + 2] == '/' || s[at + 2] == '\\';
}

// RFC 3986 5.2.4 on an absolute path.
std::string removeDotSegments(std::string in) {
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            const std::size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            const std::size_t next = in.find('/', 1);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

// The path as the system resolves it when it opens it, as text: repeated
// slashes collapsed first, then dot segments removed again (decoding can make
// new ones, and a ".." after "//" takes back the segment before the slashes).
std::string resolvedAsOpened(const std::string& path) {
    std::string collapsed;
    collapsed.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
    }
    return removeDotSegments(collapsed);
}

}  // namespace

bool isFileUrl(const std::string& url) {
    return url.size() >= 5 && strncasecmp(url.c_str(), "file:", 5) == 0;
}

bool fileUrlPath(const std::string& url, std::string* path) {
    if (!isFileUrl(url)) return false;
    for (const char c : url) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    std::size_t start = 5;
    if (url.compare(start, 2, "//") == 0) {
        start += 2;
        if (start < url.size() && url[start] != '/') {
            if (strncasecmp(url.c_str() + start, "localhost/", 10) == 0 ||
                url.compare(start, 10, "127.0.0.1/") == 0) {
                start += 9;
            } else {
                return false;
            }
        }
    }
    if (start >= url.size() || url[start] != '/' || startsWithDrive(url, start + 1)) return false;
    std::string raw = url.substr(start, url.find_first_of("?#", start) - start);
    raw = removeDotSegments(raw);

    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const int high = raw[i] == '%' && i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(raw[i + 2]) : -1;
        if (low < 0) {
            decoded += raw[i];
            continue;
        }
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return false;
        decoded += byte;
        i += 2;
    }
    // The same path as one written with a drive letter ("/./c:/x", "/%63:/x").
    if (startsWithDrive(decoded, 1)) return false;
    // A path the system opens as one with a drive letter ("//c:/x", "/%2e/c:/x").
    if (startsWithDrive(resolvedAsOpened(decoded), 1)) return false;
    *path = decoded;
    return true;
}

}  // namespace Kel
