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
    *path = decoded;
    return true;
}

}  // namespace Kel
