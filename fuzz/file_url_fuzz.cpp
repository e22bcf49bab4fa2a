// Local paths of file: URLs: the input, with "file:" in front, is read as
// a URL; a path found starts with '/', holds no zero byte, and does not open
// as a path with a drive letter. The last is checked on the path resolved
// here on its own terms, segment by segment as the system opens it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tavrix/file_url.h"

namespace {

// The segments of an absolute path once opened: split on '/', empty and "."
// segments dropped, ".." taking back the segment before it (none at the root).
std::vector<std::string> openedSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(begin, end - begin);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    return segments;
}

// "c:", "C|", "c:\..." as the first segment.
bool isDriveLetter(const std::string& segment) {
    const char letter = segment.empty() ? '\0' : segment[0];
    const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    return isLetter && segment.size() >= 2 && (segment[1] == ':' || segment[1] == '|') &&
           (segment.size() == 2 || segment[2] == '\\');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url = "file:" + std::string(reinterpret_cast<const char*>(data), size);
    if (!Kel::isFileUrl(url)) std::abort();
    std::string path;
    if (!Kel::fileUrlPath(url, &path)) return 0;
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) std::abort();
    const std::vector<std::string> segments = openedSegments(path);
    if (!segments.empty() && isDriveLetter(segments.front())) std::abort();
    return 0;
}
