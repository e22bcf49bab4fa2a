// RINEX observation files (versions 2 and 3, plain or Compact RINEX, which
// the decoder expands first) converted by a fresh decoder object per input,
// as the station finder's job converts a download.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/rinex_fuzz_convert.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::initProcess();
    kel::fuzz::processSdk();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kel::fuzz::homeFolder() + "/input.obs";
    kel::fuzz::writeFile(path, data, size);
    kel::fuzz::convertRinex({path});
    return 0;
}
