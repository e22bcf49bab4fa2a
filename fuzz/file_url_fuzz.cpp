// Local paths of file: URLs: the input, with "file:" in front, is read as
// a URL; a path found starts with '/' and holds no zero byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tavrix/file_url.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url = "file:" + std::string(reinterpret_cast<const char*>(data), size);
    if (!Kel::isFileUrl(url)) std::abort();
    std::string path;
    if (Kel::fileUrlPath(url, &path) &&
        (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos))
        std::abort();
    return 0;
}
