// Unpacking of downloads as the station finder's job does it: the first
// input byte picks ".gz" (even) or ".Z" (odd), the rest is the downloaded
// file, which a fresh finder object per input unpacks with decompressFiles.
// The unpacked file is removed after each input.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/rinex_fuzz_convert.h"
#include "tavrix/tavrix.h"

namespace {

// Compression codes of the download templates: 2 ".Z", 3 ".gz".
constexpr int kCompressionZ = 2;
constexpr int kCompressionGzip = 3;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    kel::fuzz::processSdk();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::fuzz::InputCursor in(data, size);
    const bool gzip = (in.byte() & 1) == 0;
    const std::vector<std::uint8_t> packed = in.rest();
    const std::string path = kel::fuzz::homeFolder() + (gzip ? "/input.rnx.gz" : "/input.rnx.Z");
    kel::fuzz::writeFile(path, packed.data(), packed.size());

    std::vector<Kel::TavrixDownloadItem> items(1);
    items[0].url = "file:///data/input";
    items[0].localPath = path;
    items[0].compression = gzip ? kCompressionGzip : kCompressionZ;
    items[0].station.serverName = "NET";
    items[0].station.name = "FUZZ";
    {
        auto finder = std::make_unique<Kel::Tavrix>(kel::fuzz::processSdk());
        bool failed = false;
        try {
            finder->decompressFiles(items, failed);
        } catch (const Kel::Error::ErrorCode&) {
        }
    }
    std::remove(path.c_str());
    std::remove((kel::fuzz::homeFolder() + "/input.rnx").c_str());
    return 0;
}
